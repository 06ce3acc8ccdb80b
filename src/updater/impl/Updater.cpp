#include "updater/impl/Updater.h"

#include "updater/impl/ApplyLock.h"
#include "updater/impl/FileDigest.h"
#include "updater/impl/HostIntegration.h"
#include "updater/impl/PackageDb.h"
#include "updater/impl/PackageDestination.h"
#include "updater/impl/QuotedPath.h"
#include "util/Assert.h"
#include "util/escapeControlChars.h"
#include "util/log/Severities.h"
#include "util/RegularFile.h"
#include "util/UserFolder.h"
#include "util/prefs/PrefsFile.h"

#include <boost/property_tree/ptree.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <iostream>
#include <map>
#include <new>
#include <sstream>
#include <system_error>
#include <vector>

namespace hm {

namespace fs = std::filesystem;

namespace {

// Closed on every path.
struct OpenFile {
    int fd = -1;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A READY row's download is gone or no longer the one checked (a cleaned download
// folder, a crash before the renamed file reached the disk): fetching it again mends it.
class DownloadLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The downloaded file of a row, opened once and checked: everything after reads this
// descriptor, so the file cannot change between the checks and the use.
void openPackage(OpenFile& file, const fs::path& src, const PackageDb::PackageInfo& r)
{
    std::error_code error;
    file.fd = util::openRegularFile(src.string(), O_RDONLY | O_NOFOLLOW, error).release();
    if (error == std::errc::no_such_file_or_directory)
        throw DownloadLost("The download of the package " + progressText(r.client_path) + " (row "
                           + std::to_string(r.batch_id) + "/" + std::to_string(r.seq) + ") is missing: there is no "
                           + quotedPath(src));
    // A file this run may not trust is fetched again, as a changed one is.
    const auto untrusted = [&](const std::string& why) {
        return DownloadLost("refusing package " + quotedPath(src) + ": " + why);
    };
    if (error == util::RegularFileError::notRegular)
        throw untrusted("not a regular file");
    if (error == std::errc::too_many_symbolic_link_levels)
        throw untrusted("it is a link");
    if (error)
        throw std::system_error(error, "cannot open package " + quotedPath(src));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        throw std::system_error(errno, std::system_category(), "cannot examine package " + quotedPath(src));
    if (const auto problem = packageFileProblem(st))
        throw untrusted(*problem);
    const std::string digest = sha1OfDescriptor(file.fd, quotedPath(src));
    if (!sameSha1(digest, r.sha1))
        throw DownloadLost("The download of the package " + progressText(r.client_path) + " (row "
                           + std::to_string(r.batch_id) + "/" + std::to_string(r.seq) + ") has changed: "
                           + quotedPath(src) + " has the SHA-1 " + digest + ", not " + quotedText(r.sha1));
    if (::lseek(file.fd, 0, SEEK_SET) != 0)
        throw std::system_error(errno, std::system_category(), "cannot read package " + quotedPath(src));
}

std::string whatOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

std::atomic<FileSystemSync> fileSystemSync{&::syncfs};

// Packages in place whose rows are not recorded yet.  The rows of one batch are recorded
// together, once each file system their files went to is synced and only then what the
// packages replaced is removed: a row is INSTALLED only once its files are on the disk,
// no old copy goes before its new one is there, and a run killed before leaves its rows
// READY, to be applied again by the next run.  One commit and one sync per batch, not per
// package, is what makes a long list quick.  Old copies that no sync has covered (a sync
// failed, a package failed before any row was recorded) stay at their hidden names.
class PendingRows {
public:
    // installed counts the rows recorded.
    PendingRows(PackageDb& db, std::atomic<int>& installed) : db_(db), installed_(installed) {}
    ~PendingRows()
    {
        old_.keep();
        for (const auto& [dev, folder] : folders_)
            ::close(folder.fd);
    }
    PendingRows(const PendingRows&) = delete;
    PendingRows& operator=(const PendingRows&) = delete;

    bool empty() const noexcept { return rows_.empty(); }
    OldEntries* old() noexcept { return &old_; }
    int64_t batch() const { return rows_.back().batch_id; }

