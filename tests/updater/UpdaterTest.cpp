/*
 * Drives the updater from end to end in a throwaway HM_HOME. The usual path is that a test writes
 * download files and inserts READY rows for them, runs the updater either on its own thread or in
 * the calling one, and then compares the installed tree, the row states, the status and the error
 * text. Hooks for sync, rename and free space let a test fail, pause or observe a run at a chosen
 * instant; they are plain functions, so they share data with their test through globals. A hook
 * has to be set before the run starts and put back after it has ended.
 */
#include "updater/impl/Updater.h"

#include "MessageOf.h"
#include "updater/TestZip.h"
#include "updater/impl/ApplyLock.h"
#include "updater/impl/PackageDb.h"
#include "updater/impl/QuotedPath.h"
#include "util/prefs/PrefsFile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <random>
#include <semaphore>
#include <streambuf>
#include <thread>

namespace hm {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test::sha1OfBytes;
using test::TestZipEntry;
using test::writeFileBytes;
using test::writeTestZip;
using Row = PackageDb::PackageInfo;

// A private HM_HOME with a package database and its download folder.
class UpdaterTest : public ::testing::Test {
protected:
    // HM_HOME has to be set before the PathHelper is built, so that its paths lie in the scratch
    // folder. The database is made here once; the helpers below open it with false and rely on it
    // being there.
    void SetUp() override
    {
        ::setenv("HM_HOME", scratch_.path().c_str(), 1);
        paths_ = std::make_unique<PathHelper>();
        fs::create_directories(incoming());
        PackageDb::open(paths_->packageDb, true);
    }
    // Runs even when a failed ASSERT has left the test early, so a failing sync or rename does not
    // reach the next test. The free space probe is put back by the tests that set it.
    void TearDown() override
    {
        setFileSystemSync(nullptr);
        setRenameCall(nullptr);
    }

    const PathHelper& paths() const { return *paths_; }
    fs::path incoming() const { return PathHelper::toPath(paths_->incomingDir); }
    fs::path appDir() const { return PathHelper::toPath(paths_->hmAppDir); }
    // Entries of the app folder whose names start with prefix: what extractions left.
    int hiddenInAppDir(const std::string& prefix) const
    {
        // Only direct children are looked at; each name that matches adds 1.
        int n = 0;
        for (const auto& e : fs::directory_iterator(appDir()))
            n += e.path().filename().string().starts_with(prefix);
        return n;
    }

