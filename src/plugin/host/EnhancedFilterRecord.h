#pragma once
// The filter plug-in's accessors over the host's filter record.  The record is the
// host's; this class adds methods and no data, and the plug-in treats the record pointer
// it receives as one.  Every method runs on the host's main thread, inside a selector.

#include "plugin/hostapi/HostFilterRecord.h"

#include <cstddef>
#include <string>

namespace hm::ps {

struct EnhancedFilterRecord : HostFilterRecord {
    // The recipe text of the call's scripting descriptor: "photoshop saved", then per
    // stylet its line (the name on both sides of the colon), its flag lines and its knob
    // lines (values in the C locale's default format, six significant digits).  "" when
    // the record has no descriptor to read or the descriptor holds no recipe object.
    // Consumes the descriptor: afterwards the record holds none.
    // Raises PSWrapperError when the host refuses a call or a stored key is missing, and
    // std::runtime_error naming the key for what no recipe holds: a name or flag with a
    // control character (a knob name: also white space), a value that is not finite, a
    // list of more than kMaxListEntries entries, a text beyond kMaxTextBytes.
    std::string readRecipeDescriptor();

    // Records recipe (a recipe text; its first line is skipped) as the call's descriptor:
    // the recipe object under "ovoB" and the visible texts of the first ten stylets, each
    // cut to 255 bytes.  Does nothing when the host offers no write procedures.  A flag
    // line it does not know is reported on standard error and skipped; an empty line, or
    // a knob line whose value is not a finite number, ends the recipe (that knob is not
    // recorded).  Raises PSWrapperError when the host refuses a call; nothing is left
    // open or live then.
    void writeRecipeDescriptor(const std::string& recipe);

    static constexpr std::size_t kMaxListEntries = 32768;
    static constexpr std::size_t kMaxTextBytes = std::size_t(8) << 20;
};

} // namespace hm::ps