    // Files are about to be written in folder, open at folderFd: its file system is synced
    // with the batch.
    void writesTo(int folderFd, const fs::path& folder)
    {
        struct stat st {};
        if (::fstat(folderFd, &st) != 0)
            throw std::system_error(errno, std::system_category(), "cannot examine " + quotedPath(folder));
        if (!folders_.count(st.st_dev)) {
            const int fd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                throw std::system_error(errno, std::system_category(), "cannot open " + quotedPath(folder));
            folders_.emplace(st.st_dev, Folder{fd, folder});
        }
    }
    // r's files are in place.
    void add(const PackageDb::PackageInfo& r) { rows_.push_back(r); }

    // Tried once: after a failure the rows stay READY (and a failed sync keeps the old
    // copies, then the only ones sure to be on the disk).
    void record()
    {
        PackageDb::PackageList rows;
        rows.swap(rows_);
        const FileSystemSync sync = fileSystemSync.load();
        for (const auto& [dev, folder] : folders_)
            if (sync(folder.fd) != 0) {
                const int err = errno;
                old_.keep();
                throw std::system_error(err, std::system_category(),
                                        "cannot sync the installed files in " + quotedPath(folder.path));
            }
        old_.removeAll();
        db_.markInstalled(rows);
        installed_ += static_cast<int>(rows.size());
    }

private:
    struct Folder {
        int fd;
        fs::path path;
    };
    PackageDb& db_;
    std::atomic<int>& installed_;
    PackageDb::PackageList rows_;
    OldEntries old_;
    std::map<dev_t, Folder> folders_;  // one open folder per file system written to
};

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// The user's folder is the user's: a run with other rights (root with the user's HOME)
// makes what is missing as the user's and goes through none of the user's links; a link
// on the way is passed over with a sentence, as nothing installed needs the folder.
void createUserFolder(int verbosity, const fs::path& folder)
{
    if (util::writesAsOwnerOf(folder)) {
        std::error_code ec;
        const auto st = fs::status(folder, ec);
        if (ec || st.type() == fs::file_type::not_found)
            fs::create_directories(folder);
        return;
    }
    try {
        util::openFolderFollowingNoUserLink(folder, true);
    } catch (const util::LinkInTheWay& e) {
        const std::string sentence = "The user's folder " + quotedPath(folder) + " lies behind the symbolic link "
                                     + quotedPath(e.link())
                                     + ", which a run with other rights than its owner's does not follow; it was "
                                       "not made. Replace the link with the folder it leads to, or run this as its "
                                       "owner.";
        HM_LOG(UTIL_WARNING, sentence);
        if (verbosity > 0)
            writeLine(std::cout, sentence);
    }
}

} // namespace

Updater::Updater() : photoshops_(false) {}

Updater::Updater(PhotoshopVersions photoshops) : photoshops_(std::move(photoshops)) {}

Updater::~Updater()
{
    // A held run would wait for ever; a run still going when its owner goes is cancelled.
    stop();
    if (thread_ && thread_->joinable())
        thread_->join();
}

ProgressStatus Updater::status() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
}

bool Updater::finished() const
{
    bool failed;
    bool ended;
    ProgressStatus progress;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed = static_cast<bool>(error_);
        ended = ended_;
        progress = progress_;
    }
    if (verbosity_ > 0) {
        std::ostringstream line;
        line << "Updater::finished " << (failed ? 1 : 0) << " progress " << progress;
        writeLine(std::cout, line.str());
    }
    return ended;
}

void Updater::wait()
{
    HM_ASSERT(thread_ != nullptr);
    if (thread_->joinable())
        thread_->join();
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        error = error_;
    }
    if (error)
        std::rethrow_exception(error);
}

void Updater::startUpdatingEverything(const PathHelper& paths)
{
    HM_ASSERT(thread_ == nullptr);
    if (verbosity_ > 1)
        writeLine(std::cout, "Updater::startUpdatingEverything");
    setProgress({});
    thread_ = std::make_unique<std::thread>([this, &paths] { threadMain(paths); });
}

void Updater::threadMain(const PathHelper& paths)
{
    std::exception_ptr error;
    try {
        updateEverything(paths);
    } catch (...) {
        error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    ended_ = true;
}

void Updater::hold(bool held)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
    }
    released_.notify_all();
}

void Updater::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    released_.notify_all();
}

bool Updater::cancelled() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

bool Updater::mayStartPackage()
{
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [this] { return !held_ || stopped_; });
    return !stopped_;
}

