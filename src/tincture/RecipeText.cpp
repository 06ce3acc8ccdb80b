#include "tincture/RecipeText.h"

#include "util/escapeControlChars.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string_view>
#include <system_error>

namespace hm {

namespace {

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

// The characters of a line that a message shows; the rest is cut off as "...".
constexpr std::size_t kShownCharacters = 60;

// The length of the UTF-8 sequence at the start of s when it is a printable character
// (U+00A0 and above), else 0: stray bytes, overlong forms, surrogates and the C1
// controls a terminal may obey are no characters to show.
std::size_t printableSequence(std::string_view s)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    const std::size_t n = lead < 0xC2 || lead > 0xF4 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (n == 0 || s.size() < n)
        return 0;
    char32_t c = lead & (0x7Fu >> n);
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0xA0, 0x800, 0x10000};
    if (c < kLeast[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    return n;
}

// A line as it may be echoed in a message: its first kShownCharacters characters, the
// five named escapes, \xHH for every other byte that is no printable character.
std::string escapedLineOf(const std::string& line)
{
    std::string out;
    std::size_t at = 0;
    for (std::size_t shown = 0; at < line.size() && shown < kShownCharacters; ++shown) {
        const auto c = static_cast<unsigned char>(line[at]);
        std::size_t printable = 0;
        if (c >= 0x80)
            printable = printableSequence(std::string_view(line).substr(at));
        else if (!isControl(c) && c != '\\')
            printable = 1;
        if (printable != 0) {
            out.append(line, at, printable);
            at += printable;
            continue;
        }
        const std::string named = util::escapeControlChars(std::string(1, char(c)));
        if (named.size() == 2) {
            out += named;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
        ++at;
    }
    if (at < line.size())
        out += "...";
    return out;
}

enum class ValueText { Finite, OutOfRange, NotFinite };

// The whole of text as one finite single-precision number, in no locale.  A number
// the type cannot hold (1e39) is told apart from text that is no finite number.
ValueText parseValue(const std::string& text, float& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto r = std::from_chars(first, last, out);
    if (first == last || r.ptr != last)
        return ValueText::NotFinite;
    if (r.ec == std::errc::result_out_of_range)
        return ValueText::OutOfRange;
    return r.ec == std::errc() && std::isfinite(out) ? ValueText::Finite : ValueText::NotFinite;
}

// The lines of a recipe text without their newlines and trailing carriage returns,
// within the reader's limits, so that no text costs more than a real recipe does.
class LineSource {
public:
    explicit LineSource(std::istream& in) : in_(*in.rdbuf()) {}

    // False at the end of the input (a last line without newline still counts).
    bool next(std::string& line)
    {
        line.clear();
        ++number_;
        bool any = false;
        for (;;) {
            if (at_ == end_ && !refill())
                break;
            any = true;
            const char* newline = static_cast<const char*>(std::memchr(at_, '\n', std::size_t(end_ - at_)));
            const char* stop = newline != nullptr ? newline : end_;
            if (line.size() + std::size_t(stop - at_) > RecipeText::kMaxLineBytes)
                throw RecipeText::LineRefusal("line " + std::to_string(number_) + ": longer than " +
                                  std::to_string(RecipeText::kMaxLineBytes) + " bytes");
            line.append(at_, stop);
            at_ = newline != nullptr ? newline + 1 : end_;
            if (newline != nullptr)
                break;
        }
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        return any;
    }
    int number() const noexcept { return number_; }

private:
    bool refill()
    {
        const std::streamsize n = in_.sgetn(block_.data(), std::streamsize(block_.size()));
        if (n <= 0)
            return false;
        bytes_ += std::size_t(n);
        if (bytes_ > RecipeText::kMaxTextBytes)
            throw RecipeText::LineRefusal("text larger than " + std::to_string(RecipeText::kMaxTextBytes >> 20) + " MiB");
        at_ = block_.data();
        end_ = at_ + n;
        return true;
    }

    std::streambuf& in_;
    std::array<char, 65536> block_;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    int number_ = 0;
    std::size_t bytes_ = 0;
};

} // namespace

std::string RecipeText::escapedLine(const std::string& line) { return escapedLineOf(line); }

RecipeText::LineRefusal RecipeText::lineError(int lineNumber, const std::string& what, const std::string& line)
{
    return LineRefusal("line " + std::to_string(lineNumber) + ": " + what + ": \"" + escapedLine(line) + "\"");
}

void RecipeText::read(std::istream& in, const std::function<void(const Line&)>& each)
{
    LineSource lines(in);
    std::string first;
    lines.next(first);
    each(Line{Line::Kind::Recipe, lines.number(), first});
    bool sawStylet = false;
    std::size_t stylets = 0;
    std::string line;
    while (lines.next(line)) {
        if (line.empty())
            break;
        const int number = lines.number();
        if (line[0] == '\t') {
            if (!sawStylet)
                throw lineError(number, "knob line before the first stylet", line);
            std::size_t at = 0;
            const auto skipBlanks = [&] {
                while (at < line.size() && isBlank(line[at]))
                    ++at;
            };
            const auto word = [&] {
                const std::size_t start = at;
                while (at < line.size() && !isBlank(line[at]))
                    ++at;
                return line.substr(start, at - start);
            };
            skipBlanks();
            Line knob{Line::Kind::Knob, number, line, {}, {}, word()};
            skipBlanks();
            const std::string text = word();
            const ValueText parsed = parseValue(text, knob.value);
            if (parsed == ValueText::OutOfRange)
                throw lineError(number, "knob value " + escapedLine(text) + " is out of the range of a knob value", line);
            if (parsed != ValueText::Finite)
                throw lineError(number, "knob value is not a finite number", line);
            skipBlanks();
            if (at != line.size())
                throw lineError(number, "extra words after the knob value", line);
            each(knob);
        } else if (line[0] == '\\') {
            const bool known = line == "\\currentStylet" || line == "\\currentKnob" || line == "\\expanded" ||
                               line == "\\shown";
            if (!known) {
                const std::string escaped = escapedLine(line);
                std::cerr << "unknown line in save file:\n\"" << escaped << "\"\n";
                throw std::runtime_error("unknown line in save file: \"" + escaped + "\"");
            }
            if (!sawStylet)
                throw lineError(number, "keyword before the first stylet", line);
            each(Line{Line::Kind::Keyword, number, line});
        } else {
            if (stylets == kMaxStylets)
                throw lineError(number, "more than " + std::to_string(kMaxStylets) + " stylets", line);
            const std::size_t colon = line.find(':');
            Line stylet{Line::Kind::Stylet, number, line, line.substr(0, colon)};
            if (colon != std::string::npos)
                stylet.display = line.substr(colon + 1);
            each(stylet);
            sawStylet = true;
            ++stylets;
        }
    }
}

} // namespace hm
