/*
 * Hashes a file by streaming it through SHA-1 in reads of at most 1 MiB, so memory use does not
 * grow with the file. The path variant only opens the file and passes its descriptor on. The other
 * functions judge digest text or a file status already in hand and read no file.
 */
#include "updater/impl/FileDigest.h"

#include "util/RegularFile.h"

#include <cryptopp/sha.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace hm {

std::string sha1OfDescriptor(int fd, const std::string& name)
{
    CryptoPP::SHA1 sha;
    // Not zeroed: a small package would pay for clearing the whole buffer.
    constexpr std::size_t kBuffer = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kBuffer);
    for (;;) {
        // Moves the descriptor's offset: a second call without a rewind hashes only what follows,
        // at end of file nothing. A read may return less than asked, so only n bytes are hashed.
        const ssize_t n = ::read(fd, buffer.get(), kBuffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot read " + name);
        if (n == 0)
            break;
        sha.Update(buffer.get(), static_cast<size_t>(n));
    }
    unsigned char digest[CryptoPP::SHA1::DIGESTSIZE];
    sha.Final(digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // High four bits first: 0xa3 gives "a3".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string sha1OfFile(const std::filesystem::path& path)
{
    std::error_code error;
    const util::FileDescriptor fd = util::openRegularFile(path.string(), O_RDONLY, error);
    if (error)
        throw std::system_error(error, "cannot read " + path.string());
    return sha1OfDescriptor(fd.get(), path.string());
}

bool isSha1Hex(std::string_view text)
{
    if (text.size() != 40)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

bool sameSha1(std::string_view a, std::string_view b)
{
    // Nothing here checks for digits: two empty texts compare equal.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Folds ASCII letters only, whatever the locale.
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::optional<std::string> packageFileProblem(const struct stat& st)
{
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // The effective user counts, so a run as root accepts only root's files.
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return "owned by another user";
    // Group write is enough to refuse: 0664 fails, 0644 passes.
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "writable by others";
    return std::nullopt;
}

} // namespace hm
