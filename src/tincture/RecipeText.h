#pragma once
// The lines of a recipe text (its form: RecipePackage.h) as every reader of it takes
// them, before any stylet is looked up: the package's reader and the filter plug-in's
// descriptor writer read one text alike, so a recorded step holds what was rendered.
// Any thread; nothing is shared.

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace hm {

class RecipeText {
public:
    // One line of the text.
    struct Line {
        enum class Kind { Recipe, Stylet, Keyword, Knob };
        Kind kind;
        int number;               // counted from 1, the recipe line being 1
        const std::string& text;  // the whole line, without its newline and trailing CRs
        std::string id;           // Stylet: the text before the first colon
        std::string display;      // Stylet: the text after it ("" without one)
        std::string knob;         // Knob: its name
        float value = 0;          // Knob: its value, finite
    };

    // The reader's own refusals, "line <n>: <what>: \"<escaped line>\"" (or without the
    // line for the limits); the callers say which recipe.
    struct LineRefusal : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // Hands each line to each: the recipe line (the first, whatever it holds), then every
    // further line up to the end of the input or the first empty line.  Refused (LineRefusal,
    // nothing handed on from that line): a keyword or knob line before the first stylet,
    // a knob value that is not one finite single-precision number (a leading "+" aside,
    // in no locale), words after it, a text longer than kMaxTextBytes, a line longer
    // than kMaxLineBytes, more than kMaxStylets stylets.  An unknown keyword line is
    // written to standard error and refused as std::runtime_error "unknown line in save
    // file: \"<escaped line>\"".  What each throws passes through.
    static void read(std::istream& in, const std::function<void(const Line&)>& each);

    // A refusal of line, as read gives it.
    static LineRefusal lineError(int lineNumber, const std::string& what, const std::string& line);
    // A line as a message may echo it: its first 60 characters, control bytes, stray
    // bytes and backslashes escaped, the rest cut off as "...".
    static std::string escapedLine(const std::string& line);

    static constexpr std::size_t kMaxTextBytes = std::size_t(8) << 20;
    static constexpr std::size_t kMaxLineBytes = 65536;
    static constexpr std::size_t kMaxStylets = 32768;
};

} // namespace hm
