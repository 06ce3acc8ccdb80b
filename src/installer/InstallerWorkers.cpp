#include "installer/InstallerWorkers.h"

#include "downloader/impl/Downloader.h"
#include "updater/impl/Updater.h"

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

private:
    Downloader downloader_;
};

class UpdaterWorker : public InstallerSteps::ApplyWorker {
public:
    explicit UpdaterWorker(int verbosity) { updater_.setVerbosity(verbosity); }
    void cleanupOldInstallations(const PathHelper& paths) override { updater_.cleanupOldInstallations(paths); }
    void startUpdatingEverything(const PathHelper& paths) override { updater_.startUpdatingEverything(paths); }
    ProgressStatus status() const override { return updater_.status(); }
    bool finished() const override { return updater_.finished(); }
    void wait() override { updater_.wait(); }
    void hold(bool held) override { updater_.hold(held); }
    void stop() override { updater_.stop(); }
    int installedCount() const override { return updater_.installedCount(); }
    void setupHelpers(const PathHelper& paths) override { updater_.setupHelpers(paths); }
    void installToPhotoshop(const PathHelper& paths) override { updater_.installToPhotoshop(paths); }
    void installToLightroom(const PathHelper& paths) override { updater_.installToLightroom(paths); }

private:
    Updater updater_;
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
