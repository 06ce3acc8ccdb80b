// The downloader thread's work once its handle is set up: the package list, then every
// package still to download, then READY for all of them.

#include "downloader/impl/CurlCheck.h"
#include "downloader/impl/DownloadFile.h"
#include "downloader/impl/Downloader.h"
#include "downloader/impl/FetchFailure.h"
#include "updater/impl/ApplyLock.h"
#include "updater/impl/Extraction.h"
#include "updater/impl/FileDigest.h"
#include "updater/impl/PackageDestination.h"
#include "updater/impl/QuotedPath.h"
#include "updater/impl/Updater.h"
#include "util/RegularFile.h"
#include "util/escapeControlChars.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/qt/ClientVersion.h"

#include <boost/algorithm/string/replace.hpp>

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <unistd.h>

namespace fs = std::filesystem;

namespace hm {

namespace {

// Percent-encodes one query value, so that a space or '&' in the machine's own text cannot end the
// parameter it belongs to: "a b&c" becomes "a%20b%26c".
std::string escaped(CURL* curl, const std::string& value)
{
    // For an empty value the length is 0, on which libcurl measures the text itself; data() ends
    // in a null byte, so the result is empty too. The buffer is libcurl's allocation and has to go
    // back through curl_free.
    std::unique_ptr<char, void (*)(void*)> e(curl_easy_escape(curl, value.data(), static_cast<int>(value.size())),
                                             curl_free);
    if (!e)
        throw std::bad_alloc();
    return e.get();
}

// What the status shows of a destination.
std::string displayPath(const std::string& path)
{
    // The server's text: it must not steer the terminal or the window.
    return util::escapeEveryControlChar(progressText(path));
}

// Download names are made here, but rows of older runs may carry anything.
bool isPlainFileName(const std::string& name)
{
    // Refusing a leading dot shuts out "." and ".." too, and the characters allowed below do not
    // include '/', so an accepted name joined to the download folder stays directly inside it.
    if (name.empty() || name[0] == '.' || name.size() > 200)
        return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'
              || c == '.'))
            return false;
    return true;
}

