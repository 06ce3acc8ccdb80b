#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

namespace hm::logging {

// The log-file back end (row 2): one line per admitted statement, appended with a
// single write so that lines of different threads never mix.  Any thread may log;
// open and close come from the logging set-up.  The file is always a new one.
class FileBackEnd {
public:
    static FileBackEnd& instance();

    // Closes the current file and creates `path`; false (and no file) on failure.
    bool open(const std::string& path);
    void close();
    std::string path() const;
    bool isOpen() const;

    void logEntry(int severity, const char* text, std::size_t length);

private:
    FileBackEnd() = default;

    mutable std::mutex lock_; // guards fd_ against a close during a write
    int fd_ = -1;
    std::atomic<bool> open_{false};
    std::string path_;
};

// Hook of back-end row 2.
int fileBackEndLogEntry(void* frontEndToken, void* backEndToken, int severity, const char* text, std::size_t length);

} // namespace hm::logging
