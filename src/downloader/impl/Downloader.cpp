/*
 * Runs HTTPS transfers on a thread of its own and hands their outcome to the owner. spawn starts
 * threadMain, run configures one curl handle and passes on to fetchPackages, and an exception that
 * ends the work is stored for wait to rethrow. fetchWithRetry drives each transfer: libcurl calls
 * writeBody, which judges the answer through a Target and fills the DownloadFile, and checkFetch
 * turns a bad result into an exception. The handle and parser pointers are valid only while run is
 * active. stop_ is polled by onProgress and wakes the waits on stopSignal_.
 */
#include "downloader/impl/Downloader.h"

#include "downloader/impl/CurlCheck.h"
#include "downloader/impl/DebugTracing.h"
#include "downloader/impl/DownloadFile.h"
#include "downloader/impl/FetchFailure.h"
#include "downloader/impl/ResponseHeaderParser.h"
#include "updater/impl/PhotoshopVersions.h"
#include "updater/impl/QuotedPath.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/qt/ClientVersion.h"

#include <boost/regex.hpp>

#include <iostream>
#include <memory>

namespace hm {

namespace {

Downloader::ClientFacts gatherFacts()
{
    Downloader::ClientFacts facts;
    try {
        facts.hostVersions = PhotoshopVersions(true).toString();
    } catch (const std::exception& e) {
        // Not fatal: hostVersions stays empty and the downloader is still constructed.
        HM_LOG(UTIL_WARNING, "Downloader: no host installations: ", e.what());
    }
    return facts;
}

// Every "attempt=N" becomes "attempt=N+1", so that the server can tell retries apart.
std::string nextAttempt(const std::string& url)
{
    // The \< demands the start of a word, so "attempt=1" becomes "attempt=2" while "myattempt=1"
    // stays. Nine digits at most keep stol within the range of long.
    static const boost::regex attempt(R"(\<(attempt=)(\d{1,9}))", boost::regex::perl);
    return boost::regex_replace(url, attempt, [](const boost::smatch& m) {
        return m[1].str() + std::to_string(std::stol(m[2].str()) + 1);
    });
}

} // namespace

// The body's destination during one fetch.
struct Downloader::Target {
    // The first three members are filled in this order by fetchWithRetry's braces. decided,
    // discard and resumed are reset for each attempt; noRanges and tooLarge, once set, last for
    // the rest of the fetch.
    Downloader& self;
    DownloadFile& file;
    uint64_t limit;
    uint64_t resumeFrom = 0;  // the range asked for in this attempt, 0: none
    bool decided = false;     // the answer's status has been looked at
    bool discard = false;     // an answer that is not the file: its body is dropped
    bool resumed = false;     // the body continues the earlier bytes (206)
    bool noRanges = false;    // the server answered a range wrongly: ask for none again
    bool tooLarge = false;
};

Downloader::Downloader(std::string server, std::string pathPrefix, std::string caFile)
    : Downloader(std::move(server), std::move(pathPrefix), std::move(caFile), gatherFacts())
{
}

Downloader::Downloader(std::string server, std::string pathPrefix, std::string caFile, ClientFacts facts)
    : server_(std::move(server)), pathPrefix_(std::move(pathPrefix)), caFile_(std::move(caFile)),
      facts_(std::move(facts))
{
    curl_global_init(CURL_GLOBAL_ALL);
}

Downloader::~Downloader()
{
    // stop comes first, or the join would wait for the whole run; it also releases a thread
    // waiting in hold. libcurl is cleaned up only after the join, because the thread uses it until
    // its end.
    stop();
    if (thread_.joinable())
        thread_.join();
    curl_global_cleanup();
}

void Downloader::spawn(const PathHelper& paths)
{
    // Assigning to a std::thread that is still joinable would terminate the program.
    HM_ASSERT(!thread_.joinable());
    HM_LOG(UTIL_NOTICE, "Spawn downloader thread");
    thread_ = std::thread([this, &paths] { threadMain(paths); });
}

bool Downloader::finished() const { return ended_; }

ProgressStatus Downloader::status() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

void Downloader::setStatus(int total, int current, const std::string& text)
{
    std::lock_guard lock(mutex_);
    status_ = {total, current, text};
}

void Downloader::wait()
{
    // After the join error_ can no longer change. It is not cleared, so a second wait skips the
    // join and throws the same error again.
    if (thread_.joinable())
        thread_.join();
    std::exception_ptr error;
    {
        std::lock_guard lock(mutex_);
        error = error_;
    }
    if (error) {
        HM_LOG(UTIL_NOTICE, "Downloader::wait throwing exception");
        std::cout << "Downloader::wait: throwing exception" << std::endl;
        std::rethrow_exception(error);
    }
}

void Downloader::threadMain(const PathHelper& paths)
{
    HM_LOG(UTIL_NOTICE, "Run downloader thread");
    // An exception leaving a thread's function would terminate the process, so both handlers store
    // it for wait instead.
    try {
        run(paths);
    } catch (const std::exception& e) {
        if (verbosity_ > 0) {
            HM_LOG(UTIL_NOTICE, "Downloader caught: ", e.what());
            std::cout << "Downloader caught: " << e.what() << std::endl;
        }
        std::lock_guard lock(mutex_);
        error_ = std::current_exception();
    } catch (...) {
        if (verbosity_ > 0) {
            HM_LOG(UTIL_NOTICE, "Downloader caught: unknown exception");
            std::cout << "Downloader caught: unknown exception" << std::endl;
        }
        std::lock_guard lock(mutex_);
        error_ = std::current_exception();
    }
    HM_LOG(UTIL_NOTICE, "Downloader thread ending");
    if (verbosity_ > 0)
        std::cout << "Downloader thread ending" << std::endl;
    // Set last, after error_ is stored and run's locals are gone: an owner who sees finished()
    // return true then gets the final error from wait.
    ended_ = true;
}

void Downloader::run(const PathHelper& paths)
{
    // installer.server is a host and maybe a port, the prefix a plain path: neither may
    // change the scheme, the host or the query of the URLs made from them.
    static const boost::regex host(R"(^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]{1,5})?$)");
    // Matches nothing at all or parts that each begin with a slash: "/a/b" passes, "a/b" and
    // "/a?x=1" do not. The host pattern likewise takes "host:443" but not "user@host".
    static const boost::regex prefix(R"(^(/[A-Za-z0-9._~%-]*)*$)");
    if (!boost::regex_match(server_, host))
        throw DownloaderException("The download server " + quotedText(server_)
                                  + " (installer.server in installer.ini) is not a host name with an optional port.");
    if (!boost::regex_match(pathPrefix_, prefix))
        throw DownloaderException("The path " + quotedText(pathPrefix_) + " on the download server " + quotedText(server_)
                                  + " (installer.pathprefix in installer.ini) is not a plain path.");

    // Declared first so that it is destroyed last: release clears curl_ and headers_, then the
    // parser and the tracing go, then the handle they were attached to. This order also holds when
    // an exception leaves run.
    std::unique_ptr<CURL, void (*)(CURL*)> handle(curl_easy_init(), curl_easy_cleanup);
    CURL* curl_handle = handle.get();
    HM_ASSERT(curl_handle);
    curl_ = curl_handle;
    std::unique_ptr<DebugTracing> tracing;
    if (verbosity_ > 2)
        tracing = std::make_unique<DebugTracing>(curl_handle);
    ResponseHeaderParser parser(&httpStatusText_);
    headers_ = &parser;
    struct Release {
        Downloader& d;
        ~Release() { d.curl_ = nullptr, d.headers_ = nullptr; }
    } release{*this};

    // curl_easy_setopt is variadic and reads each value as the type its option expects, hence the
    // L suffixes and casts in the calls below.
    auto set = [&](CURLoption option, auto value, const char* tag) {
        curlCheck(curl_easy_setopt(curl_handle, option, value), tag, server_);
    };
    set(CURLOPT_HEADERFUNCTION, &ResponseHeaderParser::callback, "Downloader:219");
    set(CURLOPT_HEADERDATA, static_cast<void*>(&parser), "Downloader:221");
    set(CURLOPT_NOSIGNAL, 1L, "Downloader:402");
    const std::string agent = std::string("hm-downloader-") + "linux" + "/" + clientVersion;
    set(CURLOPT_USERAGENT, agent.c_str(), "Downloader:405");
    set(CURLOPT_CONNECTTIMEOUT, 20L, "Downloader:408");
    set(CURLOPT_SSL_VERIFYPEER, 1L, "Downloader:419");
    set(CURLOPT_SSL_VERIFYHOST, 2L, "Downloader:421");
    if (!caFile_.empty()) {
        // Only this file's authorities, not the system's as well.
        set(CURLOPT_CAINFO, caFile_.c_str(), "Downloader:cainfo");
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr), "Downloader:capath");
    }
    set(CURLOPT_COOKIEFILE, "", "Downloader:424");
    set(CURLOPT_PROTOCOLS_STR, "https", "Downloader:protocols");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https", "Downloader:redir-protocols");
    set(CURLOPT_FOLLOWLOCATION, 0L, "Downloader:follow");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1), "Downloader:http");
    // A crawling transfer fails; a slow but steady one may take as long as it needs.
    set(CURLOPT_LOW_SPEED_LIMIT, 1024L, "Downloader:low-speed");
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(lowSpeedSeconds), "Downloader:low-speed-time");
    set(CURLOPT_WRITEFUNCTION, &Downloader::writeBody, "Downloader:write");
    set(CURLOPT_XFERINFOFUNCTION, &Downloader::onProgress, "Downloader:257");
    set(CURLOPT_NOPROGRESS, 0L, "Downloader:259");
    set(CURLOPT_XFERINFODATA, static_cast<void*>(this), "Downloader:261");
    set(CURLOPT_BUFFERSIZE, 256L * 1024, "Downloader:buffer");
    set(CURLOPT_ERRORBUFFER, curlError_, "Downloader:errors");

    // The options above stay on the handle for every fetch. The write callback's Target, the URL,
    // the range and the limits are still unset here; fetchWithRetry sets them before each use.
    fetchPackages(paths);
}

