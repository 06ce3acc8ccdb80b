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

#include <exception>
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
    // Joins a running apply thread.
    ~Updater();

    void setVerbosity(int level) { verbosity_ = level; }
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

    // Starts the apply thread running updateEverything; at most once per object.  paths
    // must outlive the thread (until wait returns).
    void startUpdatingEverything(const PathHelper& paths);
    // Applies every READY row in (batch_id, seq) order, holding the ApplyLock (a second
    // run meanwhile is refused), once package.db has been found writable; the first
    // error ends the run, the rows before it INSTALLED, that row and the later ones READY.  A row without a SHA-1 is marked
    // FAILED and skipped, and the run then ends with an error naming it.
    void updateEverything(const PathHelper& paths);

    // Prints what the helper programs would get on a system that gives them rights.
    void setupHelpers(const PathHelper& paths);
    // Removes older versions' links from the host's panel folders and the version
    // check's cache from the preferences file.  A preferences file that is not JSON, or
    // cannot be written, throws.
    void cleanupOldInstallations(const PathHelper& paths);

    // The host integration (HostIntegration.h) over this object's installations and
    // verbosity, on the caller's thread.
    void installToPhotoshop(const PathHelper& paths);
    void installToLightroom(const PathHelper& paths);
    void developerUninstall(const PathHelper& paths, bool keepAppDir);

private:
    void threadMain(const PathHelper& paths);
    // Puts one row's file in place (not yet synced), what it replaced into old, and
    // returns its destination.
    std::filesystem::path applyPackage(const PackageDb::PackageInfo& r, const PathHelper& paths, OldEntries* old);
    void setProgress(ProgressStatus progress);

    std::unique_ptr<std::thread> thread_;
    int verbosity_ = 0;
    mutable std::mutex mutex_;  // guards progress_, error_, ended_
    ProgressStatus progress_;
    ZipByteCounters zipBytes_;
    std::exception_ptr error_;
    bool ended_ = false;
    PhotoshopVersions photoshops_;
};

// Makes one file system's writes durable (syncfs on an open folder of it), returning 0
// or -1 with errno; the applier calls it before it records a batch.  Tests replace it to
// look at the folders at that instant; nullptr restores it.  Not while an apply runs.
using FileSystemSync = int (*)(int folderFd);
void setFileSystemSync(FileSystemSync sync) noexcept;

// Prints "ignoring setuid root " and the quoted path, whatever the verbosity.
void ignoreSetuidRoot(const std::filesystem::path& path);

// The destination of a row's client_path under paths, or throws std::runtime_error
// when the row may not name it.
std::filesystem::path packageDestination(const std::string& clientPath, const PathHelper& paths);

// client_path as the progress shows it: "{APPDIR}" as "app", "{DOCDIR}" as "doc",
// "{SYSLIBDIR}" as "lib".
std::string progressText(const std::string& clientPath);

} // namespace hm