    // A READY row whose download holds bytes.
    Row row(int batch, int seq, const std::string& clientPath, const std::string& bytes, bool unzip = false,
            bool moveContents = false)
    {
        // The row is consistent as built: digest, name and file belong together. A test that wants
        // a bad package changes the row or the file afterwards, before the row is inserted.
        Row r;
        r.batch_id = batch;
        r.seq = seq;
        r.unzip = unzip;
        r.url = "https://example.invalid/p";
        r.sha1 = sha1OfBytes(bytes);
        r.client_path = clientPath;
        r.ready = ST_READY;
        // Batch 2, seq 1 gives "dl-2-1", so rows of different batches never share a download file.
        // Some expected messages spell this name out.
        r.download_path = "dl-" + std::to_string(batch) + "-" + std::to_string(seq);
        r.move_zip_contents = moveContents;
        // The mode is then set to 0644 whatever the umask is, since a download that others can
        // write is refused.
        writeFileBytes(incoming() / r.download_path, bytes);
        ::chmod((incoming() / r.download_path).c_str(), 0644);
        return r;
    }
    // Builds the archive outside the download folder and hands its bytes to row(), which computes
    // the digest and writes the download. With moveContents the entries go one by one into the
    // folder at clientPath; without it the unpacked folder as a whole takes that place.
    Row zipRow(int batch, int seq, const std::string& clientPath, const std::vector<TestZipEntry>& entries,
               bool moveContents)
    {
        const fs::path zip = scratch_.path() / "build.zip";
        writeTestZip(zip, entries);
        Row r = row(batch, seq, clientPath, readFileBytes(zip), true, moveContents);
        // The same build name serves the next call.
        fs::remove(zip);
        return r;
    }
    void insert(const std::vector<Row>& rows)
    {
        PackageDb::PackageList list(rows.begin(), rows.end());
        // The handle lives for this statement only, so the test holds none while the updater runs.
        PackageDb::open(paths_->packageDb, false)->insertBatch(list, false);
    }
    // States in the order allPackages gives the rows. Tests that run several rounds read the tail
    // of this list as the batch inserted last, so they depend on newer batches coming later.
    std::vector<int> states()
    {
        std::vector<int> out;
        const auto rows = PackageDb::open(paths_->packageDb, false)->allPackages();
        for (const auto& r : *rows)
            out.push_back(r.ready);
        return out;
    }
    // The apply thread run to its end; its error text, "" when none.
    std::string runThread(Updater& updater)
    {
        // Polls finished() as a progress display would, and only then calls wait(), which throws
        // in this thread what ended the apply thread. An exception not derived from std::exception
        // would pass through.
        updater.startUpdatingEverything(paths());
        while (!updater.finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        try {
            updater.wait();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // In memory where there is such a file system: the syncs that make a package durable
    // would otherwise wait for every other writer's data on a busy disk.
    test::PackageScratch scratch_{"hm-updater", true};
    // A pointer, because the PathHelper can only be built once SetUp has set HM_HOME, which is
    // after the fixture's members are constructed.
    std::unique_ptr<PathHelper> paths_;
};

// The rows are inserted out of order and three of them write the same file, so its last content
// tells the order: 1 1 writes "first", 1 2 "second" and 2 1 "third". The two zip rows cover both
// ways of unpacking.
TEST_F(UpdaterTest, ReadyRowsAreAppliedInOrderAndMarkedInstalled)
{
    insert({row(2, 1, "{APPDIR}/Plugins/x.8bf", "third"), row(1, 2, "{APPDIR}/Plugins/x.8bf", "second"),
            row(1, 1, "{APPDIR}/Plugins/x.8bf", "first"),
            zipRow(3, 1, "{DOCDIR}/pack", {{"a.txt", "A"}, {"sub/b.txt", "B"}}, false),
            zipRow(3, 2, "{STYLETSDIR}/Packs", {{"s.xml", "S"}}, true)});
    // An explicit empty list, so the run does not depend on the host programs installed on the
    // machine.
    Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
    updater.setVerbosity(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(runThread(updater), "");
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(readFileBytes(appDir() / "Plugins" / "x.8bf"), "third");
    const fs::path doc = PathHelper::toPath(paths().hmDocDir);
    EXPECT_EQ(readFileBytes(doc / "pack" / "sub" / "b.txt"), "B");
    EXPECT_EQ(readFileBytes(PathHelper::toPath(paths().sharedStyletsDir) / "Packs" / "s.xml"), "S");
    // No row names this folder; the run makes it by itself.
    EXPECT_TRUE(fs::is_directory(PathHelper::toPath(paths().recipesDir)));
    EXPECT_EQ(states(), (std::vector<int>{ST_INSTALLED, ST_INSTALLED, ST_INSTALLED, ST_INSTALLED, ST_INSTALLED}));
    // The status holds the total, the count reached and the text shown.
    EXPECT_EQ(updater.status(), (ProgressStatus{5, 5, "done"}));
    const auto first = out.find("1 1 READY");
    const auto second = out.find("1 2 READY");
    const auto third = out.find("2 1 READY");
    // find gives the largest possible value for a line that is missing, so a missing first or
    // second line breaks one of the less-than checks. A missing third would satisfy them, hence
    // its own check.
    EXPECT_TRUE(first < second && second < third && third != std::string::npos) << out;
    EXPECT_NE(out.find("3 1 READY unzip \""), std::string::npos) << out;
}

TEST_F(UpdaterTest, NothingToDoFinishesAtOnce)
{
    Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
    updater.setVerbosity(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(runThread(updater), "");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Nothing to do\n"), std::string::npos);
    // An empty run reports 1 of 1, not 0 of 0.
    EXPECT_EQ(updater.status(), (ProgressStatus{1, 1, "Nothing to update"}));
}

// Every write that reaches standard output, as it arrives.
class WriteRecorder : public std::streambuf {
public:
    // Returns a copy made under the lock, so the caller can walk it while other threads still
    // write.
    std::vector<std::string> writes() const
    {
        std::lock_guard lock(mutex_);
        return writes_;
    }

protected:
    // One call is one entry: text sent in two pieces shows up as two entries, and this is what the
    // test looks for.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        std::lock_guard lock(mutex_);
        writes_.emplace_back(s, static_cast<std::size_t>(n));
        return n;
    }
    // The buffer has no storage of its own, so single characters arrive here and become entries of
    // length one. The result 0 differs from eof and so counts as success.
    int overflow(int c) override
    {
        if (c != traits_type::eof()) {
            std::lock_guard lock(mutex_);
            writes_.emplace_back(1, static_cast<char>(c));
        }
        return 0;
    }

private:
    // Mutable because writes() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<std::string> writes_;
};

// The apply thread and the thread polling it print at once: each line must be one write,
// or the two interleave inside a line.
TEST_F(UpdaterTest, TheApplyAndItsPollerWriteWholeLines)
{
    // The empty round comes first, while the database has no rows yet.
    for (bool nothing : {true, false}) {
        SCOPED_TRACE(nothing ? "nothing to do" : "two packages");
        if (!nothing)
            insert({row(1, 1, "{APPDIR}/Plugins/x.8bf", "x"),
                    zipRow(1, 2, "{DOCDIR}/pack", {{"a.txt", "A"}, {"sub/b.txt", "B"}}, true)});
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        updater.setVerbosity(3);
        WriteRecorder recorder;
        // std::cout belongs to the whole process, so both threads write to the recorder. The old
        // buffer goes back before the recorder is destroyed and before a failed check is reported.
        std::streambuf* const out = std::cout.rdbuf(&recorder);
        const std::string error = runThread(updater);
        std::cout.rdbuf(out);
        EXPECT_EQ(error, "");
        const auto writes = recorder.writes();
        // Guards against an empty recording, for which the loop below would pass without checking
        // a thing.
        EXPECT_GE(writes.size(), 2u);
        // The first line end must also be the last character: "a\n" passes, while "a", "\n" and
        // "a\nb\n" fail.
        for (const auto& w : writes)
            EXPECT_TRUE(!w.empty() && w.back() == '\n' && w.find('\n') == w.size() - 1) << '"' << w << '"';
    }
}

// Each case is a batch of three rows with the spoilt one in the middle: the row before it is
// installed, the spoilt one ends the run, and the one after it is not started. Where the download
// itself is at fault, both rows left go back to DOWNLOADED; where the row or the archive is, they
// stay READY.
TEST_F(UpdaterTest, ABadPackageEndsTheRunAndLeavesItsRowAndTheLaterOnesReady)
{
    struct Case {
        const char* name;
        // Runs after row() and before the insert, so changes to the row reach the database. The
        // archive case renews the digest with the new bytes; otherwise the digest check would stop
        // it before the archive is opened.
        void (*spoil)(Row& r, const fs::path& file);
        const char* error;
        int left = ST_READY;  // the state of the bad row and the later one
    } const cases[] = {
        // a download lost goes back to be fetched again
        {"digest", [](Row& r, const fs::path&) { r.sha1 = std::string(40, '0'); }, "has changed", ST_DOWNLOADED},
        // so does one this run may not trust
        {"writable", [](Row&, const fs::path& f) { ::chmod(f.c_str(), 0664); }, "writable by others", ST_DOWNLOADED},
        {"owner", [](Row&, const fs::path& f) { ASSERT_EQ(::chown(f.c_str(), 4242, 4242), 0); },
         "owned by another user", ST_DOWNLOADED},
        {"link", [](Row&, const fs::path& f) { fs::rename(f, f.string() + ".real"); fs::create_symlink(f.string() + ".real", f); },
         "it is a link", ST_DOWNLOADED},
        {"hidden copy", [](Row& r, const fs::path&) { r.client_path = "{APPDIR}/.good.hm-copy"; },
         "a working file of the updater"},
        {"missing", [](Row&, const fs::path& f) { fs::remove(f); }, "is missing", ST_DOWNLOADED},
        {"system library", [](Row& r, const fs::path&) { r.client_path = "{SYSLIBDIR}/libx.so"; },
         "refusing destination"},
        {"escaping", [](Row& r, const fs::path&) { r.client_path = "{APPDIR}/../x"; }, "refusing destination"},
        {"own database", [](Row& r, const fs::path&) { r.client_path = "{DOCDIR}/package.db"; },
         "the installer's own records"},
        {"own lock", [](Row& r, const fs::path&) { r.client_path = "{DOCDIR}/package.db.lock"; },
         "the installer's own records"},
        {"own configuration", [](Row& r, const fs::path&) { r.client_path = "{APPDIR}//installer.ini"; },
         "the installer's own configuration"},
        {"own downloads", [](Row& r, const fs::path&) { r.client_path = "{DOCDIR}/Downloader/incoming/dl-1-1"; },
         "the installer's own records"},
        {"download name", [](Row& r, const fs::path&) { r.download_path = "../package.db"; }, "download name"},
        {"archive", [](Row& r, const fs::path& f) { writeFileBytes(f, "not a zip"); r.sha1 = sha1OfBytes("not a zip"); r.unzip = true; },
         "is not a zip archive."},
    };
    int batch = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can give a file to another user. The skip comes before the batch number is
        // raised, so the numbers used stay without gaps.
        if (std::string(c.name) == "owner" && ::geteuid() != 0)
            continue;
        ++batch;
        Row bad = row(batch, 2, "{APPDIR}/bad", "bad");
        c.spoil(bad, incoming() / bad.download_path);
        insert({row(batch, 1, "{APPDIR}/good", "good"), bad, row(batch, 3, "{APPDIR}/later", "later")});
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        const std::string error = runThread(updater);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Three rows in all, and the run stands at the second, the one that failed.
        EXPECT_EQ(updater.status(), (ProgressStatus{3, 2, progressText(bad.client_path)}));
        const auto s = states();
        // Only this round's three rows; those of earlier rounds come before them in the list.
        EXPECT_EQ(std::vector<int>(s.end() - 3, s.end()), (std::vector<int>{ST_INSTALLED, c.left, c.left}));
        EXPECT_FALSE(fs::exists(appDir() / "bad"));
        EXPECT_FALSE(fs::exists(appDir() / "later"));
        // the next batch starts clean
        auto db = PackageDb::open(paths().packageDb, false);
        const auto left = db->packagesToInstall();
        for (auto r : *left)
            db->markInstalled(r);
    }
}

// A package that cannot be put in place fails in one sentence naming the package (as
// the progress shows it, not its download name) and the folder, with what went wrong.
TEST_F(UpdaterTest, APackageFailureIsASentenceNamingThePackageAndItsFolder)
{
    // The messages name the folder the package goes into, the parent of its destination, so both
    // cases expect the same folder.
    const std::string plugins = quotedPath(appDir() / "Plugins");
    auto notAZip = [this](int batch) { return row(batch, 1, "{APPDIR}/Plugins/x.zip", "<html>not a zip</html>", true); };
    auto intoAFile = [this](int batch) {
        writeFileBytes(appDir() / "Plugins" / "pack", "a file");
        return zipRow(batch, 1, "{APPDIR}/Plugins/pack", {{"a.txt", "A"}}, true);
    };
    // The makers capture the fixture, so they are std::function objects and not plain function
    // pointers. The first case runs as batch 1, which is why its download is called dl-1-1 in the
    // expected text.
    const struct {
        const char* name;
        std::function<Row(int)> make;
        std::string error;
    } cases[] = {
        {"not a zip", notAZip,
         "The package app/Plugins/x.zip could not be installed in " + plugins + ": the file "
             + quotedPath(incoming() / "dl-1-1") + " is not a zip archive."},
        {"destination a file", intoAFile,
         "The package app/Plugins/pack could not be installed in " + plugins + ": its destination "
             + quotedPath(appDir() / "Plugins" / "pack") + " is a file, not a folder."},
    };
    int batch = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++batch;
        insert({c.make(batch)});
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        const std::string error = runThread(updater);
        EXPECT_EQ(error, c.error);
        // Round 1 leaves the folder empty, round 2 only the file put there beforehand. The folder
        // has to exist both times, since listTree throws on a missing one.
        EXPECT_EQ(test::listTree(appDir() / "Plugins").size(), batch == 2 ? 1u : 0u);
        auto db = PackageDb::open(paths().packageDb, false);
        // Rows still READY would be tried first in the next round, as the lower batch, and end it
        // with this round's error.
        const auto left = db->packagesToInstall();
        for (auto r : *left)
            db->markInstalled(r);
    }
}

// A product folder that is a link leads out of the product's tree: every kind of row is
// refused with a sentence naming it, and what the link leads to stays as it was.
TEST_F(UpdaterTest, ALinkedProductFolderIsRefusedForEveryKindOfRow)
{
    const fs::path plugins = appDir() / "Plugins64";
    const fs::path support = appDir() / "Support Files";
    const std::string linkedPlugins = "the folder " + quotedPath(plugins) + " is a symbolic link, which is not followed.";
    const fs::path stylets = PathHelper::toPath(paths().sharedStyletsDir);
    // linked is the path that becomes a link, folder the one the message says the package was
    // meant for. They differ in the deeper case: the package goes to Plugins64/sub, but the link
    // to blame is Plugins64.
    const struct {
        const char* name;
        fs::path linked;
        std::function<Row(int)> make;
        fs::path folder;
        std::string why;
    } cases[] = {
        {"file", plugins, [this](int b) { return row(b, 1, "{APPDIR}/Plugins64/Orvane.plugin", "new"); },
         plugins, linkedPlugins},
        {"file deeper", plugins, [this](int b) { return row(b, 1, "{APPDIR}/Plugins64/sub/Orvane.plugin", "new"); },
         plugins / "sub", linkedPlugins},
        {"files of a zip", plugins,
         [this](int b) { return zipRow(b, 1, "{APPDIR}/Plugins64/pack", {{"Orvane.plugin", "new"}}, true); },
         plugins, linkedPlugins},
        {"folder of a zip", plugins,
         [this](int b) { return zipRow(b, 1, "{APPDIR}/Plugins64/pack", {{"Orvane.plugin", "new"}}, false); },
         plugins, linkedPlugins},
        {"zip into the link", support,
         [this](int b) { return zipRow(b, 1, "{APPDIR}/Support Files", {{"Orvane.plugin", "new"}}, true); },
         appDir(), "its destination " + quotedPath(support) + " is a symbolic link, which is not followed."},
        {"zip over the link", support,
         [this](int b) { return zipRow(b, 1, "{APPDIR}/Support Files", {{"Orvane.plugin", "new"}}, false); },
         appDir(), "its destination " + quotedPath(support) + " is a symbolic link, which is not followed."},
        // The stylet folder is the shared folder's: a link in its place is no folder of ours.
        {"stylet file", stylets, [this](int b) { return row(b, 1, "{STYLETSDIR}/Orvane.plugin", "new"); }, stylets,
         "the folder " + quotedPath(stylets) + " is a symbolic link, which is not followed."},
    };
    int batch = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++batch;
        const fs::path mine = scratch_.path() / ("vict" + std::to_string(batch)) / "pl";
        writeFileBytes(mine / "Orvane.plugin", "mine");
        // Gives the zip cases something to overwrite or replace behind the link; into an empty
        // folder a wrong write would still show, but not a lost file.
        writeFileBytes(mine / "pack" / "Orvane.plugin", "mine too");
        fs::create_directories(c.linked.parent_path());
        // Clears whatever an earlier round or run left at this path. On a link, remove_all deletes
        // the link and not what it leads to.
        fs::remove_all(c.linked);
        fs::create_directory_symlink(mine, c.linked);
        const auto before = test::listTree(mine);
        const Row made = c.make(batch);
        insert({made});
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        const std::string error = runThread(updater);
        // The whole sentence is compared, so the package, its folder and the link at fault must
        // all be named right.
        EXPECT_EQ(error, "The package " + progressText(made.client_path) + " could not be installed in "
                             + quotedPath(c.folder) + ": " + c.why);
        EXPECT_EQ(test::listTree(mine), before);
        EXPECT_EQ(readFileBytes(mine / "Orvane.plugin"), "mine");
        EXPECT_EQ(readFileBytes(mine / "pack" / "Orvane.plugin"), "mine too");
        // The download is sound, so the row stays READY and does not go back to be fetched again.
        EXPECT_EQ(states().back(), ST_READY);
        // Removes the link alone; the files behind it belong to this round's own folder and are
        // not used again.
        fs::remove(c.linked);
        auto db = PackageDb::open(paths().packageDb, false);
        const auto left = db->packagesToInstall();
        for (auto r : *left)
            db->markInstalled(r);
    }
}

// The user asks to cancel while batch 1 of 2 is being recorded (the sync of its files
// stands for that instant): while the question is open batch 2 does not start, and on
// Yes it never does; batch 1 is recorded and the run ends without an error, saying how
// far it got.
Updater* cancelledUpdater = nullptr;
// Released by the apply thread once the hold is in place, and acquired by the test thread.
std::binary_semaphore askedToCancel{0};
// Runs on the apply thread in place of the real sync, which it still performs at the end. Clearing
// the pointer makes it act once per round: later syncs go straight through. The hold is set before
// the semaphore is released, so when the test thread wakes, batch 2 can no longer start.
int holdAtFirstSync(int fd)
{
    if (cancelledUpdater) {
        cancelledUpdater->hold(true);
        cancelledUpdater = nullptr;
        askedToCancel.release();
    }
    return ::syncfs(fd);
}

TEST_F(UpdaterTest, NothingStartsOnceCancelIsAskedAndAStopEndsTheRun)
{
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        // The Yes round uses batches 1 and 2 and the No round 3 and 4, so the second round's rows
        // sort after those of the first.
        const int b = yes ? 1 : 3;
        insert({row(b, 1, "{APPDIR}/one", "one"), row(b, 2, "{APPDIR}/two", "two"),
                row(b + 1, 1, "{APPDIR}/three", "three")});
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        // Pointer and hook are both set before the start, since the apply thread may reach its
        // first sync at once.
        cancelledUpdater = &updater;
        setFileSystemSync(&holdAtFirstSync);
        updater.startUpdatingEverything(paths());
        askedToCancel.acquire();
        // Long enough for batch 2 to be applied, were the hold not kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fs::exists(appDir() / "three"));
        // A held run is waiting, not over.
        EXPECT_FALSE(updater.finished());
        // Either call ends the hold: stop() lets the run finish without batch 2, hold(false) lets
        // it go on. wait() below would otherwise never return.
        if (yes)
            updater.stop();
        else
            updater.hold(false);
        EXPECT_NO_THROW(updater.wait());
        const auto s = states();
        EXPECT_EQ(std::vector<int>(s.end() - 3, s.end()),
                  (std::vector<int>{ST_INSTALLED, ST_INSTALLED, yes ? ST_READY : ST_INSTALLED}));
        EXPECT_EQ(fs::exists(appDir() / "three"), !yes);
        EXPECT_EQ(updater.cancelled(), yes);
        // On Yes the two rows of the first batch count as done out of three; on No all three do.
        EXPECT_EQ(updater.status(), yes ? (ProgressStatus{3, 2, "cancelled"}) : (ProgressStatus{3, 3, "done"}));
        setFileSystemSync(nullptr);
        // the next round starts clean
        auto db = PackageDb::open(paths().packageDb, false);
        const auto left = db->packagesToInstall();
        for (auto r : *left)
            db->markInstalled(r);
        // A file left here would trip the check in the next round that batch 2 has not started.
        fs::remove(appDir() / "three");
    }
}

// A run cancelled after it marked rows FAILED still tells them, and does not count them as
// installed.
TEST_F(UpdaterTest, ACancelledRunTellsTheRowsItMarkedFailed)
{
    Row bare = row(1, 2, "{APPDIR}/bare", "bare"), bare2 = row(1, 3, "{APPDIR}/bare2", "bare2");
    // Without a digest these two rows are marked FAILED and the rest of the batch goes on, so the
    // batch still reaches its sync, where the run is held.
    bare.sha1.clear();
    bare2.sha1.clear();
    insert({row(1, 1, "{APPDIR}/one", "one"), bare, bare2, row(2, 1, "{APPDIR}/three", "three")});
    Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
    cancelledUpdater = &updater;
    setFileSystemSync(&holdAtFirstSync);
    updater.startUpdatingEverything(paths());
    askedToCancel.acquire();
    // Called straight on the held run; no hold(false) is needed first.
    updater.stop();
    // Differs from an empty message, so a run that ends without throwing can be told from one that
    // throws an empty text.
    std::string error = "(no error)";
    try {
        updater.wait();
    } catch (const std::exception& e) {
        error = e.what();
    }
    setFileSystemSync(nullptr);
    EXPECT_EQ(error, "packages 1 2 (app/bare), 1 3 (app/bare2) not installed: they have no SHA-1 to check their"
                     " downloads against, so they are marked FAILED and not tried again");
    EXPECT_TRUE(updater.cancelled());
    // Of four rows one counts: two are FAILED and the one in batch 2 was never started.
    // installedCount() has to agree.
    EXPECT_EQ(updater.status(), (ProgressStatus{4, 1, "cancelled"}));
    EXPECT_EQ(updater.installedCount(), 1);
    const auto s = states();
    EXPECT_EQ(std::vector<int>(s.end() - 4, s.end()),
              (std::vector<int>{ST_INSTALLED, ST_FAILED, ST_FAILED, ST_READY}));
}

// Unlike a digest that does not match, a missing one does not end the run: the row is set aside as
// FAILED, the row after it is still installed, and the error comes at the end.
TEST_F(UpdaterTest, ARowWithoutASha1IsMarkedFailedOnceAndTheOthersAreInstalled)
{
    int batch = 0;
    // A digest that is too short, 4 digits and not 40, is treated as none at all.
    for (const char* sha1 : {"", "0123"}) {
        SCOPED_TRACE(sha1);
        ++batch;
        Row bare = row(batch, 2, "{APPDIR}/bare", "bare");
        bare.sha1 = sha1;
        insert({row(batch, 1, "{APPDIR}/good", "good"), bare, row(batch, 3, "{APPDIR}/later", "later")});
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        const std::string error = runThread(updater);
        // The two numbers are batch and seq, so round 1 expects "package 1 2 (app/bare) not
        // installed".
        EXPECT_NE(error.find("package " + std::to_string(batch) + " 2 (app/bare) not installed"), std::string::npos)
            << error;
        const auto s = states();
        EXPECT_EQ(std::vector<int>(s.end() - 3, s.end()), (std::vector<int>{ST_INSTALLED, ST_FAILED, ST_INSTALLED}));
        EXPECT_EQ(readFileBytes(appDir() / "later"), "later");
        EXPECT_FALSE(fs::exists(appDir() / "bare"));
        // the next run has nothing left to do
        Updater again(PhotoshopVersions(PhotoshopVersions::List{}));
        // FAILED rows are not picked up again, so the same error is not told a second time.
        EXPECT_EQ(runThread(again), "");
        EXPECT_EQ(again.status(), (ProgressStatus{1, 1, "Nothing to update"}));
    }
}

// The first run pauses once its extraction folder exists, as if it were unpacking.
std::atomic<int> probeCalls{0};
// Two semaphores, one for each direction: the paused run reports that it has reached the probe,
// and the test lets it go on.
std::binary_semaphore firstIsUnpacking{0}, letFirstGoOn{0};
// Serves both runs, but only the call that finds the count at 0 pauses. Were the second run to
// pause as well, it would wait in the very thread that is to release it. The figure returned is
// the real one.
std::uint64_t pausingProbe(const fs::path& folder)
{
    if (probeCalls++ == 0) {
        firstIsUnpacking.release();
        letFirstGoOn.acquire();
    }
    return systemFreeSpace(folder);
}

TEST_F(UpdaterTest, ASecondRunWhileOneAppliesIsRefusedAndTheFirstCompletes)
{
    // Every file's content carries the version and its own number, "v2 7" for f7, so a folder made
    // of two versions cannot pass installed().
    auto version = [&](int v) {
        std::vector<TestZipEntry> entries;
        for (int i = 0; i < 50; ++i)
            entries.push_back({"f" + std::to_string(i), "v" + std::to_string(v) + " " + std::to_string(i)});
        insert({zipRow(v, 1, "{APPDIR}/Plugins64", entries, false)});
    };
    auto installed = [&](int v) {
        for (int i = 0; i < 50; ++i)
            if (test::readFileBytes(appDir() / "Plugins64" / ("f" + std::to_string(i)))
                != "v" + std::to_string(v) + " " + std::to_string(i))
                return false;
        return true;
    };
    // Counts extraction folders in the app folder by the start of their name.
    auto extractions = [&] { return hiddenInAppDir(".hm-unzip-"); };
    version(1);
    Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
    version(2);

    // Set only after version 1 is installed, as that run would otherwise use up the one pause with
    // nobody to release it.
    setFreeSpaceProbe(&pausingProbe);
    std::string firstError = "not run";
    std::thread first([&] {
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        firstError = runThread(updater);
    });
    // From here on the first run is known to stand in the middle of unpacking and to hold the
    // lock.
    firstIsUnpacking.acquire();
    EXPECT_EQ(extractions(), 1);
    std::string secondError;
    try {
        Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
    } catch (const std::exception& e) {
        secondError = e.what();
    }
    EXPECT_NE(secondError.find("another update is applying packages"), std::string::npos) << secondError;
    // Still exactly one: the refused run has made no extraction folder of its own and has not
    // cleared away the first run's as a leftover.
    EXPECT_EQ(extractions(), 1);
    EXPECT_TRUE(installed(1));
    EXPECT_EQ(states(), (std::vector<int>{ST_INSTALLED, ST_READY}));
    letFirstGoOn.release();
    first.join();
    // Put back only after the join, when no run can call the probe any more.
    setFreeSpaceProbe(nullptr);

    EXPECT_EQ(firstError, "");
    EXPECT_TRUE(installed(2));
    EXPECT_EQ(states(), (std::vector<int>{ST_INSTALLED, ST_INSTALLED}));
    EXPECT_EQ(extractions(), 0);
}

// Reports 1000 bytes free, less than the 5000 byte entry needs.
std::uint64_t tinyDisk(const fs::path&) { return 1000; }

TEST_F(UpdaterTest, APackageTooLargeForTheDiskSaysWhatItNeedsAndWhatIsFree)
{
    insert({zipRow(1, 1, "{APPDIR}/Plugins64", {{"f", std::string(5000, 'f')}}, false)});
    setFreeSpaceProbe(&tinyDisk);
    std::string error;
    try {
        Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
    } catch (const std::exception& e) {
        error = e.what();
    }
    setFreeSpaceProbe(nullptr);
    // rfind with position 0 tests the start of the text only. The figure needed is left open, the
    // figure free is checked below.
    EXPECT_EQ(error.rfind("There is not enough room on the disk for app/Plugins64: it needs ", 0), 0u) << error;
    EXPECT_NE(error.find(", and only 1000 bytes are free in \""), std::string::npos) << error;
    // The message names the package as the progress shows it, not the file in the download folder.
    EXPECT_EQ(error.find("incoming"), std::string::npos) << error;
    EXPECT_EQ(states(), (std::vector<int>{ST_READY}));
}

// The old entries are a file, a folder and a link that leads nowhere, so the cleanup has to remove
// each kind. The link needs care: a check that follows it would report that nothing is there.
TEST_F(UpdaterTest, CleanupRemovesOldPanelLinksAndTheVersionCheckCache)
{
    const fs::path host = scratch_.path() / "Adobe Photoshop 2024";
    const fs::path panels = host / "Plug-ins" / "Panels";
    writeFileBytes(panels / "Hollowmere", "old");
    fs::create_directories(panels / "Hollowmere alias");
    fs::create_symlink("/nowhere", panels / "Hollowmere.lnk");
    writeFileBytes(panels / "Other", "theirs");
    const fs::path prefs = PathHelper::toPath(paths().prefsFile);
    writeFileBytes(prefs, R"({"update": {"version": "1.4"}, "panel.x": "1"})");

    // The host folder is given directly, so the cleanup works on this made-up installation and not
    // on one found on the machine.
    Updater updater(PhotoshopVersions(PhotoshopVersions::List{{W64, PathHelper::widen(host.string())}}));
    updater.cleanupOldInstallations(paths());
    EXPECT_EQ(test::listTree(panels), std::vector<std::string>{"Other file theirs"});
    const std::string kept = readFileBytes(prefs);
    EXPECT_EQ(kept.find("update"), std::string::npos) << kept;
    EXPECT_NE(kept.find("\"panel.x\": \"1\""), std::string::npos) << kept;
    EXPECT_EQ(updater.status(), (ProgressStatus{1, 1, "done"}));

    // without the cache the file is left as it is; a broken one (cut short, too deep) is
    // kept as hm.prefs.bak, as the panel and the editor keep it, and fails nothing
    writeFileBytes(prefs, "{\"panel.x\":\"1\"}");
    updater.cleanupOldInstallations(paths());
    // The text has no space after the colon, while a rewritten file has one, as checked above.
    // Equal bytes therefore mean that the file was not written at all.
    EXPECT_EQ(readFileBytes(prefs), "{\"panel.x\":\"1\"}");
    fs::path backup = prefs;
    backup += ".bak";
    // One text ends in the middle of a key, the other nests 200000 arrays, which a parser that
    // calls itself for each level could only follow by using up its stack.
    for (const std::string& broken : {std::string(R"({"update": {"version": "1.4"}, "pan)"),
                                      std::string(200000, '[') + std::string(200000, ']')}) {
        SCOPED_TRACE(broken.substr(0, 20));
        writeFileBytes(prefs, broken);
        EXPECT_NO_THROW(updater.cleanupOldInstallations(paths()));
        // The broken text is kept byte for byte, so nothing the user had in it is lost.
        EXPECT_EQ(readFileBytes(backup), broken);
        boost::property_tree::ptree tree;
        EXPECT_TRUE(prefs::readTree(prefs, tree));
        EXPECT_EQ(tree.count("update"), 0u);
        EXPECT_NO_THROW(updater.cleanupOldInstallations(paths())) << "and the next run too";
    }
    // A folder where the settings file should be is no settings file: passed over.
    fs::remove(prefs);
    // Made with a folder inside, so that the check below also shows that the contents were left
    // alone.
    fs::create_directories(prefs / "inside");
    EXPECT_NO_THROW(updater.cleanupOldInstallations(paths()));
    EXPECT_TRUE(fs::is_directory(prefs / "inside"));
}

// Settings that cannot be updated (here a folder at the lock's name, as a lock another
// program holds) keep their cache and fail no installation.
TEST_F(UpdaterTest, CleanupThatCannotUpdateTheSettingsIsToldAndFailsNothing)
{
    const fs::path prefs = PathHelper::toPath(paths().prefsFile);
    const std::string theirs = R"({"update": {"version": "1.4"}})";
    writeFileBytes(prefs, theirs);
    // Opening a folder for writing fails, so the lock cannot be had.
    fs::create_directories(prefs.string() + ".lock");
    Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
    updater.setVerbosity(1);
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(updater.cleanupOldInstallations(paths()));
    const std::string out = testing::internal::GetCapturedStdout();
    // Start and end of the sentence are checked apart, because the reason between them is the
    // system's own wording.
    EXPECT_NE(out.find("The version check's old cache in the settings file \"" + prefs.string()
                       + "\" was not removed (cannot open "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("); the installation goes on."), std::string::npos) << out;
    EXPECT_EQ(readFileBytes(prefs), theirs);
    EXPECT_EQ(updater.status(), (ProgressStatus{1, 1, "done"}));
}

// Root with the user's HOME (sudo -E) writes nothing through the user's links: a linked
// settings file or lock is passed over with a sentence naming it, and the run goes on.
TEST_F(UpdaterTest, CleanupWithOtherRightsPassesOverTheUsersLinks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the user's folder to another user";
    const fs::path prefs = PathHelper::toPath(paths().prefsFile);
    fs::create_directories(prefs.parent_path());
    // With the folder owned by another uid, the process runs with other rights than the owner of
    // the settings, which is the situation under test.
    ASSERT_EQ(::chown(prefs.parent_path().c_str(), 65534, 65534), 0);
    const fs::path outside = scratch_.path() / "outside.json";
    const std::string theirs = R"({"update": {"version": "1.4"}})";
    fs::path lock = prefs;
    lock += ".lock";
    for (const fs::path& link : {prefs, lock}) {
        SCOPED_TRACE(link.filename().string());
        writeFileBytes(outside, theirs);
        writeFileBytes(prefs, theirs);
        fs::remove(lock);
        fs::remove(link);
        fs::create_symlink(outside, link);
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        updater.setVerbosity(1);
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(updater.cleanupOldInstallations(paths()));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("\"" + link.string() + "\" is a symbolic link"), std::string::npos) << out;
        // Had the cleanup written through the link, the cached entry would be gone from this file.
        EXPECT_EQ(readFileBytes(outside), theirs);
        EXPECT_FALSE(fs::exists(prefs.string() + ".bak"));
        EXPECT_EQ(updater.status(), (ProgressStatus{1, 1, "done"}));
    }
}

// Root with the user's HOME makes the user's folder as the user's, and through none of
// the user's links: one on the way is passed over with a sentence and the run goes on.
TEST_F(UpdaterTest, TheUsersFolderMadeWithOtherRightsIsTheUsersAndFollowsNoLink)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the user's folder to another user";
    const fs::path user = PathHelper::toPath(paths().hmUserDir);
    const fs::path data = user.parent_path();
    const fs::path elsewhere = scratch_.path() / "elsewhere";
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "missing");
        // Each round starts without the user's folder; the second then puts a link in its place.
        fs::remove_all(data);
        fs::create_directories(data);
        fs::create_directories(elsewhere);
        ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
        if (linked) {
            fs::create_symlink(elsewhere, user);
            // lchown changes the link itself, where chown would change the folder it leads to.
            ASSERT_EQ(::lchown(user.c_str(), 65534, 65534), 0);
        }
        insert({row(linked ? 2 : 1, 1, "{APPDIR}/data.bin", "new")});
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        updater.setVerbosity(1);
        testing::internal::CaptureStdout();
        EXPECT_EQ(runThread(updater), "");
        const std::string out = testing::internal::GetCapturedStdout();
        if (linked) {
            EXPECT_NE(out.find("lies behind the symbolic link \"" + user.string() + "\""), std::string::npos) << out;
            // An empty target shows that nothing was made through the link.
            EXPECT_TRUE(fs::is_empty(elsewhere));
        } else {
            for (const fs::path& made : {user, PathHelper::toPath(paths().recipesDir)}) {
                struct stat st {};
                // lstat reads the entry itself, so a link put there would not pass with the owner
                // of its target.
                ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
                EXPECT_EQ(st.st_uid, 65534u) << made;
            }
        }
        EXPECT_EQ(readFileBytes(appDir() / "data.bin"), "new");
    }
}

