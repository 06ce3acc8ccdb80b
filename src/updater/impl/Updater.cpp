#include "updater/impl/Updater.h"

#include "updater/impl/ApplyLock.h"
#include "updater/impl/FileDigest.h"
#include "updater/impl/HostIntegration.h"
#include "updater/impl/PackageDb.h"
#include "updater/impl/PackageDestination.h"
#include "updater/impl/QuotedPath.h"
#include "util/Assert.h"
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

// The downloaded file of a row, opened once and checked: everything after reads this
// descriptor, so the file cannot change between the checks and the use.
void openPackage(OpenFile& file, const fs::path& src, const PackageDb::PackageInfo& r)
{
    file.fd = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file.fd < 0)
        throw std::system_error(errno, std::system_category(), "cannot open package " + quotedPath(src));
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        throw std::system_error(errno, std::system_category(), "cannot examine package " + quotedPath(src));
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error("refusing package " + quotedPath(src) + ": not a regular file");
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        throw std::runtime_error("refusing package " + quotedPath(src) + ": owned by another user");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        throw std::runtime_error("refusing package " + quotedPath(src) + ": writable by others");
    const std::string digest = sha1OfDescriptor(file.fd, quotedPath(src));
    if (!sameSha1(digest, r.sha1))
        throw std::runtime_error("refusing package " + quotedPath(src) + ": its SHA-1 is " + digest + ", not "
                                 + quotedText(r.sha1));
    if (::lseek(file.fd, 0, SEEK_SET) != 0)
        throw std::system_error(errno, std::system_category(), "cannot read package " + quotedPath(src));
}

std::atomic<FileSystemSync> fileSystemSync{&::syncfs};

// Packages in place whose rows are not recorded yet.  The rows of one batch are recorded
// together, once each file system their files went to is synced and only then what the
// packages replaced is removed: a row is INSTALLED only once its files are on the disk,
// no old copy goes before its new one is there, and a run killed before leaves its rows
// READY, to be applied again by the next run.  One commit and one sync per batch, not per
// package, is what makes a long list quick.
class PendingRows {
public:
    explicit PendingRows(PackageDb& db) : db_(db) {}
    ~PendingRows()
    {
        for (const auto& [dev, fd] : folders_)
            ::close(fd);
    }
    PendingRows(const PendingRows&) = delete;
    PendingRows& operator=(const PendingRows&) = delete;

    bool empty() const noexcept { return rows_.empty(); }
    OldEntries* old() noexcept { return &old_; }
    int64_t batch() const { return rows_.back().batch_id; }

    // r's files are in place in folder.
    void add(const PackageDb::PackageInfo& r, const fs::path& folder)
    {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0)
            throw std::system_error(errno, std::system_category(), "cannot examine " + quotedPath(folder));
        if (!folders_.count(st.st_dev)) {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                throw std::system_error(errno, std::system_category(), "cannot open " + quotedPath(folder));
            folders_.emplace(st.st_dev, fd);
        }
        rows_.push_back(r);
    }

    void record()
    {
        const FileSystemSync sync = fileSystemSync.load();
        for (const auto& [dev, fd] : folders_)
            if (sync(fd) != 0)
                throw std::system_error(errno, std::system_category(), "cannot sync the installed files");
        old_.removeAll();
        db_.markInstalled(rows_);
        rows_.clear();
    }

private:
    PackageDb& db_;
    PackageDb::PackageList rows_;
    OldEntries old_;
    std::map<dev_t, int> folders_;  // one open folder per file system written to
};

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

void createFolder(const fs::path& folder)
{
    std::error_code ec;
    const auto st = fs::status(folder, ec);
    if (ec || st.type() == fs::file_type::not_found)
        fs::create_directories(folder);
}

} // namespace

Updater::Updater() : photoshops_(false) {}

Updater::Updater(PhotoshopVersions photoshops) : photoshops_(std::move(photoshops)) {}

