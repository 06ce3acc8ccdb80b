/*
 * Adapts the Downloader and the Updater to the interfaces that the step machine polls. The
 * download side passes calls straight on; the apply side puts a thread in front of the Updater, so
 * its finished() and wait() must cover that thread first and the Updater's own run second.
 */
#include "installer/InstallerWorkers.h"

#include "downloader/impl/Downloader.h"
#include "updater/impl/Updater.h"

#include <atomic>
#include <exception>
#include <thread>

namespace hm {

namespace {

class DownloaderWorker : public InstallerSteps::DownloadWorker {
public:
    DownloaderWorker(const InstallerSteps::Server& server, int verbosity)
        : downloader_(server.host, server.pathPrefix, server.caFile) {
        downloader_.setVerbosity(verbosity);
    }
    void spawn(const PathHelper& paths) override { downloader_.spawn(paths); }
    ProgressStatus status() const override { return downloader_.status(); }
    bool finished() const override { return downloader_.finished(); }
    void wait() override { downloader_.wait(); }
    void hold(bool held) override { downloader_.hold(held); }
    void stop() override { downloader_.stop(); }

private:
    Downloader downloader_;
};

// The clean-up may wait seconds for the settings' lock: it runs on a thread of its own,
// and the apply starts there after it, so that the window never waits for either.
class UpdaterWorker : public InstallerSteps::ApplyWorker {
public:
    explicit UpdaterWorker(int verbosity) { updater_.setVerbosity(verbosity); }
    ~UpdaterWorker() override {
        // Told to stop first, so that the join need not wait for a full apply. The join must come
        // before the members go: the thread uses them, and destroying a joinable std::thread ends
        // the program.
        updater_.stop();
        if (prelude_.joinable())
            prelude_.join();
    }
    // Only notes the paths; the work happens on the prelude thread. Call it before
    // startUpdatingEverything(), or the clean-up is skipped.
    void cleanupOldInstallations(const PathHelper& paths) override { cleanupPaths_ = &paths; }
    void startUpdatingEverything(const PathHelper& paths) override {
        // The thread works on the caller's paths object, not a copy, so that object must outlive
        // it. Exceptions are caught inside, because one that left a thread function would end the
        // program.
        prelude_ = std::thread([this, &paths] {
            try {
                if (cleanupPaths_)
                    updater_.cleanupOldInstallations(*cleanupPaths_);
                updater_.startUpdatingEverything(paths);
            } catch (...) {
                preludeError_ = std::current_exception();
            }
            preludeDone_ = true;
        });
    }
    ProgressStatus status() const override { return updater_.status(); }
    // The flag is tested first, so preludeError_ is not read while the thread may still write it.
    // After an error the Updater is not asked, as its run may not have started.
    bool finished() const override { return preludeDone_ && (preludeError_ || updater_.finished()); }
    void wait() override {
        if (prelude_.joinable())
            prelude_.join();
        // A failed prelude is reported instead of waiting for the Updater, whose run may not
        // exist.
        if (preludeError_)
            std::rethrow_exception(preludeError_);
        updater_.wait();
    }
    void hold(bool held) override { updater_.hold(held); }
    void stop() override { updater_.stop(); }
    int installedCount() const override { return updater_.installedCount(); }
    void setupHelpers(const PathHelper& paths) override { updater_.setupHelpers(paths); }
    void installToPhotoshop(const PathHelper& paths) override { updater_.installToPhotoshop(paths); }
    void installToLightroom(const PathHelper& paths) override { updater_.installToLightroom(paths); }

private:
    Updater updater_;
    const PathHelper* cleanupPaths_ = nullptr;
    std::thread prelude_;
    std::exception_ptr preludeError_;  // written before preludeDone_, read after it
    std::atomic<bool> preludeDone_{false};
};

} // namespace

std::unique_ptr<InstallerSteps::DownloadWorker> InstallerWorkers::makeDownloader(const InstallerSteps::Server& server,
                                                                                 int verbosity) {
    return std::make_unique<DownloaderWorker>(server, verbosity);
}

std::unique_ptr<InstallerSteps::ApplyWorker> InstallerWorkers::makeUpdater(int verbosity) {
    return std::make_unique<UpdaterWorker>(verbosity);
}

} // namespace hm
