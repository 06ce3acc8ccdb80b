#include "installer/InstallerWorkers.h"

#include "updater/HostHome.h"
#include "updater/impl/PackageDb.h"
#include "util/PathHelper.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using hm::PathHelper;
using hm::test::HostHome;
using hm::test::readWholeFile;

// The clean-up waits for the settings' lock that another program holds: the steps'
// calls return at once (the window goes on painting), and once the lock is free the
// clean-up and then the apply run, in that order.
TEST(InstallerWorkers, TheCleanUpWaitsForTheSettingsLockOffTheCallersThread) {
    HostHome home;
    const PathHelper paths;
    const fs::path prefs = PathHelper::toPath(paths.prefsFile);
    home.file(fs::relative(prefs, home.root()).string(), R"({"update": {"version": "1.4"}, "panel.x": "1"})");
    fs::create_directories(PathHelper::toPath(paths.hmDocDir));
    hm::PackageDb::open(paths.packageDb, true);
    const int lock = ::open((prefs.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    hm::InstallerWorkers workers;
    auto updater = workers.makeUpdater(0);
    testing::internal::CaptureStdout();
    updater->cleanupOldInstallations(paths);
    updater->startUpdatingEverything(paths);
    EXPECT_FALSE(updater->finished());
    EXPECT_NE(readWholeFile(prefs)->find("update"), std::string::npos);

    ::close(lock);
    while (!updater->finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    updater->wait();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(updater->status().text, hm::kNothingToUpdate);
    const auto kept = readWholeFile(prefs);
    EXPECT_EQ(kept->find("update"), std::string::npos) << *kept;
    EXPECT_NE(kept->find("panel.x"), std::string::npos) << *kept;
}