void Updater::setProgress(ProgressStatus progress)
{
    if (progressOut_ && progress.total > 0) {
        std::ostringstream line;
        line << "progress " << progress;
        writeLine(*progressOut_, util::escapeEveryControlChar(line.str()));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = std::move(progress);
}

void Updater::updateEverything(const PathHelper& paths)
{
    installed_ = 0;
    createUserFolder(verbosity_, PathHelper::toPath(paths.recipesDir));

    const fs::path dbPath = PathHelper::toPath(paths.packageDb);
    std::error_code ec;
    const auto dbStatus = fs::symlink_status(dbPath, ec);
    if (!fs::exists(dbStatus))
        throw std::runtime_error("There is nothing to install: the package records " + quotedPath(dbPath)
                                 + " are missing (the installer has not run, or Orvane is being uninstalled)."
                                   " Run the installer to install Orvane.");
    // An empty file is records a stopped installer had yet to write, as good as none.
    if (fs::is_regular_file(dbStatus) && fs::file_size(dbPath, ec) == 0 && !ec)
        throw std::runtime_error("There is nothing to install: the package records " + quotedPath(dbPath)
                                 + " are empty (the installer stopped before it recorded any package)."
                                   " Run the installer to install Orvane.");
    const auto db = openPackageRecords(paths, false);
    const ApplyLock lock(dbPath);
    auto rows = db->packagesToInstall();
    const int n = static_cast<int>(rows->size());
    if (n == 0) {
        if (verbosity_ > 0)
            writeLine(std::cout, "Nothing to do");
        // Rows only the installer can fetch are no update this run made, nor one it lost.
        if (const std::size_t waiting = db->packagesToDownload()->size() + db->packagesDownloaded()->size())
            writeLine(std::cerr, std::to_string(waiting) + (waiting == 1 ? " package waits" : " packages wait")
                                     + " to be downloaded: run the installer to install "
                                     + (waiting == 1 ? "it." : "them."));
        setProgress({1, 1, kNothingToUpdate});
        return;
    }

    // Files replaced before a row that cannot be recorded would be replaced again by
    // every retry.
    db->checkWritable();
    PendingRows pending(*db, installed_);
    std::string failed;
    int failedRows = 0;
    std::size_t at = 0;  // the row under way
    try {
        for (; at < rows->size(); ++at) {
            PackageDb::PackageInfo& r = (*rows)[at];
            HM_FATAL_ASSERT(r.ready == hm::ST_READY);
            if (!pending.empty() && pending.batch() != r.batch_id)
                pending.record();
            if (!mayStartPackage()) {
                // What is in place is recorded; the rest waits for the next run.
                if (!pending.empty())
                    pending.record();
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    cancelled_ = true;
                }
                zipBytes_.total = 0;
                zipBytes_.done = 0;
                setProgress({n, installed_, "cancelled"});
                break;
            }
            setProgress({n, static_cast<int>(at) + 1, progressText(r.client_path)});
            // Only an older package.db holds such a row.  Its file can never be checked,
            // and it must not hold up the other rows run after run.
            if (!isSha1Hex(r.sha1)) {
                db->markFailed(r);
                failed += (failed.empty() ? "" : ", ") + std::to_string(r.batch_id) + " " + std::to_string(r.seq)
                          + " (" + progressText(r.client_path) + ")";
                ++failedRows;
                continue;
            }
            const fs::path dst = packageDestination(r.client_path, paths);
            util::FileDescriptor folder;
            try {
                folder = openFolderBelow(packageRoot(r.client_path, paths), dst.parent_path());
            } catch (const std::exception& e) {
                throw std::runtime_error(
                    packageFailureText(progressText(r.client_path), dst.parent_path(), e.what()));
            }
            pending.writesTo(folder.get(), dst.parent_path());
            applyPackage(r, dst, folder.get(), paths, pending.old());
            pending.add(r);
        }
        if (!pending.empty())
            pending.record();
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        std::string also;
        // The packages put in place before the failing one keep their rows.
        if (!pending.empty()) {
            try {
                pending.record();
            } catch (...) {
                also = "; and the packages put in place before it are not recorded: "
                       + whatOf(std::current_exception());
            }
        }
        try {
            std::rethrow_exception(error);
        } catch (const DownloadLost& e) {
            // The downloader checks its DOWNLOADED rows again, fetches what fails and makes
            // them READY together: this row and every later one, so that none is applied
            // before it.
            PackageDb::PackageList again(rows->begin() + static_cast<std::ptrdiff_t>(at), rows->end());
            std::string back = "; it and the packages after it go back to be downloaded: run the installer again.";
            try {
                db->markDownloaded(again);
            } catch (const std::exception& e2) {
                back = "; it could not be sent back to be downloaded (" + std::string(e2.what()) + ")";
            }
            throw std::runtime_error(e.what() + back + also);
        } catch (...) {
            if (also.empty())
                throw;
        }
        throw std::runtime_error(whatOf(error) + also);
    }
    if (!cancelled()) {
        zipBytes_.total = 0;
        zipBytes_.done = 0;
        setProgress({n, n, "done"});
    }
    // A cancelled run tells them too.
    if (!failed.empty()) {
        const bool one = failedRows == 1;
        throw std::runtime_error((one ? "package " : "packages ") + failed + " not installed: " + (one ? "it has" : "they have")
                                 + " no SHA-1 to check " + (one ? "its download" : "their downloads")
                                 + " against, so " + (one ? "it is" : "they are") + " marked FAILED and not tried again");
    }
}

