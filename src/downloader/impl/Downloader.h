#pragma once
// The installer's network client.  On a thread of its own it asks the download server for
// the packages beyond the newest batch in package.db, merges that list into the database
// and downloads every package still NONE into the download folder, verified by its SHA-1,
// then marks the run's packages READY for the applier.
//
// Only https is spoken: the server's certificate chain and host name are verified (against
// the CA file given, else the system's store), no redirect is followed, HTTP/1.1 only.
// The server's answer is untrusted: a list over 16 MiB, one that is not a plain package
// database, or one with a row without a 40-digit SHA-1, with a URL that is not https or
// with a destination outside the product folders is refused before anything is stored.
// Each download is written as "<name>.part" and renamed to its name once its digest
// matches; a failed or cancelled one leaves no file of either name and its row NONE.
// Rows left DOWNLOADED by an earlier run are verified again, then kept or downloaded anew.
//
// Threads: construction, setVerbosity, spawn, status, finished, wait and destruction on
// the owner's (GUI) thread, hold and stop on any; everything else on the downloader
// thread.  status and the stored error are guarded by one mutex.  Destroying a running
// downloader stops the transfer at its next progress call (or its retry pause) and joins
// the thread.
//
// Diagnostics go to standard output under the verbosity (0 silent, 1 normal, 2 verbose,
// 3 also libcurl's trace); session cookie values are never written anywhere.

#include "downloader/impl/FetchFailure.h"
#include "updater/impl/PackageDb.h"
#include "updater/impl/ProgressStatus.h"
#include "util/MachineInfo.h"
#include "util/PathHelper.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace hm {

class DownloadFile;
class ResponseHeaderParser;

class Downloader {
public:
    // What the package-list request tells the server about this machine.
    struct ClientFacts {
        util::MachineInfo machine;
        std::string hostVersions;  // PhotoshopVersions::toString, Lightroom included
    };

    // server is host[:port] (installer.server), pathPrefix empty or "/..."
    // (installer.pathprefix), caFile the trusted certificate authorities (installer.cafile;
    // empty: the system's store).  Gathers the machine facts and the host installations.
    Downloader(std::string server, std::string pathPrefix, std::string caFile = {});
    // The same with the facts given (tests).
    Downloader(std::string server, std::string pathPrefix, std::string caFile, ClientFacts facts);
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Before spawn.
    void setVerbosity(int verbosity) { verbosity_ = verbosity; }
    // The pause after a failed attempt (2.5 s); before spawn.
    void setRetryPause(std::chrono::milliseconds pause) { retryPause_ = pause; }

    // Starts the thread; paths must stay alive until wait() returns.
    void spawn(const PathHelper& paths);

    // True once the thread has ended (with or without an error).
    bool finished() const;
    ProgressStatus status() const;
    // Joins the thread, then raises the error that ended it, if any (its what() intact).
    void wait();
    // The user's cancel question is open: while held no further package download starts
    // (the one under way goes on); any thread.
    void hold(bool held);
    // Ends the run at the transfer's next progress call (or its retry pause) without
    // waiting for it: finished() tells when it has; any thread.
    void stop();

    // Every transfer ends, whatever the server sends: an attempt fails below 1 KiB/s for
    // lowSpeedSeconds, after its time and beyond its bytes.  The times allow a large
    // package on a slow line; the sizes lie far above any real list or package.
    struct Bounds {
        uint64_t listBytes = uint64_t(16) << 20;
        uint64_t packageBytes = uint64_t(2) << 30;
        std::chrono::milliseconds listTime = std::chrono::minutes(5);      // each attempt
        std::chrono::milliseconds packageTime = std::chrono::minutes(120);  // each attempt
    };
    // Before spawn.
    void setBounds(const Bounds& bounds) { bounds_ = bounds; }

    static constexpr int attempts = 3;
    static constexpr int lowSpeedSeconds = 20;

private:
    struct Target;
    friend struct Target;

    void threadMain(const PathHelper& paths);
    void run(const PathHelper& paths);
    void fetchPackages(const PathHelper& paths);
    void fetchList(PackageDb& db);
    void fetchPackage(const std::filesystem::path& incoming, PackageDb::PackageInfo& row);
    std::string listUrl(int64_t clientBatch) const;
    std::string packageUrl(const std::string& rowUrl) const;
    void setStatus(int total, int current, const std::string& text);

    // One GET with up to `attempts` tries into file, each of at most `time`: a retry after
    // a partial body asks for the rest and appends only to a 206 that starts there, else
    // starts the file over.  Returns libcurl's last result; httpCode is the answer's
    // status, 200 also for an accepted 206.  A body over limit bytes fails the fetch at
    // once (tooLarge).  A failure no attempt can mend (an untrusted certificate) is not
    // tried again, nor is an answer other than a transient one (isTransientStatus: a 503
    // is asked again, a 404 is not).
    CURLcode fetchWithRetry(std::string url, DownloadFile& file, uint64_t limit, std::chrono::milliseconds time,
                            long& httpCode, bool& tooLarge);
    // Throws the failure of a fetch of file (named as the messages name it): libcurl's
    // result, then an HTTP status other than 200.
    void checkFetch(CURLcode rc, long httpCode, const FetchFailure& f);
    // Sleeps the retry pause unless a stop comes first; false when stopped.
    bool pause();
    void throwIfStopped() const;
    // Waits while held, then throws when stopped.
    void startNextOrStop();

    static size_t writeBody(char* data, size_t size, size_t count, void* target);
    static int onProgress(void* self, int64_t, int64_t, int64_t, int64_t);

    std::string server_;
    std::string pathPrefix_;
    std::string caFile_;
    ClientFacts facts_;
    int verbosity_ = 1;
    std::chrono::milliseconds retryPause_{2500};
    Bounds bounds_;

    CURL* curl_ = nullptr;  // the easy handle, downloader thread only
    ResponseHeaderParser* headers_ = nullptr;
    std::string httpStatusText_;
    char curlError_[CURL_ERROR_SIZE] = {};  // libcurl's words on the last failure

    mutable std::mutex mutex_;
    ProgressStatus status_;
    std::exception_ptr error_;
    std::condition_variable stopSignal_;
    std::atomic<bool> stop_{false};
    bool held_ = false;  // under mutex_
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

} // namespace hm
