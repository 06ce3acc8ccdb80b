#pragma once
#include <cstdio>
#include <string>

namespace hm::logging {

// Creation of log and dump files.  A file is always a new one (never an existing file
// or a symbolic link planted at the name), readable by its owner only.  Any thread.
class SecureFile {
public:
    // New file, O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600; -1 with errno on failure.
    static int createExclusive(const std::string& path) noexcept;
    // The same as a FILE* for writing; null on failure.
    static std::FILE* createExclusiveStream(const std::string& path) noexcept;
    // True when the process runs with rights other than its user's (set-user-ID or
    // set-group-ID): then names taken from the environment or the user's settings
    // are not used.
    static bool raisedRights() noexcept;
    // Every '%' of the pattern replaced by a random lower-case hexadecimal digit.
    static std::string uniqueName(const std::string& pattern);
    // The system's temporary folder, ending with '/'; throws when it does not exist.
    static std::string tempFolder();
};

} // namespace hm::logging
