#pragma once
// The sentences a user reads when a download fails: what was fetched, from which server,
// and what went wrong, never a bare number or a server's own words alone.  Pure
// functions, any thread.

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace hm {

// A fetch as the messages name it.
struct FetchFailure {
    std::string file;    // "the package list", or a package's display path
    std::string server;  // host[:port]
    std::string caFile;  // the trusted authorities given, empty: the system's
};

// "The download of <file> from <server> failed: <why>."
std::string fetchFailureText(const FetchFailure& f, const std::string& why);

// "Connection timeout! Retry? The download of <file> from <server> failed: it did not
// finish in time.", or, when no connection was made in time (connecting), "...: timeout
// connecting to the server."
std::string timeoutText(const FetchFailure& f, bool connecting = false);

// "The download of <file> from <server> failed: the server answered with status <code>
// ("<reason>")."  The reason is the server's text: it is quoted, cut to 100 bytes and
// its control bytes escaped.  A 3xx says it is a redirection that is not followed.
std::string httpFailureText(const FetchFailure& f, long status, const std::string& reason);

// The same sentence for a transfer that libcurl ended with code; detail is libcurl's
// error buffer (may be empty), quoted as the server's words are; osErrno the system's
// reason of a failed connection (CURLINFO_OS_ERRNO), 0 when none: a refused connection
// is called so.
std::string transferFailureText(const FetchFailure& f, CURLcode code, const std::string& detail, long osErrno = 0);

// Codes that no further attempt can mend: the server's certificate, the local
// certificate file, a body beyond its limit, a URL libcurl refuses.
bool isPermanentFailure(CURLcode code);

// HTTP statuses of a server that may answer the next attempt: any 5xx, 408 (request
// timeout) and 429 (too many requests).
bool isTransientStatus(long status);

} // namespace hm
