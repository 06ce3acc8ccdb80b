#include "installer/InstallerSteps.h"

#include "installer/FakeInstallerWorkers.h"

#include "util/PathHelper.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

using hm::InstallerSteps;
using namespace hm::test;

namespace {

struct FakeView : InstallerSteps::View {
    explicit FakeView(Script& s) : s_(s) {}
    void showProgress() override { s_.calls.push_back("show progress"); }
    void setProgress(int value) override { values.push_back(value); }
    void setHeadline(const std::string& text) override { headlines.push_back(text); }
    std::vector<std::string> headlines;
    void finish() override { s_.calls.push_back("finish"); }
    void showFailure(const std::string& text) override { s_.calls.push_back("failure: " + text); }
    std::vector<int> values;
    Script& s_;
};

struct StepsRun {
    Script script;
    FakeWorkers workers{script};
    FakeView view{script};
    hm::PathHelper paths;
    std::unique_ptr<InstallerSteps> owned =
        std::make_unique<InstallerSteps>(workers, view, paths, InstallerSteps::Server{"dl.example:8443", "/beta", ""}, 0);
    InstallerSteps& steps = *owned;

    // Ticks until the steps stop asking for another; the number of ticks.
    int runToEnd() {
        steps.start();
        int ticks = 1;
        while (steps.tick()) {
            if (++ticks > 100)
                throw std::logic_error("the steps never end");
        }
        return ticks;
    }
};

const std::vector<std::string> kAllCalls = {
    "downloader dl.example:8443/beta", "spawn", "show progress", "download wait", "~downloader", "updater",
    "cleanup", "start", "apply wait", "helpers", "photoshop", "lightroom", "~updater", "finish"};

} // namespace

TEST(InstallerSteps, RunsEveryStepInOrderAndFillsTheBar) {
    StepsRun run;
    run.script.downloads = {{0, 0}, {2, 1}, {2, 2}};
    run.script.applies = {{0, 0}, {3, 1}, {3, 3}};
    const int ticks = run.runToEnd();
    EXPECT_EQ(run.script.calls, kAllCalls);
    EXPECT_EQ(run.view.values, (std::vector<int>{250, 300, 400, 433, 500, 600, 700, 800}));
    EXPECT_EQ(run.view.headlines, (std::vector<std::string>{"Downloading Files", "Installing Files",
                                                            "Linking into Photoshop", "Linking into Lightroom"}));
    EXPECT_EQ(ticks, 1 + 3 + 1 + 3 + 4);  // set-up, three polls, start, three polls, helpers, links, preset, finish
    EXPECT_EQ(run.steps.step(), InstallerSteps::Finish);
    EXPECT_FALSE(run.steps.failed());
    EXPECT_FALSE(run.steps.tick());
}

// Whichever call fails, the text reaches the window, both workers are released at once
// and nothing runs after it but the preset after a failed link.
TEST(InstallerSteps, AFailureStopsTheStepsAndReleasesTheWorkers) {
    for (const std::string failIn :
         {"spawn", "download wait", "cleanup", "start", "apply wait", "helpers", "photoshop", "lightroom"}) {
        for (bool nonStandard : {false, true}) {
            SCOPED_TRACE(failIn + (nonStandard ? " (not a std::exception)" : ""));
            StepsRun run;
            run.script.downloads = {{1, 1}};
            run.script.applies = {{1, 1}};
            run.script.failIn = failIn;
            run.script.throwNonStandard = nonStandard;
            run.runToEnd();
            const std::string text = nonStandard ? "unknown exception" : failIn + " failed";
            EXPECT_TRUE(run.steps.failed());
            EXPECT_EQ(run.steps.errorText(), text);
            EXPECT_EQ(run.steps.step(), InstallerSteps::Idle);
            auto& calls = run.script.calls;
            const auto at = std::find(calls.begin(), calls.end(), failIn);
            ASSERT_NE(at, calls.end());
            const bool updating = std::find(calls.begin(), at, "updater") != at;
            std::vector<std::string> after(at + 1, calls.end());
            // A failed link leaves the preset to be written first.
            std::vector<std::string> expected{"failure: " + text, updating ? "~updater" : "~downloader"};
            if (failIn == "photoshop" && !nonStandard)
                expected.insert(expected.begin(), "lightroom");
            EXPECT_EQ(after, expected);
            EXPECT_FALSE(run.steps.tick());
            EXPECT_EQ(calls.size(), static_cast<std::size_t>(at - calls.begin()) + 1 + expected.size());
        }
    }
}

