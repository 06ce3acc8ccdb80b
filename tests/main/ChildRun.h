#pragma once
// Runs a built program as a child process, its standard output and error stream each
// into a file of the given folder, and returns its exit code (-1 when a signal ended it)
// with both texts.  With a user id, the child drops to that user (and group) first,
// which needs a test run as root; it ends 126 where it cannot.

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace hm::test {

struct ChildOutput {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline ChildOutput runChild(std::vector<std::string> args, const std::filesystem::path& folder,
                            std::optional<uid_t> user = std::nullopt)
{
    const std::filesystem::path outFile = folder / "child.out";
    const std::filesystem::path errFile = folder / "child.err";
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0))
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto text = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text(outFile), text(errFile)};
}

} // namespace hm::test
