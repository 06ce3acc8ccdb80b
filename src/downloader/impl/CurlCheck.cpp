/*
 * Turns a libcurl result into a plain return or a typed exception, after logging it, so that a
 * caller can wrap each libcurl call in one line.
 */
#include "downloader/impl/CurlCheck.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm {

void curlCheck(CURLcode code, const std::string& where, const std::string& server)
{
    // Stands before the switch, so successful calls are logged as well.
    HM_LOG(UTIL_INFO, "curlCheck ", static_cast<int>(code), ": ", where);
    switch (code) {
    case CURLE_OK: return;
    case CURLE_OPERATION_TIMEDOUT: throw DownloaderTimeout("Connection timeout! Retry?");
    // Neither is a timeout: a name not found, a connection refused or unreachable.
    case CURLE_COULDNT_RESOLVE_HOST:
        throw DownloaderException("The name of " + server
                                  + " could not be looked up.  Check your network connection and try again.");
    case CURLE_COULDNT_CONNECT:
        throw DownloaderException("Could not connect to " + server + ".  Check your network connection and try again.");
    // Shows where and leaves server out: code 35 at Downloader:405 reads "Error 35
    // Downloader:405".
    default: throw DownloaderException("Error " + std::to_string(static_cast<int>(code)) + " " + where);
    }
}

} // namespace hm