int Downloader::onProgress(void* self, int64_t expected, int64_t received, int64_t, int64_t)
{
    HM_LOG(UTIL_DEBUG, "dl progress ", expected, " ", received);
    // A nonzero result makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return static_cast<Downloader*>(self)->stop_ ? 1 : 0;
}

size_t Downloader::writeBody(char* data, size_t size, size_t count, void* userdata)
{
    // Any return value other than n makes libcurl fail the transfer with a write error. The status
    // is examined once, at the first piece of body, when the headers have already arrived.
    auto& t = *static_cast<Target*>(userdata);
    const size_t n = size * count;
    if (!t.decided) {
        t.decided = true;
        long code = 0;
        curl_easy_getinfo(t.self.curl_, CURLINFO_RESPONSE_CODE, &code);
        if (t.resumeFrom > 0 && code == 206) {
            // Bytes from another offset would corrupt the file: with 5000 bytes held, a 206
            // starting at 4096 is refused. noRanges then makes the next attempt empty the file and
            // ask for all of it.
            if (t.self.headers_->rangeStart() != static_cast<int64_t>(t.resumeFrom)) {
                t.noRanges = true;
                return 0;
            }
            t.resumed = true;
        } else if (code == 200) {
            // A 200 carries the whole file from byte zero, even if a range was asked for, so the
            // earlier bytes must go first.
            if (t.file.size() > 0 && !t.file.truncate())
                return 0;
        } else {
            // The body of a 503, say, is swallowed rather than refused: the transfer completes,
            // its status can be read, and the partial file stays fit for resuming.
            t.discard = true;
        }
    }
    if (t.discard)
        return n;
    // size() includes the bytes of earlier attempts, so the limit covers the whole file and not
    // just this answer. Exactly limit bytes are still accepted.
    if (t.file.size() + n > t.limit) {
        t.tooLarge = true;
        return 0;
    }
    return t.file.write(data, n) ? n : 0;
}

