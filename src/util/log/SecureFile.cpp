/*
 * Creates new files for logs and dumps and makes up names for them; callers see a name already
 * taken as a failure with errno EEXIST.
 */
#include "util/log/SecureFile.h"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace hm::logging {

int SecureFile::createExclusive(const std::string& path) noexcept
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

std::FILE* SecureFile::createExclusiveStream(const std::string& path) noexcept
{
    const int fd = createExclusive(path);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "w");
    // Without a stream nobody else would close the descriptor; with one, fclose does.
    if (f == nullptr)
        ::close(fd);
    return f;
}

bool SecureFile::raisedRights() noexcept
{
    return ::getuid() != ::geteuid() || ::getgid() != ::getegid();
}

std::string SecureFile::uniqueName(const std::string& pattern)
{
    static const char digits[] = "0123456789abcdef";
    // One generator per thread, so no lock is needed.
    thread_local std::mt19937_64 gen{std::random_device{}()};
    std::string s = pattern;
    for (char& c : s)
        if (c == '%')
            c = digits[gen() & 15];
    return s;
}

std::string SecureFile::tempFolder()
{
    std::string t = boost::filesystem::temp_directory_path().string();
    // Callers append a file name directly, so the slash must be there.
    if (t.empty() || t.back() != '/')
        t += '/';
    return t;
}

} // namespace hm::logging