TEST(InstallerSteps, ACancelEndsTheStepsAndTheWorkersGoWithThem) {
    StepsRun run;
    run.script.downloads = {{0, 0}};
    run.steps.start();
    EXPECT_TRUE(run.steps.tick());
    EXPECT_TRUE(run.steps.tick());
    EXPECT_EQ(run.steps.cancel(), "Installation cancelled: nothing was installed. Run the installer again to install"
                                  " Orvane.");
    EXPECT_TRUE(run.steps.failed());
    EXPECT_FALSE(run.steps.tick());
    run.owned.reset();
    EXPECT_EQ(run.script.calls, (std::vector<std::string>{"downloader dl.example:8443/beta", "spawn",
                                                          "show progress", "~downloader"}));
}

// Asked to cancel while packages are applied: the workers are held while the question is
// open and released on No; on Yes the applier is stopped and joined (the package under
// way is finished), and the answer says how far it got.
TEST(InstallerSteps, ACancelHoldsTheWorkersThenStopsThemAndTellsWhatIsInstalled) {
    StepsRun run;
    run.script.downloads = {{1, 1}};
    run.script.applies = {{3, 1}};
    run.steps.start();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(run.steps.tick());
    ASSERT_EQ(run.steps.step(), InstallerSteps::WaitForUpdater);
    const auto before = run.script.calls.size();
    run.steps.pause();
    run.steps.resume();
    run.steps.pause();
    run.script.applying = "cancelled";
    run.script.installed = 1;
    EXPECT_EQ(run.steps.cancel(), "Installation cancelled: 1 of 3 packages was installed, and Orvane was not linked"
                                  " into Photoshop and Lightroom. Run the installer again to install the rest.");
    EXPECT_EQ(std::vector<std::string>(run.script.calls.begin() + static_cast<std::ptrdiff_t>(before),
                                       run.script.calls.end()),
              (std::vector<std::string>{"apply hold", "apply release", "apply hold", "apply stop", "apply wait",
                                        "~updater"}));
    EXPECT_TRUE(run.steps.failed());
    EXPECT_FALSE(run.steps.tick());
}

// A package that fails while the cancel question is open is not counted as installed,
// and its failure is told.
TEST(InstallerSteps, ACancelAfterAFailedPackageTellsTheFailureAndCountsWhatWasInstalled) {
    StepsRun run;
    run.script.downloads = {{1, 1}};
    run.script.applies = {{4, 2}};
    run.steps.start();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(run.steps.tick());
    ASSERT_EQ(run.steps.step(), InstallerSteps::WaitForUpdater);
    run.steps.pause();
    run.script.failIn = "apply wait";
    run.script.installed = 1;
    EXPECT_EQ(run.steps.cancel(), "Installation cancelled: 1 of 4 packages was installed, and Orvane was not linked"
                                  " into Photoshop and Lightroom. The next package failed: apply wait failed. Run"
                                  " the installer again to install the rest.");
    EXPECT_TRUE(run.steps.failed());
}