// At most 4 KiB of a refused reply, every control byte escaped, so that it cannot steer
// the terminal it is shown on.
std::string replyExcerpt(const fs::path& file)
{
    std::string head(4096, '\0');
    std::size_t got = 0;
    std::error_code error;
    // A file that does not open, or a read that fails, only makes the excerpt shorter or empty:
    // this runs while another error is being reported and must not replace it.
    if (const util::FileDescriptor fd = util::openRegularFile(file.string(), O_RDONLY, error)) {
        // One read may return less than was asked for, so the loop goes on until the buffer is
        // full, the file ends or an error comes.
        while (got < head.size()) {
            const ssize_t n = ::read(fd.get(), head.data() + got, head.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
    }
    // Cuts the zero bytes that were never filled; they would otherwise be shown as escapes.
    head.resize(got);
    return util::escapeEveryControlChar(head);
}

// "16 MiB", "2 GiB", else bytes.
std::string sizeText(uint64_t bytes)
{
    // Only whole multiples get a unit, so the text is never rounded: 2147483648 is "2 GiB",
    // 1610612736 is "1536 MiB" and 1500 stays "1500 bytes".
    if (bytes >= (uint64_t(1) << 30) && bytes % (uint64_t(1) << 30) == 0)
        return std::to_string(bytes >> 30) + " GiB";
    if (bytes >= (uint64_t(1) << 20) && bytes % (uint64_t(1) << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The host and port an address names: a row may be fetched from another server than the
// list's, and its failure names that one.
std::string serverOf(const std::string& url, const std::string& listServer)
{
    constexpr std::string_view scheme = "https://";
    if (url.rfind(scheme, 0) != 0)
        return listServer;
    const std::size_t end = url.find_first_of("/?#", scheme.size());
    const std::string host = url.substr(scheme.size(), end == std::string::npos ? end : end - scheme.size());
    return host.empty() ? listServer : util::escapeEveryControlChar(host);
}

[[noreturn]] void throwWriteError(const FetchFailure& f, const DownloadFile& file)
{
    // A full disk, an exhausted quota and a crossed file size limit share one sentence; other
    // errors are told in the system's words.
    if (file.error() == ENOSPC || file.error() == EDQUOT || file.error() == EFBIG)
        throw DownloaderException(fetchFailureText(f, "the disk is full (writing " + quotedPath(file.path()) + ")"));
    throw DownloaderException(fetchFailureText(
        f, quotedPath(file.path()) + " cannot be written (" + std::strerror(file.error()) + ")"));
}

} // namespace

// Free text about the machine is escaped; numbers go in as they are. clientBatch is the highest
// batch already recorded, as fetchList passes it.
std::string Downloader::listUrl(int64_t clientBatch) const
{
    const auto& m = facts_.machine;
    return "https://" + server_ + pathPrefix_ + "/" + clientVersion + "/available.php?attempt=0"
           + "&clientbatch=" + std::to_string(clientBatch) + "&clientarch=linux"
           + "&hwuuid=" + escaped(curl_, m.machineGuid) + "&numphyscpus=" + std::to_string(m.physicalCores)
           + "&numlogicalcpus=" + std::to_string(m.logicalProcessors) + "&cpufreq=" + std::to_string(m.cpuHz)
           + "&physmem=" + std::to_string(m.physicalMemory) + "&osversion=" + escaped(curl_, m.osVersion)
           + "&cpubrand=" + escaped(curl_, m.processorName) + "&psversions=" + escaped(curl_, facts_.hostVersions);
}

std::string Downloader::packageUrl(const std::string& rowUrl) const
{
    std::string url = boost::replace_all_copy(rowUrl, "{ORVANE}", server_ + pathPrefix_ + "/" + clientVersion);
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "attempt=0";
}

// The order matters: lock, records, list, leftovers of earlier runs, then the downloads. Rows are
// marked ready only after the last package has arrived, so a stop or an exception midway leaves
// the finished ones recorded as downloaded, and the next run checks and reuses them.
void Downloader::fetchPackages(const PathHelper& paths)
{
    fs::create_directories(PathHelper::toPath(paths.hmDocDir));
    // Two downloaders would fetch into the same files, and one beside an applier would
    // send back rows the applier is about to take.
    std::optional<ApplyLock> lock;
    try {
        // Constructed inside the try so that a held lock gets its own message, while the optional
        // outside keeps the lock until this method returns.
        lock.emplace(PathHelper::toPath(paths.packageDb));
    } catch (const ApplyLockHeld&) {
        throw DownloaderException("Another installer or update is already running for these folders (it holds "
                                  + quotedPath(PathHelper::toPath(paths.packageDb + L".lock"))
                                  + "); let it finish, then run this installer again.");
    }
    std::wstring setAside;
    auto db = PackageDb::openSettingAsideDamaged(paths.packageDb, setAside);
    if (!setAside.empty()) {
        const std::string text = "The package records " + quotedPath(PathHelper::toPath(paths.packageDb))
                                 + " were damaged: set aside as " + quotedPath(PathHelper::toPath(setAside))
                                 + "; starting with fresh records.";
        HM_LOG(UTIL_WARNING, text);
        if (verbosity_ > 0)
            std::cout << text << std::endl;
    }
    // Has to come before fetchList, which is the first to query and insert rows.
    db->upgradeSchema(PackageDb::latestSchemaVersion);
    fetchList(*db);
    throwIfStopped();

    const fs::path incoming = PathHelper::toPath(paths.incomingDir);
    // Downloads are written and removed by name: a linked folder on the way would lead
    // that into a folder of someone else's.
    try {
        openFolderBelow(PathHelper::toPath(paths.hmDocDir), incoming);
    } catch (const std::runtime_error& e) {
        throw DownloaderException("The download folder " + quotedPath(incoming) + " cannot be used: " + e.what()
                                  + ".");
    }

    // Rows an interrupted run left DOWNLOADED count only while their file is one the
    // applier trusts and still verifies.
    PackageDb::PackageList done;
    auto downloaded = db->packagesDownloaded();
    for (auto& row : *downloaded) {
        // Each check hashes a whole package: a stop is not kept waiting for all of them.
        throwIfStopped();
        const fs::path file = incoming / row.download_path;
        std::error_code ec;
        struct stat st {};
        // The tests stop at the first failure: the name is judged before the path is touched,
        // lstat looks at a link itself and not at its target, and the costly hash comes last. A
        // row without a SHA-1 passes on the file checks alone.
        bool good = isPlainFileName(row.download_path) && ::lstat(file.c_str(), &st) == 0
                    && !packageFileProblem(st) && (row.sha1.empty() || sameSha1(sha1OfFile(file), row.sha1));
        if (good) {
            done.push_back(row);
        } else {
            // A name that is not plain might lead out of the folder, so nothing is removed under
            // it; the row is sent back all the same.
            if (isPlainFileName(row.download_path))
                fs::remove(file, ec);
            db->markNone(row);
        }
    }

    // Queried after the loop above, so that rows it has just sent back can be fetched in this same
    // run.
    auto todo = db->packagesToDownload();
    if (verbosity_ > 0 && !todo->empty())
        std::cout << quotedPath(incoming) << ":" << std::endl;
    // The loop below sets no status when there are no rows. Reporting 1 of 1 keeps a zero total
    // away from whoever works out a share; markReady still runs for the rows reused from earlier
    // runs.
    if (todo->empty())
        setStatus(1, 1, "nothing to download");
    const int n = static_cast<int>(todo->size());
    for (int i = 0; i < n; ++i) {
        startNextOrStop();
        auto& row = (*todo)[static_cast<size_t>(i)];
        setStatus(n, i + 1, displayPath(row.client_path));
        fetchPackage(incoming, row);
        // Recorded one by one, after the file has its final name. If the run dies between the two,
        // the row still counts as not downloaded and fetchPackage replaces the file next time.
        db->markDownloaded(row);
        done.push_back(row);
    }
    // done holds the verified leftovers as well as the packages fetched now.
    db->markReady(done);
}

// Fetches the list into a temporary file, opens that as an untrusted database, checks its rows and
// stores the new ones. Each failure throws before insertBatch, so a bad list leaves the recorded
// rows as they were.
void Downloader::fetchList(PackageDb& db)
{
    if (verbosity_ > 0)
        std::cout << "Downloading list of available updates" << std::endl;
    const std::string url = listUrl(db.maxBatchId());
    auto reply = DownloadFile::createTemporary(PathHelper::toPath(PathHelper::getTempDir()));
    if (verbosity_ > 1)
        std::cout << url << std::endl;
    long code = 0;
    bool tooLarge = false;
    CURLcode rc = fetchWithRetry(url, reply, bounds_.listBytes, bounds_.listTime, code, tooLarge);
    // Looked at before the results, so that a transfer cut short by a stop is not reported as a
    // failed download.
    throwIfStopped();
    const FetchFailure f{"the package list", server_, caFile_};
    // A write error and a crossed size limit are causes known on this side, so they are reported
    // before checkFetch, which is handed just libcurl's code and the HTTP status.
    if (reply.error())
        throwWriteError(f, reply);
    if (tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw DownloaderException(fetchFailureText(f, "it is larger than " + sizeText(bounds_.listBytes)));
    checkFetch(rc, code, f);
    // Closing may still report a write that failed late, and it has to happen before the database
    // is opened from the same path.
    if (!reply.close())
        throwWriteError(f, reply);

    PackageDb::ListPtr rows;
    try {
        rows = PackageDb::openUntrusted(PathHelper::widen(reply.path().string()))->allPackages();
    } catch (const CryptDbException& e) {
        // The excerpt shows what arrived instead, an error page for instance; the exception below
        // carries only the sentence for the user.
        std::cerr << "\"available list\" db is not valid\n" << replyExcerpt(reply.path()) << std::endl;
        HM_LOG(UTIL_NOTICE, "available list: ", e.what());
        throw DownloaderException(fetchFailureText(
            f, "the server's answer is not a package list (is " + server_ + " the download server?)"));
    }
    // Every row must be sound before any is stored.  The state and the file name are this
    // machine's own business, whatever the server says.
    for (auto& row : *rows) {
        const std::string where = "row " + std::to_string(row.batch_id) + "/" + std::to_string(row.seq);
        // Throws, so the first unsound row refuses the whole list.
        auto refuse = [&](const std::string& why) {
            throw DownloaderException("The package list from " + server_ + " is refused: " + where + " " + why + ".");
        };
        if (!isSha1Hex(row.sha1))
            refuse("has no SHA-1");
        // Tests the address as it will be requested, with the placeholder replaced: a row reading
        // "{ORVANE}/a" expands to a bare server name and is refused.
        if (packageUrl(row.url).rfind("https://", 0) != 0)
            refuse("is not fetched over https");
        if (auto problem = destinationProblem(row.client_path))
            refuse("has a destination that " + *problem);
        row.ready = ST_NONE;
        row.download_path.clear();
    }
    // A server may send rows again, whatever clientbatch said; what is recorded stays
    // as it is.
    std::set<std::pair<int64_t, int64_t>> known;
    const auto recorded = db.allPackages();
    for (const auto& row : *recorded)
        known.emplace(row.batch_id, row.seq);
    PackageDb::PackageList fresh;
    // emplace returns false for a pair already in the set, which covers recorded rows and rows the
    // list itself repeats: with 5/1 recorded, a list of 5/1, 5/2, 5/2 leaves one 5/2.
    for (const auto& row : *rows)
        if (known.emplace(row.batch_id, row.seq).second)
            fresh.push_back(row);
    if (fresh.size() != rows->size()) {
        HM_LOG(UTIL_NOTICE, "skipped ", rows->size() - fresh.size(), " rows of the package list already recorded");
        if (verbosity_ > 0)
            std::cout << "Skipped " << rows->size() - fresh.size() << " updates already recorded" << std::endl;
    }
    db.insertBatch(fresh, true);
    if (verbosity_ > 0)
        std::cout << "Got list of " << fresh.size() << " updates" << std::endl;
}

// Downloads one row under a ".part" name and gives it the final name as the last step, so a
// transfer that fails on the way leaves nothing under the name the row records.
void Downloader::fetchPackage(const fs::path& incoming, PackageDb::PackageInfo& row)
{
    const std::string url = packageUrl(row.url);
    const FetchFailure f{displayPath(row.client_path), serverOf(url, server_), caFile_};
    // Rows may come from the records of an earlier run, not from the list just checked, so address
    // and file name are tested again here.
    if (url.rfind("https://", 0) != 0)
        throw DownloaderException(fetchFailureText(f, "it is not fetched over https"));
    if (!isPlainFileName(row.download_path))
        throw DownloaderException(fetchFailureText(f, "its download name " + quotedText(row.download_path)
                                                          + " is not a file name"));
    if (verbosity_ > 0)
        std::cout << "  " << row.download_path << ": " << util::escapeEveryControlChar(url) << std::endl;

    const fs::path final = incoming / row.download_path;
    std::error_code ec;
    // The row is still to be downloaded, so a file already under its name is a stale one. A
    // missing file is the usual case and no error.
    fs::remove(final, ec);
    auto part = DownloadFile::create(incoming / (row.download_path + ".part"));
    if (verbosity_ > 1)
        std::cout << util::escapeEveryControlChar(url) << std::endl;
    long code = 0;
    bool tooLarge = false;
    CURLcode rc = fetchWithRetry(url, part, bounds_.packageBytes, bounds_.packageTime, code, tooLarge);
    throwIfStopped();
    if (part.error())
        throwWriteError(f, part);
    if (tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw DownloaderException(fetchFailureText(f, "it is larger than " + sizeText(bounds_.packageBytes)));
    checkFetch(rc, code, f);
    // An empty body is announced but does not end the download here; the SHA-1 comparison below
    // decides, for rows that have one.
    if (part.size() < 1) {
        HM_LOG(UTIL_EMERGENCY, "zero bytes via ", url);
        std::cout << std::string(48, '*') << "\n*** DID YOU REALLY MEAN TO DOWNLOAD 0 BYTES?\n*** " << util::escapeEveryControlChar(url) << "\n"
                  << std::string(48, '*') << std::endl;
    }
    if (!part.close())
        throwWriteError(f, part);
    // Hashes the closed file as it lies on disk. fetchList refuses rows without a SHA-1, so an
    // empty one can only come from older records and skips the comparison.
    if (!row.sha1.empty() && !sameSha1(sha1OfFile(part.path()), row.sha1))
        throw DownloaderException(fetchFailureText(
            f, "the file that arrived is not the one the package list names (its SHA-1 differs); run the installer"
               " again, and if it fails again the server's copy is damaged"));
    part.keep(final);
}

} // namespace hm
