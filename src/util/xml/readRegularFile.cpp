/*
 * Reads a whole regular file into memory under a byte cap, or only checks that a path opens as
 * one. Both entry points go through openRegular, which opens first and then judges the open
 * descriptor, so the status belongs to the very file that is read. Failures leave as exceptions,
 * and the descriptor is closed on those paths too.
 */
#include "util/xml/readRegularFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm::util::xml {

namespace {

std::string cannotOpen(const std::string& path, const std::string& why)
{
    return "cannot open \"" + path + "\": " + why;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The source is left with -1, so that exactly one of the two objects closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string tooLarge(const std::string& path, std::size_t maxBytes)
{
    // 67108864 is told as "64 MiB" and 1000 as "1000 bytes"; the first test keeps a cap of 0 from
    // reading "0 MiB".
    if (maxBytes >= (std::size_t(1) << 20) && maxBytes % (std::size_t(1) << 20) == 0)
        return cannotOpen(path, "larger than " + std::to_string(maxBytes >> 20) + " MiB");
    return cannotOpen(path, "larger than " + std::to_string(maxBytes) + " bytes");
}

// The file open for reading, when it is a regular one; st gets its status.
Descriptor openRegular(const std::string& path, struct stat& st)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        throw std::runtime_error(cannotOpen(path, std::strerror(errno)));
    if (::fstat(fd.get(), &st) != 0)
        throw std::runtime_error(cannotOpen(path, std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error(cannotOpen(path, "not a regular file"));
    return fd;
}

} // namespace

void checkRegularFile(const std::string& path)
{
    struct stat st {};
    openRegular(path, st);
}

std::vector<char> readRegularFile(const std::string& path, std::size_t maxBytes)
{
    struct stat st {};
    const Descriptor fd = openRegular(path, st);
    // Compared before the buffer is allocated, so an oversized file costs no memory; a size equal
    // to maxBytes passes.
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        throw FileTooLarge(tooLarge(path, maxBytes));

    std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    const auto readSome = [&](char* into, std::size_t n) {
        // Only a read interrupted by a signal is repeated; a result of 0 is the end of the file.
        for (;;) {
            const ssize_t got = ::read(fd.get(), into, n);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                throw std::runtime_error(cannotOpen(path, "read error: " + std::string(std::strerror(errno))));
        }
    };
    while (have < bytes.size()) {
        const std::size_t n = readSome(bytes.data() + have, bytes.size() - have);
        // The file shrank since fstat; the resize below drops the unfilled tail.
        if (n == 0)
            break;
        have += n;
    }
    bytes.resize(have);
    // A file that grew since fstat is read on, up to the cap.
    char block[65536];
    // An unchanged file ends here at once with a read of 0 bytes, while one that reports size 0
    // yet has content, as under /proc, is read entirely by this loop.
    while (const std::size_t n = readSome(block, sizeof block)) {
        if (bytes.size() + n > maxBytes)
            throw FileTooLarge(tooLarge(path, maxBytes));
        bytes.insert(bytes.end(), block, block + n);
    }
    return bytes;
}

} // namespace hm::util::xml
