/*
 * Opens an old file for its metadata only if its first bytes match a given signature, with null
 * for a missing or foreign file and an exception for an unreadable one; also extracts upper-case
 * extensions.
 */
#include "tincture/FormatSignature.h"

#include "util/PathHelper.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace hm {

std::unique_ptr<StdioFile> openFileOfFormat(const std::string& path, const char* format,
                                            std::initializer_list<std::string_view> signatures)
{
    using namespace hm::logging;
    auto file = std::make_unique<StdioFile>(PathHelper::widen(path), "rb");
    const auto cannotRead = [&](std::error_code err) {
        // An error code of zero would read as success, hence the io_error fallback.
        return std::system_error(err ? err : std::make_error_code(std::errc::io_error),
                                 std::string("cannot read the ") + format + " metadata of \"" + path + "\"");
    };
    if (!file->good()) {
        if (file->error() == std::errc::no_such_file_or_directory)
            return nullptr;
        throw cannotRead(file->error());
    }
    char head[8] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file->get());
    if (std::ferror(file->get()) || std::fseek(file->get(), 0, SEEK_SET) != 0)
        throw cannotRead({errno, std::generic_category()});
    // The view has the length actually read, so zero bytes take part in the comparison and a file
    // shorter than a signature cannot match it; nor can a signature over 8 bytes.
    const std::string_view start(head, got);
    if (std::none_of(signatures.begin(), signatures.end(),
                     [&](std::string_view s) { return start.substr(0, s.size()) == s; })) {
        HM_LOG(UTIL_NOTICE, path, " is not a ", format, " file; no metadata carried over");
        return nullptr;
    }
    return file;
}

std::string upperExtensionOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: "dir.d/.png" gives "", "a.tar.gz"
    // gives "GZ".
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = name.substr(dot + 1);
    // toupper is undefined for negative values other than EOF, which a plain char may hold for
    // non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return ext;
}

} // namespace hm
