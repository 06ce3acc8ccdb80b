/*
 * Shared text helpers for diagnostics: quoting of paths, trimming of reasons and whole-line
 * output.
 */
#include "updater/impl/QuotedPath.h"

#include "util/escapeControlChars.h"

#include <ostream>

namespace hm {

std::string quotedText(std::string_view text)
{
    // Escaping comes first, so the loop below only has to mark quotes and ampersands: a"b&c comes
    // out as "a&"b&&c".
    const std::string escaped = util::escapeEveryControlChar(std::string(text));
    std::string out;
    out.reserve(escaped.size() + 2);
    out += '"';
    for (char c : escaped) {
        if (c == '"' || c == '&')
            out += '&';
        out += c;
    }
    out += '"';
    return out;
}

std::string quotedPath(const std::filesystem::path& path)
{
    return quotedText(path.native());
}

std::string asClause(std::string reason)
{
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    return reason;
}

void writeLine(std::ostream& out, std::string line)
{
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

} // namespace hm
