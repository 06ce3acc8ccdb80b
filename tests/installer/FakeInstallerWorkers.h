/*
 * Replaces the installer's download and apply workers with fakes that do no work. A test fills in
 * a Script, passes it to FakeWorkers, and the workers made from it all write to and read from that
 * one object. Calls end up in a single ordered list, so a test can compare the sequence across
 * both workers. Progress comes from queues that advance with each status poll, not with time, and
 * the Script must outlive the workers because their destructors still write to it.
 */
#pragma once
// Fake downloader and applier for the installer's steps and window: every call is
// recorded in a script, which also says which call throws and what the workers report.

#include "installer/InstallerSteps.h"
#include "updater/impl/Extraction.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace hm::test {

using hm::InstallerSteps;

// What the fakes did, in order, and what they are told to do.
struct Script {
    std::vector<std::string> calls;
    // Compared with the complete recorded name, such as "apply wait" or "download hold".
    std::string failIn;        // the call that throws
    bool throwNonStandard = false;
    std::uint64_t outOfSpace = 0;  // > 0: the failing call lacks this many bytes of disk
    std::string applying;          // the applier's status text
    int installed = 0;             // the packages the applier recorded
    bool packageUnderWay = false;  // the worker has not finished, even when stopped
    // A queue needs at least one entry before its worker is polled.
    std::deque<std::pair<int, int>> downloads, applies;  // {total, current}, one per poll

    // Records first and throws afterwards, so a failing call still shows up in the list. If
    // several failure settings are on, the non-standard exception wins over the disk space one,
    // and a runtime_error is the default.
    void call(const std::string& name) {
        calls.push_back(name);
        if (name != failIn)
            return;
        if (throwNonStandard)
            throw 42;
        if (outOfSpace)
            throw hm::OutOfSpace("/x/Downloader/incoming/pkg-1-1", outOfSpace, 300ull << 20, "/opt/Hollowmere");
        throw std::runtime_error(name + " failed");
    }
    static InstallerSteps::Progress next(std::deque<std::pair<int, int>>& q) {
        // The last entry is never removed, so it repeats for later polls. With {3, 0} and {3, 3}
        // queued, the first poll gives 0 of 3 and every later one 3 of 3. Calling front() on an
        // empty queue is undefined.
        const auto [total, current] = q.front();
        if (q.size() > 1)
            q.pop_front();
        return {total, current, ""};
    }
};

inline bool done(const InstallerSteps::Progress& p) {
    // Requires a total of at least 1, so the initial 0 of 0 does not pass for finished.
    return p.total >= 1 && p.current == p.total;
}

class FakeDownloader : public InstallerSteps::DownloadWorker {
public:
    explicit FakeDownloader(Script& s) : s_(s) {}
    // Bypasses call(), since an exception leaving a destructor would end the program.
    ~FakeDownloader() override { s_.calls.push_back("~downloader"); }
    void spawn(const hm::PathHelper&) override { s_.call("spawn"); }
    InstallerSteps::Progress status() const override { return last_ = Script::next(s_.downloads); }
    // Judges the progress seen by the latest status() call, so the final queue entry counts only
    // once it has been polled. packageUnderWay overrides even a stop, which lets a test hold the
    // worker in an unfinished state.
    bool finished() const override { return !s_.packageUnderWay && (stopped_ || done(last_)); }
    void wait() override { s_.call("download wait"); }
    void hold(bool held) override { s_.call(held ? "download hold" : "download release"); }
    void stop() override {
        // If the script makes this call throw, stopped_ stays false and the worker does not count
        // as stopped.
        s_.call("download stop");
        stopped_ = true;
    }

private:
    Script& s_;
    // Mutable because status() is const but must remember its result for finished().
    mutable InstallerSteps::Progress last_;
    bool stopped_ = false;
};

class FakeUpdater : public InstallerSteps::ApplyWorker {
public:
    explicit FakeUpdater(Script& s) : s_(s) {}
    ~FakeUpdater() override { s_.calls.push_back("~updater"); }
    void cleanupOldInstallations(const hm::PathHelper&) override { s_.call("cleanup"); }
    void startUpdatingEverything(const hm::PathHelper&) override { s_.call("start"); }
    InstallerSteps::Progress status() const override {
        // Takes its numbers from the applies queue, separate from the downloads, and adds the
        // text, which a test can change between polls.
        last_ = Script::next(s_.applies);
        last_.text = s_.applying;
        return last_;
    }
    bool finished() const override { return !s_.packageUnderWay && (stopped_ || done(last_)); }
    void wait() override { s_.call("apply wait"); }
    void hold(bool held) override { s_.call(held ? "apply hold" : "apply release"); }
    void stop() override {
        s_.call("apply stop");
        stopped_ = true;
    }
    int installedCount() const override { return s_.installed; }
    void setupHelpers(const hm::PathHelper&) override { s_.call("helpers"); }
    void installToPhotoshop(const hm::PathHelper&) override { s_.call("photoshop"); }
    void installToLightroom(const hm::PathHelper&) override { s_.call("lightroom"); }

private:
    Script& s_;
    mutable InstallerSteps::Progress last_;
    bool stopped_ = false;
};

class FakeWorkers : public InstallerSteps::Workers {
public:
    explicit FakeWorkers(Script& s) : s_(s) {}
    std::unique_ptr<InstallerSteps::DownloadWorker> makeDownloader(const InstallerSteps::Server& server,
                                                                   int) override {
        // Host and prefix are joined without a separator: "h" and "/p" are recorded as "downloader
        // h/p". Creation is pushed straight to the list, so failIn cannot make it throw.
        s_.calls.push_back("downloader " + server.host + server.pathPrefix);
        return std::make_unique<FakeDownloader>(s_);
    }
    std::unique_ptr<InstallerSteps::ApplyWorker> makeUpdater(int) override {
        s_.calls.push_back("updater");
        return std::make_unique<FakeUpdater>(s_);
    }

private:
    Script& s_;
};

} // namespace hm::test