// A link at the lock's name is never followed: the run fails naming it, rows READY.
TEST_F(UpdaterTest, ALinkAtTheLockFailsTheRunNamingIt)
{
    insert({row(1, 1, "{APPDIR}/data.bin", "new")});
    const fs::path lock = PathHelper::toPath(paths().packageDb).string() + ".lock";
    const fs::path outside = scratch_.path() / "outside";
    writeFileBytes(outside, "theirs");
    // Opening the path without care would follow the link and lock, or create, a file somewhere
    // else.
    fs::create_symlink(outside, lock);
    Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
    updater.startUpdatingEverything(paths());
    // The error of the apply thread comes out of wait(), and messageOf hands back its text.
    const std::string error = hm::test::messageOf([&] { updater.wait(); });
    EXPECT_EQ(error, "The lock file \"" + lock.string() + "\" is a symbolic link, not the lock the installer and the "
                     "updater keep beside the package database; nothing was installed. Remove the link and run this "
                     "again.");
    EXPECT_EQ(readFileBytes(outside), "theirs");
    EXPECT_EQ(states(), (std::vector<int>{ST_READY}));
}

// So is anything else there that is not a plain file: a folder, or a FIFO (neither
// waited on nor locked).
TEST_F(UpdaterTest, AFolderOrFifoAtTheLockFailsTheRunNamingIt)
{
    const fs::path lock = PathHelper::toPath(paths().packageDb).string() + ".lock";
    const struct Case {
        bool folder;
        std::string error;
    } cases[] = {
        {true, "The lock file \"" + lock.string() + "\" is a folder, not the lock the installer and the updater keep "
               "beside the package database; nothing was installed. Remove the folder and run this again."},
        {false, "The lock file \"" + lock.string() + "\" is not a regular file, so not the lock the installer and the "
                "updater keep beside the package database; nothing was installed. Remove it and run this again."},
    };
    // Inserted once for both rounds: a run that fails at the lock leaves the row READY, so the
    // second round finds it again.
    insert({row(1, 1, "{APPDIR}/data.bin", "new")});
    for (const Case& c : cases) {
        // Takes away what the round before put there. Opening a FIFO can block until another
        // process opens its other end, so it also matters that the run comes back at all.
        fs::remove_all(lock);
        if (c.folder)
            fs::create_directories(lock);
        else
            ASSERT_EQ(::mkfifo(lock.c_str(), 0644), 0);
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        updater.startUpdatingEverything(paths());
        const std::string error = hm::test::messageOf([&] { updater.wait(); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(states(), (std::vector<int>{ST_READY}));
    }
}

// The file's other writers (the panel, the editor) change it under hm.prefs.lock.
TEST_F(UpdaterTest, CleanupWaitsForThePreferencesLock)
{
    const fs::path prefs = PathHelper::toPath(paths().prefsFile);
    writeFileBytes(prefs, R"({"update": {"version": "1.4"}, "panel": {"xpos": "7"}})");
    fs::path lockPath = prefs;
    lockPath += ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file and not to the process, so this lock also shuts out the
    // updater's own opening of the file in the same process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
    std::thread cleanup([&] { updater.cleanupOldInstallations(paths()); });
    // Gives the cleanup time to rewrite the file if it did not wait. Closing the descriptor
    // afterwards releases the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(readFileBytes(prefs).find("update"), std::string::npos) << "written while another writer held the lock";
    ::close(fd);
    // Joined only once the lock is free; the other way round both sides would wait for ever.
    cleanup.join();
    const std::string kept = readFileBytes(prefs);
    EXPECT_EQ(kept.find("update"), std::string::npos) << kept;
    EXPECT_NE(kept.find("\"xpos\": \"7\""), std::string::npos) << kept;
}

// What the disk holds when the applier syncs it before recording a batch.
fs::path syncWatched;
// Only added to by the hook; the test clears it before the run it watches.
std::vector<std::string> contentsAtSync;
// Reads every regular file, hidden ones included, at the moment the applier syncs.
// is_regular_file() follows links, so links are left out separately. A second sync would add its
// listing to the first, so a test that compares the whole list also requires that the batch is
// synced once.
int watchingSync(int fd)
{
    for (const auto& e : fs::recursive_directory_iterator(syncWatched))
        if (e.is_regular_file() && !e.is_symlink())
            contentsAtSync.push_back(readFileBytes(e.path()));
    return ::syncfs(fd);
}
// Answers as a file system does that knows no rename flags, with EINVAL, so the applier has to put
// files in place without exchanging two names.
int renameWithoutFlags(int, const char*, int, const char*, unsigned)
{
    errno = EINVAL;
    return -1;
}

TEST_F(UpdaterTest, WhatABatchReplacedIsStillOnTheDiskWhenItIsSynced)
{
    // One row for each way of installing: a single file, a whole unpacked folder and the files of
    // an archive. The tag in each content tells the old version from the new.
    auto version = [&](int v, const std::string& tag) {
        insert({row(v, 1, "{APPDIR}/data.bin", tag + " data"),
                zipRow(v, 2, "{APPDIR}/pack", {{"a", tag + " a"}}, false),
                zipRow(v, 3, "{APPDIR}/files", {{"b", tag + " b"}}, true)});
    };
    int v = 0;
    for (bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchange" : "no exchange");
        // A null pointer brings back the normal rename call.
        setRenameCall(exchange ? nullptr : &renameWithoutFlags);
        // Also puts the old content back after the first round, so each round replaces old by new.
        // The batch numbers run on from 1 to 4.
        version(++v, "old");
        Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
        version(++v, "new");
        syncWatched = appDir();
        contentsAtSync.clear();
        setFileSystemSync(&watchingSync);
        Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
        setFileSystemSync(nullptr);

        std::sort(contentsAtSync.begin(), contentsAtSync.end());
        // Three files in two versions make six contents. Had an old copy been removed before the
        // sync, a crash at that point could leave neither version whole on the disk.
        EXPECT_EQ(contentsAtSync, (std::vector<std::string>{"new a", "new b", "new data", "old a", "old b", "old data"}));
        // The list is exact, so a hidden old copy left behind after the sync would fail it.
        EXPECT_EQ(test::listTree(appDir()), (std::vector<std::string>{"data.bin file new data", "files folder",
                                                                      "files/b file new b", "pack folder",
                                                                      "pack/a file new a"}));
        const auto s = states();
        EXPECT_EQ(std::vector<int>(s.end() - 3, s.end()), (std::vector<int>{ST_INSTALLED, ST_INSTALLED, ST_INSTALLED}));
    }
}

// Every file's content below a folder, hidden ones included.
std::vector<std::string> contentsBelow(const fs::path& folder)
{
    std::vector<std::string> out;
    // Looks at contents and not at names, so the tests need not know under which hidden name an
    // old copy is kept.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && !e.is_symlink())
            out.push_back(readFileBytes(e.path()));
    std::sort(out.begin(), out.end());
    return out;
}
bool holdsContent(const std::vector<std::string>& contents, const std::string& content)
{
    return std::find(contents.begin(), contents.end(), content) != contents.end();
}
// Stands for a disk that cannot store the data: the files are in place, but nothing says they will
// survive a crash.
int failingSync(int)
{
    errno = EIO;
    return -1;
}

// After a failed sync the old copies are the only ones sure to be on the disk: they stay,
// the run fails with that error (added to a failed package's), the rows stay READY and
// the next run completes.
TEST_F(UpdaterTest, AFailedSyncKeepsTheOldCopiesAndFailsTheRun)
{
    int v = 0;
    for (bool exchange : {true, false})
        for (bool packageFails : {false, true}) {
            // Two switches give four rounds of two batches each, 1 and 2 up to 7 and 8.
            SCOPED_TRACE(std::string(exchange ? "exchange" : "no exchange") + (packageFails ? ", a package fails" : ""));
            setRenameCall(exchange ? nullptr : &renameWithoutFlags);
            fs::remove_all(appDir());
            const auto version = [&](int batch, const std::string& tag) {
                std::vector<Row> rows = {row(batch, 1, "{APPDIR}/data.bin", tag + " data"),
                                         zipRow(batch, 2, "{APPDIR}/pack", {{"a", tag + " a"}}, false),
                                         zipRow(batch, 3, "{APPDIR}/files", {{"b", tag + " b"}}, true)};
                // Only the new batch gets the fourth row; the old one has to install without
                // trouble.
                if (packageFails && tag == "new")
                    rows.push_back(row(batch, 4, "{APPDIR}/late", "late"));
                insert(rows);
            };
            version(++v, "old");
            Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
            version(++v, "new");
            // a folder of the user's where the late package's file goes fails it
            if (packageFails)
                writeFileBytes(appDir() / "late" / "mine", "mine");
            setFileSystemSync(&failingSync);
            Updater failing(PhotoshopVersions(PhotoshopVersions::List{}));
            const std::string error = runThread(failing);
            setFileSystemSync(nullptr);

            EXPECT_NE(error.find("cannot sync the installed files in " + quotedPath(appDir())), std::string::npos)
                << error;
            if (packageFails) {
                // Both failures have to be in the one message: the package that failed and the
                // sync after it.
                EXPECT_NE(error.find(quotedPath(appDir() / "late")), std::string::npos) << error;
            }
            const auto contents = contentsBelow(appDir());
            for (const char* old : {"old data", "old a", "old b"})
                EXPECT_TRUE(holdsContent(contents, old)) << old;
            const auto s = states();
            // None of the batch is recorded, not even the packages whose files are already in
            // place, because their data may not have reached the disk.
            const std::size_t n = packageFails ? 4 : 3;
            EXPECT_EQ(std::vector<int>(s.end() - n, s.end()), std::vector<int>(n, ST_READY));

            // Removes the obstacle, so the rerun can install all rows; in the rounds without one
            // this does nothing.
            fs::remove_all(appDir() / "late");
            Updater again(PhotoshopVersions(PhotoshopVersions::List{}));
            EXPECT_EQ(runThread(again), "");
            std::vector<std::string> expected = {"data.bin file new data", "files folder", "files/b file new b",
                                                 "pack folder", "pack/a file new a"};
            // Keeps the list sorted: "late" comes after "files/b" and before "pack", which is
            // index 3.
            if (packageFails)
                expected.insert(expected.begin() + 3, "late file late");
            EXPECT_EQ(test::listTree(appDir()), expected);
            EXPECT_EQ(states().back(), ST_INSTALLED);
        }
}

// One batch that replaces a file twice keeps the original until the batch is synced.
TEST_F(UpdaterTest, AFileReplacedTwiceInABatchKeepsItsOriginalUntilTheSync)
{
    int v = 0;
    for (bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchange" : "no exchange");
        setRenameCall(exchange ? nullptr : &renameWithoutFlags);
        fs::remove_all(appDir());
        // The elements of a braced list are evaluated from left to right, so ++v in the first row
        // has taken effect when the second reads v. As arguments of an ordinary call the order
        // would not be fixed.
        insert({row(++v, 1, "{APPDIR}/data.bin", "original"),
                zipRow(v, 2, "{APPDIR}/files", {{"b", "original b"}}, true)});
        Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
        // One file goes through three versions in the batch and another through two, so a backup
        // kept under one fixed name would be overwritten by the second replacement.
        insert({row(++v, 1, "{APPDIR}/data.bin", "first"), row(v, 2, "{APPDIR}/data.bin", "second"),
                row(v, 3, "{APPDIR}/data.bin", "third"), zipRow(v, 4, "{APPDIR}/files", {{"b", "first b"}}, true),
                zipRow(v, 5, "{APPDIR}/files", {{"b", "second b"}}, true)});
        syncWatched = appDir();
        contentsAtSync.clear();
        setFileSystemSync(&watchingSync);
        Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
        setFileSystemSync(nullptr);

        // Every version in between is expected at the sync as well, not only the original and the
        // last. Only then are the others cleared away, as the listing below shows.
        for (const char* content : {"original", "first", "second", "third", "original b", "first b", "second b"})
            EXPECT_TRUE(holdsContent(contentsAtSync, content)) << content;
        EXPECT_EQ(test::listTree(appDir()),
                  (std::vector<std::string>{"data.bin file third", "files folder", "files/b file second b"}));
        EXPECT_EQ(states().back(), ST_INSTALLED);
    }
}

// Another process reads package.db in a transaction of its own just as the applier comes
// to record its batch, and ends it a moment later.
std::string readerDb;
std::thread reader;
int syncThenRead(int fd)
{
    // Static, so that the thread's lambda can use it without a capture and it outlives the call.
    static std::binary_semaphore reading{0};
    // A thread that has been started and not joined is joinable, so later syncs do not start a
    // second reader.
    if (reader.joinable())
        return ::syncfs(fd);
    reader = std::thread([] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(readerDb.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        // A plain begin takes no lock yet; it is the select that starts the read.
        sqlite3_exec(db, "begin; select count(*) from packages;", nullptr, nullptr, nullptr);
        reading.release();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    // Returns to the applier only once the read has begun, so its attempt to record the batch
    // falls within the 300 ms in which the reader holds the database.
    reading.acquire();
    return ::syncfs(fd);
}

TEST_F(UpdaterTest, AReaderOfTheDatabaseIsWaitedFor)
{
    insert({row(1, 1, "{APPDIR}/data.bin", "new")});
    readerDb = PathHelper::toPath(paths().packageDb).string();
    setFileSystemSync(&syncThenRead);
    Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
    const std::string error = runThread(updater);
    // A std::thread still joinable when it is destroyed ends the program, and this one is global.
    reader.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(states(), std::vector<int>{ST_INSTALLED});
}

// Takes CAP_DAC_OVERRIDE from this thread, so that a root test sees file modes as a user
// does; the capability comes back at the end.
class FileModesApply {
public:
    // When the capability is not there to begin with, as for an ordinary user, nothing is changed
    // and changed_ stays false, so the destructor has nothing to undo.
    FileModesApply()
    {
        if (::syscall(SYS_capget, &header_, was_) != 0 || !(was_[0].effective & (1u << CAP_DAC_OVERRIDE)))
            return;
        __user_cap_data_struct less[2] = {was_[0], was_[1]};
        // Only the effective set loses the bit. It stays in the permitted set, without which the
        // destructor could not raise it again.
        less[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        changed_ = ::syscall(SYS_capset, &header_, less) == 0;
    }
    ~FileModesApply()
    {
        if (changed_)
            ::syscall(SYS_capset, &header_, was_);
    }

private:
    // Version 3 of the interface passes the sets as two 32-bit halves, hence the arrays of two;
    // the capability lies in the first. The 0 stands for the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct was_[2]{};
    bool changed_ = false;
};

TEST_F(UpdaterTest, AnUnwritableDatabaseIsFoundBeforeAnyFileIsReplaced)
{
    const fs::path db = PathHelper::toPath(paths().packageDb);
    struct Case {
        const char* name;
        fs::path made;
        mode_t mode;
    } const cases[] = {
        {"read-only file", db, 0444},
        {"read-only folder", db.parent_path(), 0555},
    };
    // The lock is taken and let go once below, while its folder can still be written, so that the
    // read-only cases are about the database.
    writeFileBytes(appDir() / "data.bin", "old");
    { const ApplyLock made(db); }
    int batch = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++batch;
        insert({row(batch, 1, "{APPDIR}/data.bin", "new " + std::to_string(batch))});
        // Kept in order to restore the mode later; the mask 07777 drops the file type, so 0100644
        // becomes 0644.
        struct stat was {};
        ASSERT_EQ(::stat(c.made.c_str(), &was), 0);
        ASSERT_EQ(::chmod(c.made.c_str(), c.mode), 0);
        std::string error;
        {
            // Lives only in this block: the capability is back before the mode is restored and the
            // second run starts.
            const FileModesApply asAUser;
            try {
                Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
            } catch (const std::exception& e) {
                error = e.what();
            }
        }
        ::chmod(c.made.c_str(), was.st_mode & 07777);
        EXPECT_NE(error.find("cannot write the package database " + db.string()), std::string::npos) << error;
        // Round 2 starts from "new 1", because the rerun of round 1 installed it.
        EXPECT_EQ(readFileBytes(appDir() / "data.bin"), batch == 1 ? "old" : "new 1");
        EXPECT_EQ(states().back(), ST_READY);
        // With the mode restored the same row goes through, so the refused run has left nothing in
        // its way.
        Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
        EXPECT_EQ(readFileBytes(appDir() / "data.bin"), "new " + std::to_string(batch));
        EXPECT_EQ(states().back(), ST_INSTALLED);
    }
}

// Stands in for standard output and holds the writer at one line until let go.
class PauseAtLine : public std::streambuf {
public:
    explicit PauseAtLine(std::string line) : line_(std::move(line)) {}
    std::binary_semaphore reached{0}, goOn{0};

protected:
    // No buffer is set and xsputn is not overridden, so every character comes through here. They
    // are gathered until a line end, and the finished line is compared as a whole. On a match the
    // writing thread stops inside its own print call until goOn is released, and so holds still
    // just before the step that the line announces.
    int overflow(int c) override
    {
        if (c == traits_type::eof())
            return 0;
        if (c != '\n') {
            text_ += static_cast<char>(c);
            return c;
        }
        if (text_ == line_) {
            reached.release();
            goOn.acquire();
        }
        // Each line is compared by itself, whether or not it matched.
        text_.clear();
        return c;
    }

private:
    std::string line_, text_;
};

// The uninstall has removed the shared folder and is about to remove the app folder when
// a downloader makes a new database and an applier starts on it.
TEST_F(UpdaterTest, AnApplyStartedDuringAnUninstallIsRefused)
{
    const fs::path docDir = PathHelper::toPath(paths().hmDocDir);
    for (bool docDirThere : {true, false}) {
        SCOPED_TRACE(docDirThere ? "with the shared folder" : "without the shared folder");
        writeFileBytes(appDir() / "Plugins" / "old.8bf", "old");
        if (!docDirThere)
            fs::remove_all(docDir);
        // Has to match the line the uninstall prints, character for character. Were that line
        // worded otherwise, reached would never be released and the test would hang at the
        // acquire.
        PauseAtLine pause("removing " + quotedPath(appDir()));
        std::streambuf* const out = std::cout.rdbuf(&pause);
        std::string uninstallError;
        std::thread uninstall([&] {
            // An exception that left the thread's function would end the whole test program, so it
            // is kept as text and checked after the join.
            try {
                Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
                updater.setVerbosity(1);
                updater.developerUninstall(paths(), false);
            } catch (const std::exception& e) {
                uninstallError = e.what();
            }
        });
        // The uninstall now stands between its two removals with its lock still held.
        pause.reached.acquire();
        // The shared folder is gone by now in both rounds, so the download folder and the database
        // are made anew, as a downloader would.
        fs::create_directories(incoming());
        PackageDb::open(paths().packageDb, true);
        insert({row(1, 1, "{APPDIR}/Plugins/new.8bf", "new")});
        std::string applyError;
        try {
            Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
        } catch (const std::exception& e) {
            applyError = e.what();
        }
        // The order matters: let the uninstall go on, wait until it has ended, and only then give
        // std::cout its buffer back, since the thread prints through pause until then.
        pause.goOn.release();
        uninstall.join();
        std::cout.rdbuf(out);

        EXPECT_EQ(uninstallError, "");
        EXPECT_NE(applyError.find("another update is applying packages"), std::string::npos) << applyError;
        // The new row is untouched and its database is still there: the uninstall does not remove
        // the shared folder a second time.
        EXPECT_EQ(states(), std::vector<int>{ST_READY});
        EXPECT_FALSE(fs::exists(appDir()));
        // The lock file must not stay behind, even though the folder was made again while the
        // uninstall was running.
        EXPECT_FALSE(fs::exists(docDir / "package.db.lock"));
        fs::remove_all(docDir);
    }
}

// The uninstall has removed the shared folder with the package records when an applier
// starts: it says so in a sentence, not with the database's words.
TEST_F(UpdaterTest, AnApplyWhileTheRecordsAreGoneSaysSo)
{
    writeFileBytes(appDir() / "Plugins" / "old.8bf", "old");
    PauseAtLine pause("removing " + quotedPath(appDir()));
    std::streambuf* const out = std::cout.rdbuf(&pause);
    std::thread uninstall([&] {
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        updater.setVerbosity(1);
        updater.developerUninstall(paths(), false);
    });
    // Nothing makes the database again here, so the apply below finds no records at all, where the
    // test before this one finds a held lock.
    pause.reached.acquire();
    std::string applyError;
    try {
        Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
    } catch (const std::exception& e) {
        applyError = e.what();
    }
    pause.goOn.release();
    uninstall.join();
    std::cout.rdbuf(out);
    EXPECT_EQ(applyError, "There is nothing to install: the package records " + quotedPath(PathHelper::toPath(paths().packageDb))
                              + " are missing (the installer has not run, or Orvane is being uninstalled)."
                                " Run the installer to install Orvane.");
}

// An empty file, as a stopped installer leaves it, holds nothing to install, as no file
// does: the run says so and leaves it for the installer.
TEST_F(UpdaterTest, EmptyRecordsAreNothingToInstall)
{
    const fs::path db = PathHelper::toPath(paths().packageDb);
    // SQLite accepts a file of no bytes as a database without tables, so opening it succeeds and
    // the updater has to notice the emptiness itself.
    fs::remove(db);
    writeFileBytes(db, "");
    std::string error;
    try {
        Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
    } catch (const std::exception& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "There is nothing to install: the package records " + quotedPath(db)
                         + " are empty (the installer stopped before it recorded any package)."
                           " Run the installer to install Orvane.");
    // Still no bytes: the run has not written tables into it.
    EXPECT_EQ(fs::file_size(db), 0u);
}

// Round k installs version k over version k - 1 in a child that is killed at a random
// instant; every file must then be whole, old or new, and a second run must finish.
TEST_F(UpdaterTest, AKillAtAnyInstantLeavesEveryFileOldOrNewAndTheRerunCompletes)
{
    constexpr int kFiles = 2000;
    constexpr int kRounds = 20;
    // The first 1500 of the 2000 files lie at the top as f0000 to f1499, the rest in a subfolder
    // from sub/g1500 on, so a kill can also fall between folders.
    auto name = [](int i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, i < kFiles * 3 / 4 ? "f%04d" : "sub/g%04d", i);
        return std::string(buf);
    };
    // The 200 dots at the end make a file that was cut short differ from both versions. Number -1
    // stands for data.bin.
    auto content = [](int version, int i) { return "v" + std::to_string(version) + " " + std::to_string(i) + std::string(200, '.'); };
    auto packages = [&](int version) {
        std::vector<TestZipEntry> entries;
        for (int i = 0; i < kFiles; ++i)
            entries.push_back({name(i), content(version, i)});
        insert({zipRow(version, 1, "{APPDIR}/pkg", entries, true),
                row(version, 2, "{APPDIR}/data.bin", content(version, -1))});
    };
    const fs::path pkg = appDir() / "pkg";
    // Reads data.bin first and then every file of the package. A missing file reads as "" and so
    // fails as well. With orOlder each file may be of either version by itself: files are whole
    // one by one, the batch is not. It stops at the first bad file rather than report thousands.
    auto check = [&](int version, bool orOlder) {
        for (int i = -1; i < kFiles; ++i) {
            const std::string got = readFileBytes(i < 0 ? appDir() / "data.bin" : pkg / name(i));
            const bool ok = got == content(version, i) || (orOlder && got == content(version - 1, i));
            if (!ok) {
                ADD_FAILURE() << "version " << version << " file " << i << ": " << got.substr(0, 20);
                return;
            }
        }
    };
    auto leftovers = [&] { return hiddenInAppDir(".hm-"); };

    packages(0);
    auto timedRun = [&] {
        const auto start = std::chrono::steady_clock::now();
        Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
        return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    };
    // Kills fall anywhere in the time a whole run took last.
    auto fullRun = timedRun();
    check(0, false);

    // A fixed seed gives the same fractions in every run of the test; where the kills fall still
    // varies with the machine's speed.
    std::mt19937 random(28);
    int killedMidway = 0;
    for (int version = 1; version <= kRounds; ++version) {
        packages(version);
        // Multiplied before dividing, as the microseconds are whole numbers: a run of 40000 with
        // 250 drawn gives 10000. The result is always shorter than the last run.
        const auto at = fullRun * (random() % 1000) / 1000;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit on both ways out. Returning from the test would run the
        // fixture's destructor in the child as well and delete the scratch folder the parent is
        // still using.
        if (child == 0) {
            try {
                Updater(PhotoshopVersions(PhotoshopVersions::List{})).updateEverything(paths());
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        // Should the child have ended before the kill, it stays a zombie until the waitpid, so its
        // number cannot have passed to another process.
        std::this_thread::sleep_for(at);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        killedMidway += WIFSIGNALED(status);
        // Killed or finished without error; a child that failed by itself exits with 1 and stops
        // the test here.
        ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
        check(version, true);

        // The run that completes the batch also sets the time span for the next kill. After a
        // child that finished in time it has nothing left to do and is short, so the next kill
        // comes early.
        fullRun = timedRun();
        check(version, false);
        EXPECT_EQ(PackageDb::open(paths().packageDb, false)->packagesToInstall()->size(), 0u);
        // The rerun also clears what the killed run left hidden in the app folder.
        EXPECT_EQ(leftovers(), 0);
    }
    // At least 5 of the 20 children have to die in the middle of their work; otherwise the rounds
    // would mostly show that an undisturbed run works.
    EXPECT_GE(killedMidway, kRounds / 4);
}

} // namespace
} // namespace hm

// {SYSLIBDIR} has a short form although packages may not go there, since the refusal still names
// the package. A placeholder that is not known stays as written.
TEST(ProgressText, ShowsEveryFolderPlaceholderShort)
{
    const struct {
        const char* clientPath;
        const char* shown;
    } cases[] = {
        {"{APPDIR}/Plugins/a.plugin", "app/Plugins/a.plugin"},
        {"{DOCDIR}/Recipes/r.ovr", "doc/Recipes/r.ovr"},
        {"{STYLETSDIR}/Warm/warm.ovl", "doc/Stylets/Warm/warm.ovl"},
        {"{SYSLIBDIR}/libx.so", "lib/libx.so"},
        {"{OTHER}/x", "{OTHER}/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hm::progressText(c.clientPath), c.shown) << c.clientPath;
}
