#include "updater/impl/PackageDestination.h"

#include <vector>

namespace hm {

namespace {

// ASCII only, as the names compared are: a folder on a case-blind file system takes
// "Package.DB" for "package.db".
bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Under {DOCDIR}: package.db with the files SQLite keeps beside it, the apply lock, and
// the download folder.  A package written there would corrupt the ledger, defeat the
// lock or change a download before it is checked.
bool isInstallerRecord(const std::vector<std::string_view>& parts)
{
    static constexpr std::string_view files[] = {"package.db", "package.db.lock", "package.db-journal",
                                                 "package.db-wal", "package.db-shm"};
    for (auto file : files)
        if (sameName(parts[0], file))
            return true;
    // the download folder, or the folder that holds it
    return sameName(parts[0], "Downloader") && (parts.size() == 1 || sameName(parts[1], "incoming"));
}

// Under {APPDIR}: installer.ini names the server every later run asks and the
// authorities it trusts.
bool isInstallerConfiguration(const std::vector<std::string_view>& parts)
{
    return sameName(parts[0], "installer.ini");
}

} // namespace

bool isWorkingName(std::string_view name)
{
    if (name.starts_with(".hm-unzip-"))
        return true;
    if (!name.starts_with('.'))
        return false;
    for (std::string_view suffix : {".hm-copy", ".hm-old"})
        if (const auto at = name.rfind(suffix); at != std::string_view::npos && at > 0) {
            const std::string_view after = name.substr(at + suffix.size());
            if (after.empty() || (after.size() > 1 && after[0] == '-' &&
                                  after.find_first_not_of("0123456789", 1) == std::string_view::npos))
                return true;
        }
    return false;
}

std::optional<std::string> destinationProblem(std::string_view clientPath)
{
    static constexpr std::string_view roots[] = {"{APPDIR}", "{DOCDIR}", "{STYLETSDIR}"};
    std::optional<std::string_view> afterRoot;
    std::string_view root;
    for (auto r : roots)
        if (clientPath.substr(0, r.size()) == r) {
            afterRoot = clientPath.substr(r.size());
            root = r;
        }
    if (!afterRoot)
        return std::string("does not start with {APPDIR}, {DOCDIR} or {STYLETSDIR}");
    std::string_view rest = *afterRoot;
    if (rest.empty() || (rest[0] != '/' && rest[0] != '\\'))
        return std::string("names no path inside its folder");
    if (rest.find('\0') != std::string_view::npos)
        return std::string("holds a NUL byte");
    if (rest.find('{') != std::string_view::npos)
        return std::string("holds a further placeholder");
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        size_t end = rest.find_first_of("/\\");
        std::string_view part = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (part == "..")
            return std::string("climbs out of its folder");
        if (isWorkingName(part))
            return "names a working file of the updater (" + std::string(part) + ")";
        if (!part.empty() && part != ".")
            parts.push_back(part);
    }
    if (parts.empty())
        return std::string("names no path inside its folder");
    if (root == "{DOCDIR}" && isInstallerRecord(parts))
        return std::string("names the installer's own records");
    if (root == "{APPDIR}" && isInstallerConfiguration(parts))
        return std::string("names the installer's own configuration");
    return std::nullopt;
}

} // namespace hm
