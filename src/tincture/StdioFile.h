#pragma once
// Owner of one C stdio handle, for the libraries that read and write through FILE*.
// Opening never throws: good() tells whether it worked and error() keeps the reason.
// One owner per thread at a time; the handle closes with the owner.

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace hm {

class StdioFile : private boost::noncopyable {
public:
    // The path's narrow form (PathHelper::narrow) opened for reading ("rb") or update
    // ("r+b") as every named file is (util::openRegularStream): a FIFO or a folder is
    // refused, not waited on.
    StdioFile(const std::wstring& path, const char* mode);
    // Adopts an open stream (a memory stream in the fuzzers and tests); `path` names it
    // in messages only.
    StdioFile(std::FILE* adopted, const std::wstring& path) noexcept;
    ~StdioFile();

    bool good() const noexcept { return file_ != nullptr && !error_; }
    std::FILE* get() const noexcept { return file_; }
    // Empty, or why the open failed (an errno, or util::RegularFileError::notRegular).
    const std::error_code& error() const noexcept { return error_; }
    const std::wstring& path() const noexcept { return path_; }
    // The path as bytes, for messages and the C libraries.
    std::string narrowPath() const;
    // Closes the stream if open; good() is false afterwards.
    void close() noexcept;

private:
    std::wstring path_;
    std::FILE* file_ = nullptr;
    std::error_code error_;
};

// The bytes of an open stream (a file or a memory stream), its position kept; 0 when it
// cannot be told.
std::uint64_t streamSize(std::FILE* stream) noexcept;

} // namespace hm
