#include "updater/impl/PackageDestination.h"

namespace hm {

std::optional<std::string> destinationProblem(std::string_view clientPath)
{
    static constexpr std::string_view roots[] = {"{APPDIR}", "{DOCDIR}", "{STYLETSDIR}"};
    std::optional<std::string_view> afterRoot;
    for (auto root : roots)
        if (clientPath.substr(0, root.size()) == root)
            afterRoot = clientPath.substr(root.size());
    if (!afterRoot)
        return std::string("does not start with {APPDIR}, {DOCDIR} or {STYLETSDIR}");
    std::string_view rest = *afterRoot;
    if (rest.empty() || (rest[0] != '/' && rest[0] != '\\'))
        return std::string("names no path inside its folder");
    if (rest.find('\0') != std::string_view::npos)
        return std::string("holds a NUL byte");
    if (rest.find('{') != std::string_view::npos)
        return std::string("holds a further placeholder");
    int components = 0;
    while (!rest.empty()) {
        size_t end = rest.find_first_of("/\\");
        std::string_view part = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (part == "..")
            return std::string("climbs out of its folder");
        if (!part.empty() && part != ".")
            ++components;
    }
    if (components == 0)
        return std::string("names no path inside its folder");
    return std::nullopt;
}

} // namespace hm
