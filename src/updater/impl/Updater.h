#pragma once
// The package applier: puts every READY package of package.db in its place (copied, or
// unpacked from a zip archive) and marks its row INSTALLED, on a thread of its own so
// that a window can poll the progress; and the installation's smaller steps.
//
// Before a package is applied its file is checked again: a regular file owned by the
// user or root, writable by nobody else, whose SHA-1 matches the row; its destination
// must be one the package rows may name (PackageDestination.h).  A package is read
// through the one descriptor that was checked.  Files are replaced as Extraction.h says:
// a process killed at any instant leaves each file whole, old or new, and its row READY;
// the next run applies the row again and clears what the killed one left.
//
// Threads: startUpdatingEverything starts the apply thread; status, finished and the
// zip byte counters may be read from any thread meanwhile; wait, the destructor and
// every other operation belong to the owner's thread.  Errors of the apply thread are
// raised again by wait.  Diagnostics go to standard output under the verbosity.

#include "updater/impl/Extraction.h"
#include "updater/impl/PackageDb.h"
#include "updater/impl/PhotoshopVersions.h"
#include "updater/impl/ProgressStatus.h"
#include "util/PathHelper.h"

#include <boost/noncopyable.hpp>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace hm {

class Updater : private boost::noncopyable {
public:
    // Finds the host editor's installations (without the photo manager's folders).
    Updater();
    // With a list of installations of the caller's.
    explicit Updater(PhotoshopVersions photoshops);
    // Stops (as stop() does) and joins a running apply thread.
    ~Updater();

    void setVerbosity(int level) { verbosity_ = level; }
    // Before the run: every change of the status is also written to out as one line,
    // "progress " and the status ("2/5 app/Plugins/x.8bf", at the end "5/5 done").
    void printProgress(std::ostream& out) { progressOut_ = &out; }
    int verbosity() const noexcept { return verbosity_; }
    const PhotoshopVersions& photoshops() const noexcept { return photoshops_; }

    ProgressStatus status() const;
    // True once the apply thread has ended (with or without an error), so that wait
    // returns at once.  At verbosity > 0 it first prints "Updater::finished", the error
    // flag and the progress.
    bool finished() const;
    // Joins the apply thread (which must have been started) and raises its error.
    void wait();
    // The archive being unpacked: its uncompressed size and the bytes written so far.
    std::uint32_t zipBytesTotal() const noexcept { return zipBytes_.total.load(std::memory_order_relaxed); }
    std::uint32_t zipBytesDone() const noexcept { return zipBytes_.done.load(std::memory_order_relaxed); }

    // The user's cancel, from any thread.  While held, the apply thread starts no further
    // package (the one under way is finished and recorded) until released; once stopped
    // it starts none, records what is in place and ends, its status then (n, packages
    // installed, "cancelled"), with no error unless rows were marked FAILED (below).  The
    // rows not reached stay READY.
    void hold(bool held);
    void stop();
    // Whether the last run ended by stop() before its last package.
    bool cancelled() const;
    // The packages the run has recorded INSTALLED so far; a row marked FAILED is none.
    // Any thread.
    int installedCount() const noexcept { return installed_.load(); }

    // Starts the apply thread running updateEverything; at most once per object.  paths
    // must outlive the thread (until wait returns).
    void startUpdatingEverything(const PathHelper& paths);
    // Missing or unreadable package records throw a sentence saying so.
    // Applies every READY row in (batch_id, seq) order, holding the ApplyLock (a second
    // run meanwhile is refused), once package.db has been found writable; the first
    // error ends the run, the rows before it INSTALLED, that row and the later ones READY.
    // A row without a SHA-1 is marked FAILED and skipped, and the run then ends (a
    // cancelled one too) with an error naming it.  A row whose download is missing or no
    // longer has its SHA-1 goes back to DOWNLOADED with every later row, for the
    // downloader to check and fetch again.  A batch is recorded only
    // once its files are synced; a failed sync fails the run, leaves its rows READY and
    // keeps what its packages replaced at hidden names beside them.
    //
    // An error while recording after a failed package is added to that package's error.
    void updateEverything(const PathHelper& paths);

    // Prints what the helper programs would get on a system that gives them rights.
    void setupHelpers(const PathHelper& paths);
    // Removes older versions' links from the host's panel folders and the version
    // check's cache from the preferences file.  A preferences file that is not a JSON
    // object (cut short, broken) is kept as "hm.prefs.bak" and replaced by an empty one;
    // one that cannot be written throws.
    void cleanupOldInstallations(const PathHelper& paths);

    // The host integration (HostIntegration.h) over this object's installations and
    // verbosity, on the caller's thread.
    void installToPhotoshop(const PathHelper& paths);
    void installToLightroom(const PathHelper& paths);
    void developerUninstall(const PathHelper& paths, bool keepAppDir);

private:
    void threadMain(const PathHelper& paths);
    // Puts one row's file in place at dst, its destination (not yet synced), in dst's
    // folder open at folderFd, and what it replaced into old.
    void applyPackage(const PackageDb::PackageInfo& r, const std::filesystem::path& dst, int folderFd,
                      const PathHelper& paths, OldEntries* old);
    void setProgress(ProgressStatus progress);
    // Waits while held; false once stopped.
    bool mayStartPackage();

    std::unique_ptr<std::thread> thread_;
    int verbosity_ = 0;
    mutable std::mutex mutex_;  // guards progress_, error_, ended_, held_, stopped_, cancelled_
    std::condition_variable released_;
    bool held_ = false;
    bool stopped_ = false;
    bool cancelled_ = false;
    ProgressStatus progress_;
    ZipByteCounters zipBytes_;
    std::exception_ptr error_;
    bool ended_ = false;
    std::atomic<int> installed_{0};
    PhotoshopVersions photoshops_;
    std::ostream* progressOut_ = nullptr;
};

// Makes one file system's writes durable (syncfs on an open folder of it), returning 0
// or -1 with errno; the applier calls it before it records a batch.  Tests replace it to
// look at the folders at that instant; nullptr restores it.  Not while an apply runs.
using FileSystemSync = int (*)(int folderFd);
void setFileSystemSync(FileSystemSync sync) noexcept;

// package.db opened as PackageDb::open does, its failures told in sentences that name the
// file and say what to do (std::runtime_error, NotAFileDbException, ForeignDbException,
// NewerDbException).
boost::shared_ptr<PackageDb> openPackageRecords(const PathHelper& paths, bool create);

// Prints "ignoring setuid root " and the quoted path, whatever the verbosity.
void ignoreSetuidRoot(const std::filesystem::path& path);

// The destination of a row's client_path under paths, or throws std::runtime_error
// when the row may not name it.
std::filesystem::path packageDestination(const std::string& clientPath, const PathHelper& paths);

// The product folder that the destination of clientPath lies in (the folder its
// placeholder names, the shared folder for the stylet folder inside it); throws as
// packageDestination does.  No folder between it and the destination may be a symbolic
// link.
std::filesystem::path packageRoot(const std::string& clientPath, const PathHelper& paths);

// "The package <package> could not be installed in "<folder>": <why>." for a failure
// while a package is put in place.
std::string packageFailureText(const std::string& package, const std::filesystem::path& folder, std::string why);

// client_path as the progress shows it: "{APPDIR}" as "app", "{DOCDIR}" as "doc",
// "{STYLETSDIR}" as "doc/Stylets" (where it lies), "{SYSLIBDIR}" as "lib".
std::string progressText(const std::string& clientPath);

} // namespace hm
