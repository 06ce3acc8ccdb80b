#pragma once
// The header callback of the downloader's handle: keeps the reason phrase of the last
// status line (a 100 Continue is followed by the final one) and the first byte of a
// Content-Range answer.  A session cookie line is left to libcurl's cookie engine: its
// value is never printed, logged or kept here.  Downloader thread only.

#include <cstddef>
#include <cstdint>
#include <string>

namespace hm {

class ResponseHeaderParser {
public:
    explicit ResponseHeaderParser(std::string* httpStatusText) : statusText_(httpStatusText) {}

    // One raw header line, line end included.
    void parse(const char* line, size_t length);

    // The first byte of the current response's Content-Range, or -1 when it has none.
    int64_t rangeStart() const { return rangeStart_; }

    // libcurl's CURLOPT_HEADERFUNCTION, with the parser as its data.
    static size_t callback(char* data, size_t size, size_t count, void* parser);

private:
    std::string* statusText_;
    int64_t rangeStart_ = -1;
};

} // namespace hm
