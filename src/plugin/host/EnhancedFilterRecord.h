#pragma once
// The filter plug-in's accessors over the host's filter record.  The record is the
// host's; this class adds methods and no data, and the plug-in treats the record pointer
// it receives as one.  Every method runs on the host's main thread, inside a selector.

#include "plugin/hostapi/HostFilterRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hm::ps {

struct EnhancedFilterRecord : HostFilterRecord {
    // ---- coordinates, areas and buffers (FilterRecordAccess.cpp)
    // Coordinates are 32-bit aware: they go through the big-document block when it is
    // there and its PluginUsing32BitCoordinates is set, else through the 16-bit fields
    // (each coordinate cut to 16 bits).

    // Sets PluginUsing32BitCoordinates; a record without the block raises the
    // assertion error naming "bigDocumentData".
    HostBigDocument* useBigDocument(bool on);
    bool using32BitCoordinates() const;
    // (rows, columns).
    HostPoint32 imageSize32() const;
    void setInRect(const HostRect32& r);
    void setOutRect(const HostRect32& r);
    void setMaskRect(const HostRect32& r);
    HostRect32 getInRect() const;
    HostRect32 getOutRect() const;
    void setInPlanes(std::int16_t lo, std::int16_t hi);
    void setOutPlanes(std::int16_t lo, std::int16_t hi);
    void setInputPadding(std::int16_t columns);
    void setOutputPadding(std::int16_t columns);
    void setInputRate(std::int32_t fixed16);
    // Only logs: the plug-in takes its tiles from the host's buffer suite instead.
    void requestMaxMemory();
    // Three log lines at severity (a PLUGIN severity): the space, planes, buffers,
    // rectangles and flags of the record.
    void dumpFilterRecord(int severity) const;
    // The document's title ("titl" property), at most 399 bytes; "" when the host has
    // none.  The property's handle is disposed of.
    std::string documentTitle() const;
    // The document's ICC profile bytes; empty without a document description or profile.
    std::vector<std::uint8_t> documentIccProfile() const;

    // ---- the recipe descriptor (EnhancedFilterRecord.cpp)
    // The recipe text of the call's scripting descriptor: "photoshop saved", then per
    // stylet its line (the name on both sides of the colon), its flag lines and its knob
    // lines (each value as the shortest text that reads back as the same float, in no
    // locale).  "" when the record has no descriptor to read or the descriptor holds no
    // recipe object; *heldRecipe (when given) is set only when it held one.
    // The record's descriptor stays as it was: only writeRecipeDescriptor replaces it, so
    // a call that renders nothing leaves the recorded step.  What does not read raises:
    // PSWrapperError when the host refuses a call (no reading token, a key or object it
    // could not deliver, reported by the close of the reading) or a stored key is
    // missing or of the wrong type; std::runtime_error naming the key for a recipe key
    // that is no object and for what no recipe holds: a name or flag with a control
    // character (a knob name: also white space, or none), a stylet id with a colon, a
    // flag other than its keyword, a value that is not finite or beyond the range of a
    // float, a list of more than kMaxListEntries entries, a text beyond kMaxTextBytes.
    std::string readRecipeDescriptor(bool* heldRecipe = nullptr);

    // Records recipe (a recipe text; its first line is skipped) as the call's descriptor:
    // the recipe object under "ovoB" and the visible texts of the first ten stylets, each
    // cut to 255 bytes.  Does nothing when the host offers no write procedures.  The text
    // is read as the engine's recipe reader reads it (RecipeText): it ends at its end or
    // its first empty line, and what that reader refuses (an unknown flag line, a knob
    // value that is not one finite float, ...) is refused here as std::runtime_error
    // "recipe line <n>: ..." (an unknown flag: "unknown line in save file: ..."), so that
    // no shortened recipe is recorded.  The record's old descriptor is disposed of once
    // the host has given the new one.  Raises PSWrapperError when the host refuses a call
    // or gives no writing token.  On every refusal the record's descriptor is as it was,
    // and nothing is left open or live.
    void writeRecipeDescriptor(const std::string& recipe);
    // The record holds a descriptor (a recorded step or the panel's recipe).
    bool holdsDescriptor() const;

    static constexpr std::size_t kMaxListEntries = 32768;
    static constexpr std::size_t kMaxTextBytes = std::size_t(8) << 20;
};

} // namespace hm::ps
