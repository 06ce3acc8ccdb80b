#pragma once
// libcurl's trace of one handle on standard output, switched on while a DebugTracing
// exists (verbosity 3 and above): "D: " informational text, "H-IN: " and "H-OUT: "
// header data; bodies and TLS data are left out.  Cookie values never appear: cookie
// header lines are cut after their name, and libcurl's own notes on cookies are
// withheld.  Downloader thread only.

#include <curl/curl.h>

#include <string>

namespace hm {

class DebugTracing {
public:
    explicit DebugTracing(CURL* handle);
    ~DebugTracing();
    DebugTracing(const DebugTracing&) = delete;
    DebugTracing& operator=(const DebugTracing&) = delete;

    // What debugTrace prints for one piece of trace data (without the cookie values).
    static std::string traceText(curl_infotype type, const char* data, size_t size);

private:
    CURL* handle_;
};

} // namespace hm