bool Downloader::pause()
{
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value, true when stopped, hence the negation. The predicate
    // also keeps a wake-up from hold from cutting the pause short.
    return !stopSignal_.wait_for(lock, retryPause_, [this] { return stop_.load(); });
}

void Downloader::hold(bool held)
{
    {
        std::lock_guard lock(mutex_);
        held_ = held;
    }
    stopSignal_.notify_all();
}

void Downloader::stop()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex although it is atomic: otherwise it could change between a waiter's
        // check and its sleep, and the notification would be lost.
        stop_ = true;
    }
    stopSignal_.notify_all();
}

void Downloader::startNextOrStop()
{
    {
        std::unique_lock lock(mutex_);
        // A stop ends the wait even while held; throwIfStopped then tells the two ways out apart.
        stopSignal_.wait(lock, [this] { return !held_ || stop_; });
    }
    throwIfStopped();
}

void Downloader::throwIfStopped() const
{
    if (stop_)
        throw DownloaderException("download cancelled");
}

CURLcode Downloader::fetchWithRetry(std::string url, DownloadFile& file, uint64_t limit, std::chrono::milliseconds time,
                                    long& httpCode, bool& tooLarge)
{
    HM_LOG(UTIL_NOTICE, "curlFetchWithRetry ", url, " (timeout ", time.count() / 1000.0, ")");
    // This lives on the stack, so the pointer given to libcurl below is good for this call only
    // and is set anew by each fetch.
    Target t{*this, file, limit};
    curlCheck(curl_easy_setopt(curl_, CURLOPT_WRITEDATA, static_cast<void*>(&t)), "Downloader:490", server_);
    curlCheck(curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit)), "Downloader:max",
              server_);
    // Doubled after each failed attempt: 10, 20, then 40 seconds to connect. It replaces the
    // general connect timeout set in run.
    long connectMs = 10000;
    CURLcode rc = CURLE_OK;
    httpCode = 0;
    for (int i = 0; i < attempts && !stop_; ++i) {
        url = nextAttempt(url);
        if (verbosity_ > 2)
            writeLine(std::cout, "fetch " + quotedText(url));
        // Never append to a failed attempt's bytes unless the server says they continue.
        t.resumeFrom = t.noRanges ? 0 : file.size();
        if (t.resumeFrom == 0 && file.size() > 0 && !file.truncate())
            break;
        t.decided = t.discard = t.resumed = false;
        // With 5000 bytes on disk this is "5000-", everything from the first missing byte, as
        // offsets count from zero.
        const std::string range = std::to_string(t.resumeFrom) + "-";
        curlCheck(curl_easy_setopt(curl_, CURLOPT_URL, url.c_str()), "Downloader:140", server_);
        curlCheck(curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, connectMs), "Downloader:144", server_);
        curlCheck(curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(time.count())), "Downloader:timeout",
                  server_);
        // The null matters: the handle is reused, and an earlier attempt's range would otherwise
        // still apply.
        curlCheck(curl_easy_setopt(curl_, CURLOPT_RANGE, t.resumeFrom ? range.c_str() : nullptr), "Downloader:147",
                  server_);
        // checkFetch quotes this buffer, so words from an earlier failure must not remain in it.
        curlError_[0] = '\0';
        rc = curl_easy_perform(curl_);
        // CURLE_OK only means that an answer arrived completely; a 404 or 503 comes this way too.
        if (rc == CURLE_OK) {
            curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &httpCode);
            // Callers can then test for 200 alone. A 206 that writeBody did not accept as a
            // continuation keeps its number and fails in checkFetch.
            if (httpCode == 206 && t.resumed)
                httpCode = 200;
            else if (httpCode == 200 && !t.decided && file.size() > 0 && !file.truncate())
                break;  // an empty answer to a range request: the file is empty
            // A server busy or failing for the moment may answer the next attempt; a 404
            // or a redirection would answer it the same.
            if (isTransientStatus(httpCode) && i + 1 < attempts) {
                HM_LOG(UTIL_INFO, "retry ", url, " (status ", httpCode, ")");
                if (verbosity_ > 2)
                    std::cout << "fetch answered with status " << httpCode << std::endl;
                if (!pause())
                    break;
                connectMs *= 2;
                continue;
            }
            // Reached by any answer that is not asked for again, including a 503 on the last
            // attempt, so the caller must still look at httpCode.
            HM_LOG(UTIL_INFO, "downloaded ", url);
            if (verbosity_ > 2)
                std::cout << "fetch succeeded: result 0" << std::endl;
            tooLarge = false;
            return rc;
        }
        // libcurl can refuse an announced length before writeBody sees a byte; both cases end in
        // the same flag.
        if (rc == CURLE_FILESIZE_EXCEEDED)
            t.tooLarge = true;
        // A local failure, a stop or a refused certificate is not the network's: trying
        // again would not help.
        if (file.error() || t.tooLarge || stop_ || isPermanentFailure(rc))
            break;
        HM_LOG(UTIL_INFO, "retry ", url);
        if (!pause())
            break;
        connectMs *= 2;
    }
    tooLarge = t.tooLarge;
    // A stop before the first attempt, or in the pause after a 503, leaves rc at CURLE_OK; without
    // this it would pass for a completed transfer.
    if (rc == CURLE_OK && stop_)
        rc = CURLE_ABORTED_BY_CALLBACK;
    if (verbosity_ > 2)
        std::cout << "fetch failed: result " << static_cast<int>(rc) << std::endl;
    return rc;
}