Updater::~Updater()
{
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
    if (verbosity_ > 0)
        std::cout << "Updater::finished " << (failed ? 1 : 0) << " progress " << progress << std::endl;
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
        std::cout << "Updater::startUpdatingEverything" << std::endl;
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

void Updater::setProgress(ProgressStatus progress)
{
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = std::move(progress);
}

void Updater::updateEverything(const PathHelper& paths)
{
    createFolder(PathHelper::toPath(paths.hmUserDir));
    createFolder(PathHelper::toPath(paths.recipesDir));

    auto db = PackageDb::open(paths.packageDb, false);
    const ApplyLock lock(PathHelper::toPath(paths.packageDb));
    auto rows = db->packagesToInstall();
    const int n = static_cast<int>(rows->size());
    if (n == 0) {
        if (verbosity_ > 0)
            std::cout << "Nothing to do" << std::endl;
        setProgress({1, 1, "Nothing to update"});
        return;
    }

    // Files replaced before a row that cannot be recorded would be replaced again by
    // every retry.
    db->checkWritable();
    PendingRows pending(*db);
    std::string failed;
    try {
        int i = 0;
        for (PackageDb::PackageInfo& r : *rows) {
            ++i;
            HM_FATAL_ASSERT(r.ready == hm::ST_READY);
            setProgress({n, i, progressText(r.client_path)});
            if (!pending.empty() && pending.batch() != r.batch_id)
                pending.record();
            // Only an older package.db holds such a row.  Its file can never be checked,
            // and it must not hold up the other rows run after run.
            if (!isSha1Hex(r.sha1)) {
                db->markFailed(r);
                failed += (failed.empty() ? "package " : ", ") + std::to_string(r.batch_id) + " "
                          + std::to_string(r.seq) + " (" + progressText(r.client_path) + ")";
                continue;
            }
            pending.add(r, applyPackage(r, paths, pending.old()).parent_path());
        }
        pending.record();
    } catch (...) {
        // The packages put in place before the failing one keep their rows.
        try {
            if (!pending.empty())
                pending.record();
        } catch (...) {
        }
        throw;
    }
    zipBytes_.total = 0;
    zipBytes_.done = 0;
    setProgress({n, n, "done"});
    if (!failed.empty())
        throw std::runtime_error(failed + " not installed: it has no SHA-1 to check its download against, so it is"
                                          " marked FAILED and not tried again");
}

fs::path Updater::applyPackage(const PackageDb::PackageInfo& r, const PathHelper& paths, OldEntries* old)
{
    const fs::path dst = packageDestination(r.client_path, paths);
    const std::string& name = r.download_path;
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw std::runtime_error("refusing package " + std::to_string(r.batch_id) + " " + std::to_string(r.seq)
                                 + ": its download name " + quotedText(name) + " is not a file name");
    const fs::path src = PathHelper::toPath(paths.incomingDir) / name;

    createFolder(dst.parent_path());
    if (verbosity_ > 0) {
        std::cout << r.batch_id << " " << r.seq << " ";
        packageStateName(std::cout, r.ready);
        std::cout << " " << (r.unzip ? "unzip " : "      ") << quotedPath(src) << " " << quotedPath(dst) << " "
                  << std::endl;
    }

    OpenFile file;
    openPackage(file, src, r);
    if (r.unzip) {
        try {
            extractZip(verbosity_, &zipBytes_, src, dst, r.move_zip_contents, file.fd, old);
        } catch (const OutOfSpace& e) {
            // The archive's name in the download folder means nothing to the user.
            throw OutOfSpace(progressText(r.client_path), e.bytesNeeded, e.bytesFree, e.folder);
        }
    } else {
        if (verbosity_ > 2)
            std::cout << "copy " << quotedPath(src) << " to " << quotedPath(dst) << std::endl;
        replaceFileWithCopy(file.fd, dst, old);
    }
    return dst;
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
    std::error_code ec;
    if (fs::exists(fs::symlink_status(prefs, ec))) {
        boost::property_tree::ptree tree;
        if (!prefs::readTree(prefs, tree))
            throw std::runtime_error("cannot clean up " + quotedPath(prefs) + ": it is not a readable JSON object");
        if (tree.count("update"))
            prefs::updateTree(prefs, [](boost::property_tree::ptree& t) { t.erase("update"); });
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

void setFileSystemSync(FileSystemSync sync) noexcept
{
    fileSystemSync = sync ? sync : &::syncfs;
}

void ignoreSetuidRoot(const fs::path& path)
{
    std::cout << "ignoring setuid root " << quotedPath(path) << " on Linux" << std::endl;
}

fs::path packageDestination(const std::string& clientPath, const PathHelper& paths)
{
    if (auto problem = destinationProblem(clientPath))
        throw std::runtime_error("refusing destination " + quotedText(clientPath) + ": " + *problem);
    struct Placeholder {
        const char* name;
        const std::wstring& folder;
    } const placeholders[] = {
        {"{APPDIR}", paths.hmAppDir},
        {"{DOCDIR}", paths.hmDocDir},
        {"{STYLETSDIR}", paths.sharedStyletsDir},
    };
    for (const auto& p : placeholders) {
        if (!clientPath.starts_with(p.name))
            continue;
        fs::path dst = PathHelper::toPath(p.folder);
        std::string part;
        for (char c : clientPath.substr(std::string_view(p.name).size()) + "/") {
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
    throw std::runtime_error("refusing destination " + quotedText(clientPath));
}

std::string progressText(const std::string& clientPath)
{
    std::string text = clientPath;
    replaceAll(text, "{APPDIR}", "app");
    replaceAll(text, "{DOCDIR}", "doc");
    replaceAll(text, "{SYSLIBDIR}", "lib");
    return text;
}

} // namespace hm
