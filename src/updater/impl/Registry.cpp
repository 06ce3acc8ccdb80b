/*
 * Reads registry keys from folders and default values from files named "@". A RegistryKey
 * remembers its folder and its view: open and openSubkey set them, the folder through resolve, and
 * subkeys and defaultValue then read from that folder, so an open must have succeeded first.
 */
#include "updater/impl/Registry.h"

#include "util/MachineInfo.h"
#include "util/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>
#include <vector>

namespace hm {

namespace fs = std::filesystem;

namespace {

// A value is a path or a version: what is longer is no value of ours.
constexpr std::size_t kMaxValueBytes = std::size_t(1) << 20;

// The key's folder below base; "." and ".." are names of no key here.
int resolve(const fs::path& base, std::string_view key, fs::path& out) {
    fs::path p = base;
    std::size_t start = 0;
    // An empty key runs through the loop once and yields base itself; doubled or trailing
    // separators give empty parts, which are skipped.
    while (start <= key.size()) {
        std::size_t end = key.find('\\', start);
        if (end == std::string_view::npos)
            end = key.size();
        std::string_view part = key.substr(start, end - start);
        if (part == "." || part == ".." || part.find('/') != std::string_view::npos)
            return EINVAL;
        if (!part.empty())
            p /= std::string(part);
        start = end + 1;
    }
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    if (ec || !fs::exists(st))
        return ec && ec.value() != ENOENT ? ec.value() : ENOENT;
    if (!fs::is_directory(st))
        return ENOTDIR;
    // Set on success only: after an error the caller's folder is what it was before.
    out = std::move(p);
    return 0;
}

} // namespace

bool RegistryKey::has64BitView() {
    return util::is64BitSystem();
}

int RegistryKey::open(const fs::path& root, std::string_view key, RegistryView view) {
    std::string path(key);
    if (view == RegistryView::View64) {
        if (!has64BitView())
            return ENOENT;
    } else if (has64BitView()) {
        // "SOFTWARE\Adobe" becomes "SOFTWARE\Wow6432Node\Adobe", while "SOFTWARE2\Adobe" stays as
        // it is, because the name must end there or be followed by a separator.
        constexpr std::string_view software = "SOFTWARE";
        if (path.size() >= software.size() && strncasecmp(path.c_str(), software.data(), software.size()) == 0 &&
            (path.size() == software.size() || path[software.size()] == '\\'))
            path.insert(software.size(), "\\Wow6432Node");
    }
    view_ = view;
    return resolve(root, path, folder_);
}

// The parent's folder already lies in the right view, so no Wow6432Node is inserted again.
int RegistryKey::openSubkey(const RegistryKey& parent, std::string_view key) {
    view_ = parent.view_;
    return resolve(parent.folder_, key, folder_);
}

int RegistryKey::subkeys(std::vector<std::string>& names) const {
    names.clear();
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (it->is_directory(typeEc))
            names.push_back(it->path().filename().native());
    }
    // names may already hold some entries when this error is returned.
    if (ec)
        return ec.value();
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    return 0;
}

int RegistryKey::defaultValue(std::string& value) const {
    value.clear();
    const fs::path file = folder_ / "@";
    std::vector<char> bytes;
    try {
        bytes = util::readRegularFile(file.string(), kMaxValueBytes);
    } catch (const std::system_error& e) {
        if (util::missingOrNotRegular(e.code()))
            return ENOENT;
        // Only the generic category's codes are errno values; a number from another category would
        // mislead the caller.
        return e.code().category() == std::generic_category() ? e.code().value() : EIO;
    } catch (const util::FileTooLarge&) {
        return EFBIG;
    } catch (const std::runtime_error&) {
        return EIO;
    }
    // The cut at the first NUL comes before the line end is removed, and "\n" goes before "\r":
    // "/opt/ps\r\n" gives "/opt/ps", but "/opt/ps\n\n" keeps one "\n".
    value.assign(bytes.begin(), bytes.end());
    value.resize(std::strlen(value.c_str()));
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    if (!value.empty() && value.back() == '\r')
        value.pop_back();
    return 0;
}

} // namespace hm
