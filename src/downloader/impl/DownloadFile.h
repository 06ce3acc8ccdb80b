#pragma once
// The file a transfer's body goes to.  It is temporary until keep(): destroying it
// removes the file, so a failed or cancelled download leaves nothing of its name.  Every
// write and the close are checked; the first failure is kept (errno) and later writes
// refuse.  Used by the downloader thread only.

#include <cstdint>
#include <filesystem>
#include <string>

namespace hm {

class DownloadFile {
public:
    // A new private file (0600) in a new private folder (0700) of a fresh name in folder,
    // so that nobody else can put files beside it.  The files a database engine keeps
    // beside it (name-wal, name-shm, name-journal) and the folder go with it.
    static DownloadFile createTemporary(const std::filesystem::path& folder);
    // path created or truncated (0644), never through a link at its place.
    static DownloadFile create(const std::filesystem::path& path);

    DownloadFile(DownloadFile&& other) noexcept;
    DownloadFile& operator=(DownloadFile&&) = delete;
    ~DownloadFile();

    const std::filesystem::path& path() const { return path_; }
    uint64_t size() const { return size_; }

    // False (and errno kept) when the bytes could not all be written.
    bool write(const char* data, size_t n);
    // Back to zero bytes.
    bool truncate();
    // Closes; false when the close or an earlier write failed.
    bool close();
    // The first errno of a failed write, truncate or close; 0 while none failed.
    int error() const { return error_; }

    // The file stays (at `to`, after a rename, when given): from here on it is not
    // removed.  Throws std::filesystem::filesystem_error when the rename fails.
    void keep(const std::filesystem::path& to = {});

private:
    DownloadFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::filesystem::path path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    int error_ = 0;
    bool kept_ = false;
    bool companions_ = false;
};

} // namespace hm
