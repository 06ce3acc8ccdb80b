/*
 * Formats each admitted statement as one text line and writes it to the current log file. The line
 * is built before the mutex is taken, so the lock covers just the descriptor check and the write.
 * Descriptor, path and open flag change together under that mutex; the flag is also read without
 * it, as a quick way out.
 */
#include "util/log/FileBackEnd.h"

#include "util/log/Log.h"
#include "util/log/MyBackEnd.h"

#include <fcntl.h>
#include "util/log/SecureFile.h"

#include <unistd.h>

namespace hm::logging {

FileBackEnd& FileBackEnd::instance()
{
    // Never destroyed: threads may log while the process exits.
    static FileBackEnd* const b = new FileBackEnd;
    return *b;
}

bool FileBackEnd::open(const std::string& path)
{
    // Created before the lock is taken, so logging threads do not wait for it; the previous file
    // is closed even when this fails.
    const int fd = SecureFile::createExclusive(path);
    std::lock_guard<std::mutex> g(lock_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
    path_ = fd >= 0 ? path : std::string();
    open_.store(fd >= 0, std::memory_order_relaxed);
    return fd >= 0;
}

void FileBackEnd::close()
{
    std::lock_guard<std::mutex> g(lock_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    path_.clear();
    open_.store(false, std::memory_order_relaxed);
}

std::string FileBackEnd::path() const
{
    std::lock_guard<std::mutex> g(lock_);
    return path_;
}

bool FileBackEnd::isOpen() const
{
    std::lock_guard<std::mutex> g(lock_);
    return fd_ >= 0;
}

void FileBackEnd::logEntry(int severity, const char* text, std::size_t length)
{
    if (!open_.load(std::memory_order_relaxed))
        return;
    // "2024-08-30 15:50:50.123456 [12345] ENG.d  text", the kernel's thread id.
    thread_local const long tid = static_cast<long>(::gettid());
    std::string line = timeText();
    line += " [";
    line += std::to_string(tid);
    line += "] ";
    line += facilityName(severity >> 4);
    line += '.';
    line += severityLetter(severity & 15);
    line += "  ";
    line.append(text, length);
    line += '\n';
    std::lock_guard<std::mutex> g(lock_);
    // The flag was read without the lock, so close() may have run since; fd_ decides.
    if (fd_ < 0)
        return;
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t w = ::write(fd_, p, left);
        // A short write goes on with the remaining bytes under the same lock; an error drops the
        // rest of the line.
        if (w <= 0)
            break;
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

int fileBackEndLogEntry(void*, void*, int severity, const char* text, std::size_t length)
{
    FileBackEnd::instance().logEntry(severity, text, length);
    return static_cast<int>(length);
}

} // namespace hm::logging
