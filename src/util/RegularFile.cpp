/*
 * Opens files by name, refuses those that are not regular, and reads them whole up to a bound. The
 * openRegularFile that reports through an error_code does the work; the throwing form, the stream,
 * the stamp and the reader are built on it. A FileDescriptor owns the descriptor along the way, so
 * an early return or an exception closes it.
 */
#include "util/RegularFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm::util {

namespace {

class RegularFileCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "regular file"; }
    std::string message(int) const override { return "not a regular file"; }
};

std::string cannotOpen(const std::string& path) { return "cannot open \"" + path + "\""; }

// An errno of 0 would make an error_code that tests as success, so EIO takes its place. Call it
// before anything else can change errno.
std::error_code lastError() { return {errno != 0 ? errno : EIO, std::generic_category()}; }

std::string tooLarge(const std::string& path, std::size_t maxBytes)
{
    // A bound of whole MiB is shown as such: 67108864 gives "64 MiB", 1500000 stays "1500000
    // bytes".
    if (maxBytes >= (std::size_t(1) << 20) && maxBytes % (std::size_t(1) << 20) == 0)
        return cannotOpen(path) + ": larger than " + std::to_string(maxBytes >> 20) + " MiB";
    return cannotOpen(path) + ": larger than " + std::to_string(maxBytes) + " bytes";
}

} // namespace

const std::error_category& regularFileCategory() noexcept
{
    // Error categories are compared by address, so there must be a single object.
    static const RegularFileCategory category;
    return category;
}

std::error_code make_error_code(RegularFileError e) noexcept { return {static_cast<int>(e), regularFileCategory()}; }

bool missingOrNotRegular(const std::error_code& error) noexcept
{
    // not_a_directory arises when a part of the path before the last names a file.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == RegularFileError::notRegular;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this test, moving an object to itself would close the descriptor and keep its
    // number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int FileDescriptor::release() noexcept
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

FileDescriptor openRegularFile(const std::string& path, int flags, std::error_code& error, mode_t mode) noexcept
{
    // Callers judge the result by error, so a value left from an earlier call must go.
    error.clear();
    // O_NONBLOCK: opening a FIFO would otherwise wait for its other end.
    FileDescriptor fd(::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
    struct stat st {};
    // There is no descriptor to ask after a failed open, so the name is looked up to choose the
    // error.
    if (!fd && errno == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // A FIFO opened for writing without a reader: named as what it is.
        error = RegularFileError::notRegular;
        return {};
    }
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        // Taken before the return, since fd's destructor calls close, which can change errno.
        error = lastError();
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        error = RegularFileError::notRegular;
        return {};
    }
    const int status = ::fcntl(fd.get(), F_GETFL);
    // Just O_NONBLOCK is cleared; the other status flags are written back as they were.
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        error = lastError();
        return {};
    }
    return fd;
}

FileDescriptor openRegularFile(const std::string& path, int flags)
{
    std::error_code error;
    FileDescriptor fd = openRegularFile(path, flags, error);
    if (error)
        throw std::system_error(error, cannotOpen(path));
    return fd;
}

std::FILE* openRegularStream(const std::string& path, const char* mode, std::error_code& error) noexcept
{
    const bool update = std::strchr(mode, '+') != nullptr;
    FileDescriptor fd = openRegularFile(path, update ? O_RDWR : O_RDONLY, error);
    if (error)
        return nullptr;
    // fdopen neither opens nor truncates, and its mode must agree with the access chosen above.
    std::FILE* stream = ::fdopen(fd.get(), mode);
    if (stream == nullptr) {
        error = lastError();
        return nullptr;
    }
    // The stream owns the descriptor from here on. Released any earlier, it would leak when fdopen
    // fails.
    fd.release();
    return stream;
}

void checkRegularFile(const std::string& path) { openRegularFile(path, O_RDONLY); }

FileStamp stampOf(const struct stat& st) noexcept
{
    return {st.st_dev, st.st_ino, st.st_size, std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};
}

std::optional<FileStamp> stampRegularFile(const std::string& path) noexcept
{
    std::error_code error;
    const FileDescriptor fd = openRegularFile(path, O_RDONLY, error);
    struct stat st {};
    if (error || ::fstat(fd.get(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

std::vector<char> readRegularFile(const std::string& path, std::size_t maxBytes)
{
    // The temporary descriptor lives until the whole expression ends, so it stays open during the
    // read.
    return readRegularFile(openRegularFile(path, O_RDONLY), path, maxBytes);
}

std::vector<char> readRegularFile(const FileDescriptor& fd, const std::string& path, std::size_t maxBytes)
{
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw std::system_error(lastError(), cannotOpen(path));
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        throw FileTooLarge(tooLarge(path, maxBytes));

    const auto readSome = [&](char* into, std::size_t n) {
        for (;;) {
            const ssize_t got = ::read(fd.get(), into, n);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            // A read interrupted by a signal is tried again.
            if (errno != EINTR)
                throw std::runtime_error(cannotOpen(path) + ": read error: " + std::strerror(errno));
        }
    };
    std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    while (have < bytes.size()) {
        const std::size_t n = readSome(bytes.data() + have, bytes.size() - have);
        // The file shrank since fstat; the resize below cuts off the part never filled.
        if (n == 0)
            break;
        have += n;
    }
    bytes.resize(have);
    // A file that grew since fstat is read on, up to the bound.
    char block[65536];
    while (const std::size_t n = readSome(block, sizeof block)) {
        // With a bound of 100, a file of 100 bytes that grew by 5 gives 105 and throws before the
        // block is added.
        if (bytes.size() + n > maxBytes)
            throw FileTooLarge(tooLarge(path, maxBytes));
        bytes.insert(bytes.end(), block, block + n);
    }
    return bytes;
}

} // namespace hm::util
