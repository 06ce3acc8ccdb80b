#pragma once
// Counts how often files of one folder are opened, by name, while a test runs: the
// kernel reports every open of a watched folder's files in order.  It folds an event
// into an identical one still unread, so closes are watched too: they keep two opens
// apart.  Linux only.

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace hm::test {

class FileOpens {
public:
    explicit FileOpens(const std::filesystem::path& folder)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE);
    }
    ~FileOpens()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;

    bool watching() const { return fd_ >= 0; }

    // The opens of `name` since the last call.
    int of(const std::string& name)
    {
        int n = 0;
        alignas(inotify_event) char buffer[1 << 14];
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((e->mask & IN_OPEN) && e->len > 0 && name == e->name)
                    ++n;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        return n;
    }

private:
    int fd_;
};

} // namespace hm::test
