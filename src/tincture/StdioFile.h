#pragma once
// Owner of one C stdio handle, for the libraries that read and write through FILE*.
// Opening never throws: good() tells whether it worked and error() keeps the errno.
// One owner per thread at a time; the handle closes with the owner.

#include <boost/noncopyable.hpp>

#include <cstdio>
#include <string>

namespace hm {

class StdioFile : private boost::noncopyable {
public:
    // fopen of the path's narrow form (PathHelper::narrow) with the stdio mode.
    StdioFile(const std::wstring& path, const char* mode);
    // Adopts an open stream (a memory stream in the fuzzers and tests); `path` names it
    // in messages only.
    StdioFile(std::FILE* adopted, const std::wstring& path) noexcept;
    ~StdioFile();

    bool good() const noexcept { return file_ != nullptr && error_ == 0; }
    std::FILE* get() const noexcept { return file_; }
    // 0, or the errno of the failed open.
    int error() const noexcept { return error_; }
    const std::wstring& path() const noexcept { return path_; }
    // The path as bytes, for messages and the C libraries.
    std::string narrowPath() const;
    // Closes the stream if open; good() is false afterwards.
    void close() noexcept;

private:
    std::wstring path_;
    std::FILE* file_ = nullptr;
    int error_ = 0;
};

} // namespace hm