void Updater::applyPackage(const PackageDb::PackageInfo& r, const fs::path& dst, int folderFd,
                           const PathHelper& paths, OldEntries* old)
{
    const std::string& name = r.download_path;
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw std::runtime_error("refusing package " + std::to_string(r.batch_id) + " " + std::to_string(r.seq)
                                 + ": its download name " + quotedText(name) + " is not a file name");
    const fs::path src = PathHelper::toPath(paths.incomingDir) / name;

    if (verbosity_ > 0) {
        std::ostringstream line;
        line << r.batch_id << " " << r.seq << " ";
        packageStateName(line, r.ready);
        line << " " << (r.unzip ? "unzip " : "      ") << quotedPath(src) << " " << quotedPath(dst) << " ";
        writeLine(std::cout, line.str());
    }

    OpenFile file;
    openPackage(file, src, r);
    try {
        if (r.unzip) {
            extractZip(verbosity_, &zipBytes_, src, dst, r.move_zip_contents, file.fd, old, folderFd);
        } else {
            if (verbosity_ > 2)
                writeLine(std::cout, "copy " + quotedPath(src) + " to " + quotedPath(dst));
            replaceFileWithCopy(file.fd, dst, old, folderFd);
        }
    } catch (const OutOfSpace& e) {
        // The archive's name in the download folder means nothing to the user.
        throw OutOfSpace(progressText(r.client_path), e.bytesNeeded, e.bytesFree, e.folder);
    } catch (const std::exception& e) {
        throw std::runtime_error(packageFailureText(progressText(r.client_path), dst.parent_path(), e.what()));
    }
}

void Updater::setupHelpers(const PathHelper& paths)
{
    ignoreSetuidRoot(PathHelper::toPath(paths.downloaderExe));
    ignoreSetuidRoot(PathHelper::toPath(paths.updaterExe));
    zipBytes_.total = 0;
    zipBytes_.done = 0;
    setProgress({1, 1, "done"});
}

void Updater::cleanupOldInstallations(const PathHelper& paths)
{
    for (const auto& inst : photoshops_)
        for (const auto& folder : findPluginsFolders(inst))
            for (const char* name : kLinkNames) {
                std::error_code ignored;
                fs::remove(folder / "Panels" / name, ignored);
            }

    // The version check's old cache goes; the file is shared, so it is read and written
    // as its other writers do (depth guard, lock, every other member kept).
    const fs::path prefs = PathHelper::toPath(paths.prefsFile);
    // A settings name that holds no regular file (a folder, a FIFO) is passed over as a
    // missing file is: the cache is not there to remove.
    std::error_code ec;
    if (fs::is_regular_file(prefs, ec)) {
        // A file cut short or broken is kept as "hm.prefs.bak", as its other readers do, and
        // a sound one takes its place: it must not fail every later installation.
        boost::property_tree::ptree tree;
        try {
            if (!prefs::readTree(prefs, tree) || tree.count("update"))
                prefs::updateTree(prefs, [](boost::property_tree::ptree& t) { t.erase("update"); });
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const prefs::LinkedFile& e) {
            // The user's settings never block the installation: the stale cache stays.
            HM_LOG(UTIL_WARNING, e.what());
            if (verbosity_ > 0)
                writeLine(std::cout, e.what());
        } catch (const std::exception& e) {
            // Nor does a lock another program holds, a folder at the lock's name or a
            // file that cannot be replaced.
            const std::string why = asClause(e.what());
            const std::string sentence = "The version check's old cache in the settings file " + quotedPath(prefs)
                                         + " was not removed (" + why + "); the installation goes on.";
            HM_LOG(UTIL_WARNING, sentence);
            if (verbosity_ > 0)
                writeLine(std::cout, sentence);
        }
    }
    zipBytes_.total = 0;
    zipBytes_.done = 0;
    setProgress({1, 1, "done"});
}

