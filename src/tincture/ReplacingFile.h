#pragma once
// The output of a writer: a temporary file in the folder of the file it replaces, which
// takes the place of that file only once it is complete.  Until commit() has renamed
// it, the file at the path is untouched; a writer that fails (an exception, a full
// disk, a library error) leaves it byte-identical and the destructor removes the
// temporary file.  A path that is a symbolic link replaces the link's target.  The new
// file gets the old file's permission bits (and, where allowed, its owner); a new path
// gets the usual permissions of a new file.
//
// One object per write, on one thread.

#include <boost/noncopyable.hpp>

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace hm {

class ReplacingFile : private boost::noncopyable {
public:
    // The system calls behind the temporary file; tests replace them to stage a full
    // disk or a failed sync or rename.
    struct SystemCalls {
        ssize_t (*write)(int fd, const void* data, std::size_t size);
        int (*fsync)(int fd);
        int (*rename)(const char* from, const char* to);
    };
    static SystemCalls defaultSystemCalls() noexcept;
    // The calls every ReplacingFile made afterwards uses.  Not for concurrent writes.
    static void setSystemCalls(const SystemCalls& calls) noexcept;

    // Creates the temporary file.  Throws std::system_error when the folder cannot
    // take it, std::runtime_error when the path names something other than a file.
    explicit ReplacingFile(const std::string& path);
    // Without a successful commit: closes and removes the temporary file.
    ~ReplacingFile();

    // The temporary file, open for reading and writing.  Null after commit().
    std::FILE* stream() const noexcept { return stream_; }
    const std::string& temporaryPath() const noexcept { return tempPath_; }
    // The file that commit() replaces (the link target for a symbolic link).
    const std::string& targetPath() const noexcept { return target_; }

    // Flushes the stream, syncs the file to the disk, closes it and renames it over the
    // target.  Throws std::system_error naming the step that failed; the target is
    // then untouched.
    void commit();

private:
    static ssize_t cookieRead(void* self, char* data, std::size_t size);
    static ssize_t cookieWrite(void* self, const char* data, std::size_t size);
    static int cookieSeek(void* self, off64_t* offset, int whence);
    static int cookieClose(void* self);

    void closeStream();

    SystemCalls calls_;
    std::string target_;
    std::string tempPath_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    int writeError_ = 0;
    bool hadOriginal_ = false;
    mode_t originalMode_ = 0;
    uid_t originalOwner_ = 0;
    gid_t originalGroup_ = 0;
    bool committed_ = false;
};

} // namespace hm
