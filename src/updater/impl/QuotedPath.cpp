#include "updater/impl/QuotedPath.h"

namespace hm {

std::string quotedText(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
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

} // namespace hm