void Downloader::checkFetch(CURLcode rc, long httpCode, const FetchFailure& f)
{
    const std::string& file = f.file;
    // libcurl's result is judged before the status because httpCode may be old: a 503 followed by
    // a timeout still leaves 503 in it.
    switch (rc) {
    case CURLE_OK:
        break;
    case CURLE_OPERATION_TIMEDOUT: {
        HM_LOG(UTIL_INFO, "curlCheck ", static_cast<int>(rc), ": fetching ", file);
        // A connect time of zero means that no connection was ever made, which selects the wording
        // of the timeout.
        curl_off_t connected = 0;
        curl_easy_getinfo(curl_, CURLINFO_CONNECT_TIME_T, &connected);
        throw DownloaderTimeout(timeoutText(f, connected == 0));
    }
    default: {
        HM_LOG(UTIL_INFO, "curlCheck ", static_cast<int>(rc), ": fetching ", file);
        long osErrno = 0;
        curl_easy_getinfo(curl_, CURLINFO_OS_ERRNO, &osErrno);
        throw DownloaderException(transferFailureText(f, rc, curlError_, osErrno));
    }
    }
    if (httpCode != 200) {
        setStatus(1, 1, httpStatusText_);
        throw DownloaderException(httpFailureText(f, httpCode, httpStatusText_));
    }
}

} // namespace hm