void Updater::installToPhotoshop(const PathHelper& paths)
{
    installIntoAllPhotoshops(verbosity_, paths, photoshops_);
}

void Updater::installToLightroom(const PathHelper& paths)
{
    installLightroomPreset(verbosity_, paths);
}

void Updater::developerUninstall(const PathHelper& paths, bool keepAppDir)
{
    hm::developerUninstall(verbosity_, paths, photoshops_, keepAppDir);
}

boost::shared_ptr<PackageDb> openPackageRecords(const PathHelper& paths, bool create)
{
    const fs::path dbPath = PathHelper::toPath(paths.packageDb);
    try {
        return PackageDb::open(paths.packageDb, create);
    } catch (const NotAFileDbException&) {
        throw;
    } catch (const ForeignDbException&) {
        throw;
    } catch (const NewerDbException&) {
        throw;
    } catch (const DamagedDbException& e) {
        throw std::runtime_error("The package records " + quotedPath(dbPath) + " are damaged (" + e.what()
                                 + "). Run the installer again: it sets them aside and starts with fresh records.");
    } catch (const CryptDbException& e) {
        throw std::runtime_error("The package records " + quotedPath(dbPath) + " cannot be opened (" + e.what()
                                 + "). Run the installer again.");
    }
}

void setFileSystemSync(FileSystemSync sync) noexcept
{
    fileSystemSync = sync ? sync : &::syncfs;
}

void ignoreSetuidRoot(const fs::path& path)
{
    std::cout << "ignoring setuid root " << quotedPath(path) << " on Linux" << std::endl;
}

namespace {

struct Placeholder {
    std::string_view name;
    fs::path folder;
};

// The placeholder that clientPath starts with, or throws as packageDestination does.
Placeholder placeholderOf(const std::string& clientPath, const PathHelper& paths)
{
    if (auto problem = destinationProblem(clientPath))
        throw std::runtime_error("refusing destination " + quotedText(clientPath) + ": " + *problem);
    const std::pair<std::string_view, const std::wstring&> placeholders[] = {
        {"{APPDIR}", paths.hmAppDir},
        {"{DOCDIR}", paths.hmDocDir},
        {"{STYLETSDIR}", paths.sharedStyletsDir},
    };
    for (const auto& [name, folder] : placeholders)
        if (clientPath.starts_with(name))
            return {name, PathHelper::toPath(folder)};
    throw std::runtime_error("refusing destination " + quotedText(clientPath));
}

} // namespace

fs::path packageRoot(const std::string& clientPath, const PathHelper& paths)
{
    const Placeholder p = placeholderOf(clientPath, paths);
    // The stylet folder lies in the shared folder: opened from there, a link put in its
    // place is refused as a link anywhere below is.
    const fs::path shared = PathHelper::toPath(paths.hmDocDir);
    const fs::path inside = p.folder.lexically_relative(shared);
    if (p.name == "{STYLETSDIR}" && !inside.empty() && *inside.begin() != "..")
        return shared;
    return p.folder;
}

fs::path packageDestination(const std::string& clientPath, const PathHelper& paths)
{
    const Placeholder p = placeholderOf(clientPath, paths);
    fs::path dst = p.folder;
    std::string part;
    for (char c : clientPath.substr(p.name.size()) + "/") {
        if (c != '/' && c != '\\') {
            part += c;
            continue;
        }
        if (!part.empty() && part != ".")
            dst /= part;
        part.clear();
    }
    return dst;
}

std::string packageFailureText(const std::string& package, const fs::path& folder, std::string why)
{
    why = asClause(std::move(why));
    constexpr std::string_view library = "filesystem error: ";
    if (why.starts_with(library))
        why.erase(0, library.size());
    return "The package " + util::escapeEveryControlChar(package) + " could not be installed in " + quotedPath(folder) + ": " + why + ".";
}

std::string progressText(const std::string& clientPath)
{
    std::string text = clientPath;
    replaceAll(text, "{APPDIR}", "app");
    replaceAll(text, "{DOCDIR}", "doc");
    replaceAll(text, "{STYLETSDIR}", "doc/Stylets");
    replaceAll(text, "{SYSLIBDIR}", "lib");
    return text;
}

} // namespace hm