// What a cancel says once the applier has ended or stopped: the packages it recorded
// (not rows it marked FAILED, which it tells), and nothing about packages when none
// needed installing.
TEST(InstallerSteps, ACancelTellsWhatTheApplierDid) {
    const std::string failed = "package 1 2 (app/bare) not installed: it has no SHA-1 to check its download against, so"
                               " it is marked FAILED and not tried again";
    const std::string notLinked = " Orvane was not linked into Photoshop and Lightroom.";
    const std::string rest = " Run the installer again to install the rest.";
    const struct {
        const char* what;
        std::pair<int, int> status;
        std::string text;
        int installed;
        std::string failure;  // the applier's error
        int ticks;            // after the start: 3 reach the applier, 4 the helpers
        std::string told;
    } cases[] = {
        {"nothing to update", {1, 1}, "Nothing to update", 0, "", 3,
         "Installation cancelled: nothing needed installing, but" + notLinked + rest},
        {"nothing to update, then helpers", {1, 1}, "Nothing to update", 0, "", 4,
         "Installation cancelled: nothing needed installing, but" + notLinked + rest},
        {"one package", {1, 1}, "done", 1, "", 3, "Installation cancelled: the package was installed, but" + notLinked + rest},
        {"one of one stopped", {1, 0}, "cancelled", 0, "", 3,
         "Installation cancelled: the package was not installed, and" + notLinked + rest},
        {"none of three", {3, 0}, "cancelled", 0, "", 3,
         "Installation cancelled: none of the 3 packages was installed, and" + notLinked + rest},
        {"two of three", {3, 2}, "cancelled", 2, "", 3,
         "Installation cancelled: 2 of 3 packages were installed, and" + notLinked + rest},
        {"a FAILED row, stopped", {3, 2}, "cancelled", 1, failed, 3,
         "Installation cancelled: 1 of 3 packages was installed, and" + notLinked + " P" + failed.substr(1) + "." + rest},
        {"a FAILED row, done", {3, 3}, "done", 2, failed, 3,
         "Installation cancelled: 2 of 3 packages were installed, and" + notLinked + " P" + failed.substr(1) + "." + rest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StepsRun run;
        run.script.downloads = {{1, 1}};
        run.script.applies = {c.status};
        run.script.applying = c.text;
        run.script.installed = c.installed;
        run.steps.start();
        for (int i = 0; i < c.ticks; ++i)
            EXPECT_TRUE(run.steps.tick());
        if (!c.failure.empty())
            run.script.failIn = "apply wait";
        std::string told = run.steps.cancel();
        if (!c.failure.empty()) {
            // the fake's failure stands for the applier's sentence
            const std::string fake = "Apply wait failed.";
            ASSERT_NE(told.find(fake), std::string::npos) << told;
            told.replace(told.find(fake), fake.size(), "P" + c.failure.substr(1) + ".");
        }
        EXPECT_EQ(told, c.told);
    }
}

// A link step that fails leaves the preset to be written; the run then fails with the
// link's sentence, and a cancel meanwhile tells it.
TEST(InstallerSteps, AFailedLinkStillWritesThePresetThenFails) {
    StepsRun run;
    run.script.downloads = {{1, 1}};
    run.script.applies = {{1, 1}};
    run.script.failIn = "photoshop";
    run.runToEnd();
    const auto& calls = run.script.calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "lightroom"), calls.end());
    EXPECT_EQ(calls.back(), "~updater");
    EXPECT_EQ(run.steps.errorText(), "photoshop failed");
    EXPECT_TRUE(run.steps.failed());

    StepsRun cancelled;
    cancelled.script.downloads = {{1, 1}};
    cancelled.script.applies = {{1, 1}};
    cancelled.script.applying = "done";
    cancelled.script.failIn = "photoshop";
    cancelled.steps.start();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(cancelled.steps.tick());
    ASSERT_EQ(cancelled.steps.step(), InstallerSteps::InstallToLightroom);
    EXPECT_EQ(cancelled.steps.cancel(), "Installation cancelled: every package was installed, but Orvane was not"
                                        " linked into Lightroom. photoshop failed. Run the installer again to install"
                                        " the rest.");
}

TEST(InstallerSteps, ProgressWithoutATotalLeavesTheBar) {
    StepsRun run;
    run.script.downloads = {{0, 0}, {0, 0}, {5, 3}, {5, 5}};
    run.script.applies = {{0, 0}, {2, 4}, {2, 2}};  // a count past its total stays in its step
    run.runToEnd();
    EXPECT_EQ(run.view.values, (std::vector<int>{260, 300, 400, 500, 500, 600, 700, 800}));
}

// The applier's refusal of a package too large for the disk reads as such, naming the
// package rather than its download name.
TEST(InstallerSteps, APackageTooLargeForTheDiskSaysHowMuchItNeeds) {
    StepsRun run;
    run.script.downloads = {{1, 1}};
    run.script.applies = {{2, 2}};
    run.script.applying = "app/Support Files";
    run.script.failIn = "apply wait";
    run.script.outOfSpace = 5ull << 40;
    run.runToEnd();
    const std::string& text = run.steps.errorText();
    const std::string start = "There is not enough room on the disk for app/Support Files: it needs 5.0 TiB, and only ";
    EXPECT_EQ(text.substr(0, start.size()), start) << text;
    EXPECT_NE(text.find(" are free in \""), std::string::npos) << text;
    EXPECT_EQ(text.find("pkg-1-1"), std::string::npos) << text;
    EXPECT_TRUE(run.steps.failed());
}
