#pragma once
// Runs a body in a forked child whose effective group differs from its real one, the
// state a set-group-id program starts in.  Needs root to arrange; callers skip without.

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace hm::test {

inline bool canRaiseRights()
{
    return ::geteuid() == 0;
}

// The body's return value as the child's exit status; -1 when the child did not exit.
inline int runWithRaisedRights(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setegid(65534) != 0)
            ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace hm::test
