/*
 * Prints libcurl's trace of one handle to stdout while a DebugTracing object lives. The
 * constructor hooks debugTrace into the handle; libcurl then calls it with each piece, and
 * traceText turns that into tagged text, or into nothing for body and TLS data. The handle must
 * outlive the object, whose destructor still uses it.
 */
#include "downloader/impl/DebugTracing.h"

#include "downloader/impl/CurlCheck.h"

#include <boost/algorithm/string/predicate.hpp>

#include <cstdio>
#include <string_view>

namespace hm {

namespace {

// Header lines, each with its line end; a cookie header keeps only its name.
std::string withoutCookies(std::string_view data)
{
    std::string out;
    while (!data.empty()) {
        size_t end = data.find('\n');
        // Takes the line end along, or the whole rest when there is none. The line is thus never
        // empty and the loop always moves on.
        std::string_view line = data.substr(0, end == std::string_view::npos ? data.size() : end + 1);
        data.remove_prefix(line.size());
        if (boost::istarts_with(line, "set-cookie:"))
            out += "Set-Cookie: (withheld)\r\n";
        else if (boost::istarts_with(line, "cookie:"))
            out += "Cookie: (withheld)\r\n";
        else
            out += line;
    }
    return out;
}

int debugTrace(CURL*, curl_infotype type, char* data, size_t size, void*)
{
    std::string text = DebugTracing::traceText(type, data, size);
    if (!text.empty()) {
        // Written by length, since the text may hold zero bytes.
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    // libcurl requires 0 from this callback.
    return 0;
}

} // namespace

std::string DebugTracing::traceText(curl_infotype type, const char* data, size_t size)
{
    // libcurl's data is not zero-terminated, so the size has to go with it.
    std::string_view piece(data, size);
    switch (type) {
    case CURLINFO_TEXT:
        // libcurl notes the cookies it adds or sends with their values.
        if (boost::icontains(piece, "cookie"))
            return "D: (a note on cookies, withheld)\n";
        return "D: " + std::string(piece);
    case CURLINFO_HEADER_IN: return "H-IN: " + withoutCookies(piece);
    case CURLINFO_HEADER_OUT: return "H-OUT: " + withoutCookies(piece);
    case CURLINFO_DATA_IN:
    case CURLINFO_DATA_OUT:
    case CURLINFO_SSL_DATA_IN:
    case CURLINFO_SSL_DATA_OUT: return {};
    default: return "weird curl_infotype\n";
    }
}

DebugTracing::DebugTracing(CURL* handle) : handle_(handle)
{
    curlCheck(curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, debugTrace), "Downloader:170");
    curlCheck(curl_easy_setopt(handle, CURLOPT_DEBUGDATA, nullptr), "Downloader:172");
    // Comes last: if an earlier call throws, the destructor does not run, and tracing has not been
    // switched on.
    curlCheck(curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L), "Downloader:174");
}

DebugTracing::~DebugTracing()
{
    // Results are ignored, as a destructor must not throw. Tracing goes off before the callback,
    // without which libcurl would trace to stderr.
    curl_easy_setopt(handle_, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle_, CURLOPT_DEBUGFUNCTION, nullptr);
}

} // namespace hm
