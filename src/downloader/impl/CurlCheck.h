#pragma once
// The mapping of libcurl results to the downloader's errors.  Any thread.

#include "downloader/impl/DownloaderException.h"

#include <curl/curl.h>

#include <string>

namespace hm {

// Returns for CURLE_OK; otherwise throws: 28 DownloaderTimeout "Connection timeout!
// Retry?", 6 and 7 DownloaderException naming server (a name not looked up, no
// connection made), anything else "Error " code " " where.  `where` names the call
// ("Downloader:405").  A fetch's failures are put in words by FetchFailure.h instead,
// naming what was fetched.
void curlCheck(CURLcode code, const std::string& where, const std::string& server = {});

} // namespace hm
