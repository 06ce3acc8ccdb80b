#pragma once
// The one way the product opens a file that a user or another file names (pictures in
// and out, recipes, stylets, settings, categories, favourites, history, the installer's
// and the updater's files).  The file is opened without blocking, its status taken from
// that same descriptor, and anything but a regular file refused ("not a regular file"):
// a FIFO, a device or a socket under the name is never waited on, and what is read is
// the file that was checked, not one put in its place afterwards.  The descriptor is
// blocking again when handed back, close-on-exec, and never a controlling terminal.
//
// Writes go through ReplacingFile; this is the reading side, and the update side of a
// file a writer reads back (the old page count, the old metadata).  Any thread.

#include <boost/noncopyable.hpp>

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace hm::util {

// "not a regular file": a folder, FIFO, device or socket where a file was expected.
enum class RegularFileError { notRegular = 1 };
const std::error_category& regularFileCategory() noexcept;
std::error_code make_error_code(RegularFileError e) noexcept;

// A file that is not there (the path or a folder on it missing), or not a regular file:
// what a settings reader passes over as a missing file.
bool missingOrNotRegular(const std::error_code& error) noexcept;

// An open descriptor, closed with its owner.
class FileDescriptor : private boost::noncopyable {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // The descriptor, now the caller's to close.
    int release() noexcept;

private:
    int fd_ = -1;
};

// Opens path with flags (O_RDONLY, O_WRONLY or O_RDWR, optionally O_NOFOLLOW, and
// O_CREAT with O_TRUNC or O_EXCL for a file written in place, which gets mode): an empty
// descriptor and the reason in error when it cannot be opened or is not a regular file
// (a missing file is std::errc::no_such_file_or_directory).
FileDescriptor openRegularFile(const std::string& path, int flags, std::error_code& error,
                               mode_t mode = 0600) noexcept;
// The same, throwing std::system_error "cannot open \"<path>\": <reason>".
FileDescriptor openRegularFile(const std::string& path, int flags);

// The same open as a stdio stream, for the libraries that read through FILE* (libpng,
// libjpeg, libtiff's stream adapter).  mode is "rb" or "r+b".  Null and the reason in
// error on failure.
std::FILE* openRegularStream(const std::string& path, const char* mode, std::error_code& error) noexcept;

// The file's status (a regular file) without reading it, for the libraries that can take
// no descriptor (SQLite).  Throws as openRegularFile does.
void checkRegularFile(const std::string& path);

// Which file a name led to and what it held then: another file put in its place, or the
// same file rewritten (another size or modification time), compares unequal.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const struct stat& st) noexcept;
// The stamp of the regular file at path (a symbolic link followed), taken from the
// descriptor opened for it; none when it cannot be opened or is no regular file.
std::optional<FileStamp> stampRegularFile(const std::string& path) noexcept;

// More bytes than the reader's bound allows.
struct FileTooLarge : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file's bytes, as they are.  Throws std::system_error "cannot open \"<path>\":
// <reason>" when it cannot be opened or read or is not a regular file, and FileTooLarge
// (the same form, "larger than <n> bytes") when it holds more than maxBytes.
std::vector<char> readRegularFile(const std::string& path, std::size_t maxBytes);
// The same from fd, a regular file open for reading at its start (path names it in the
// messages).
std::vector<char> readRegularFile(const FileDescriptor& fd, const std::string& path, std::size_t maxBytes);

} // namespace hm::util

template <>
struct std::is_error_code_enum<hm::util::RegularFileError> : std::true_type {};
