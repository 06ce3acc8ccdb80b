#pragma once
// The downloader's errors; what() is the text the installer window shows.

#include <stdexcept>
#include <string>

namespace hm {

struct DownloaderException : std::runtime_error {
    explicit DownloaderException(const std::string& message) : std::runtime_error(message) {}
};

// The transfer timed out (or crawled below the low-speed limit).
struct DownloaderTimeout : DownloaderException {
    explicit DownloaderTimeout(const std::string& message) : DownloaderException(message) {}
};

} // namespace hm
