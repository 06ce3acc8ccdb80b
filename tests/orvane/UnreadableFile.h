#pragma once
// A list file of the user's that lost its read right while its folder stays writable:
// what the editor reads there fails, what it writes there would replace the file.
// Root reads everything, so as root the body runs under another user's identity, with
// the file and its folder handed to that user and the folders above it opened to be
// passed through, for the while.

#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace hm::test {

inline void withUnreadableFile(const std::filesystem::path& file, const std::function<void()>& body)
{
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    // Every mode changed here, to be put back.
    std::vector<std::pair<std::filesystem::path, mode_t>> modes;
    const auto change = [&](const std::filesystem::path& path, mode_t mode) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && ::chmod(path.c_str(), mode) == 0)
            modes.emplace_back(path, st.st_mode & 07777);
    };
    struct stat fileState {};
    ::stat(file.c_str(), &fileState);
    if (root) {
        for (std::filesystem::path up = file.parent_path().parent_path(); up != up.parent_path(); up = up.parent_path()) {
            struct stat st {};
            if (::stat(up.c_str(), &st) == 0 && (st.st_mode & (S_IXGRP | S_IXOTH)) != (S_IXGRP | S_IXOTH))
                change(up, (st.st_mode & 07777) | S_IXGRP | S_IXOTH);
        }
        change(file.parent_path(), 0777);
        ::chown(file.c_str(), kNobody, kNobody);
    }
    change(file, 0200);
    struct Restore {
        ~Restore()
        {
            if (root) {
                ::seteuid(0);
                ::chown(file.c_str(), fileState.st_uid, fileState.st_gid);
            }
            for (auto m = modes.rbegin(); m != modes.rend(); ++m)
                ::chmod(m->first.c_str(), m->second);
        }
        bool root;
        const std::filesystem::path& file;
        const struct stat& fileState;
        const std::vector<std::pair<std::filesystem::path, mode_t>>& modes;
    } restore{root, file, fileState, modes};
    if (root && ::seteuid(kNobody) != 0)
        return;
    body();
}

} // namespace hm::test
