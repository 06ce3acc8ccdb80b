/*
 * Runs the downloader against a local HTTPS server and judges each run by four things: the error
 * text, the printed output, the package records and the files in the download folder. A test lays
 * out a reply with serveList, replaces single routes afterwards to make a transfer misbehave,
 * calls runDownloader, then reads the outcome through rows, incomingNames and the server's request
 * log. The fixture's tests share one server, whose routes and log are emptied before each test,
 * while the home folder is new for each. Table tests put a further home in force for each case, so
 * no records carry over. The last two tests do without the fixture: one starts a server for each
 * certificate case, the other needs none.
 */
#include "downloader/impl/Downloader.h"

#include "MessageOf.h"
#include "downloader/HttpsTestServer.h"
#include "updater/HostHome.h"
#include "updater/impl/FileDigest.h"
#include "updater/impl/ApplyLock.h"
#include "updater/impl/PackageDb.h"
#include "updater/impl/QuotedPath.h"
#include "updater/TestZip.h"
#include "updater/impl/Updater.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <thread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

using hm::Downloader;
using hm::PackageDb;
using hm::PathHelper;
using hm::test::HttpsTestServer;
using hm::test::ServerCert;
using hm::test::ServerRoute;
using hm::test::fileRoute;
namespace fs = std::filesystem;

namespace {

// Gives the digest as hexadecimal text. Each Crypto++ filter owns the one attached to it, so the
// nested new objects need no delete, while sha and out are only referred to and must outlive the
// pipeline.
std::string sha1Of(const std::string& data)
{
    std::string out;
    CryptoPP::SHA1 sha;
    // The argument true pumps the whole input inside the constructor, so out is already complete
    // when the temporary source dies at the end of this statement.
    CryptoPP::StringSource(data, true,
                           new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(out))));
    return out;
}

// Content that is the same on each call for the same n and seed, so a test can build it again to
// compare. Byte 0 with seed 1 is 1 >> 13 = 0, so the content can hold NUL bytes and must be
// handled by length and in binary mode.
std::string bytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
    return s;
}

// Undoes percent-encoding only: a plus sign stays a plus sign. Two characters after the % that are
// not hexadecimal make std::stoi throw.
std::string percentDecoded(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Needs two characters after the %. In "%41" the check is 0 + 2 < 3 and gives "A"; a %
        // with fewer than two characters behind it is copied as it is.
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The value of key in a request target's query, decoded.
std::string queryValue(const std::string& target, const std::string& key)
{
    // The delimiter is part of the search, so that looking for "batch" does not match inside
    // "clientbatch".
    size_t at = target.find("&" + key + "=");
    if (at == std::string::npos)
        at = target.find("?" + key + "=");
    // A text rather than an empty string, so that a key that is absent differs from one sent with
    // an empty value.
    if (at == std::string::npos)
        return "(missing)";
    // Steps over the delimiter, the key and the equals sign. In "/x?a=1&b=2" the key b is found at
    // 6, and 6 + 1 + 2 = 9 is the index of the 2.
    at += key.size() + 2;
    // For the last key, find gives npos; npos - at is still longer than what is left, and substr
    // stops at the end of the string.
    return percentDecoded(target.substr(at, target.find('&', at) - at));
}

// One row of a list together with the content served for it. Empty sha1 and destination are
// replaced in serveList, so a test fills them in only to make a row differ from a good one.
struct Package {
    Package(std::string n, std::string c, std::string s = {}, std::string d = {})
        : name(std::move(n)), content(std::move(c)), sha1(std::move(s)), destination(std::move(d))
    {
    }
    std::string name;     // served at /1.3.3/pkg/<name>
    std::string content;
    std::string sha1;     // default: the content's
    std::string destination;
};

// What one run left behind besides records and files. The status is read once the run has finished
// and before wait() is called.
struct RunResult {
    std::string error;  // empty when the run succeeded
    std::string out;    // standard output and standard error
    hm::ProgressStatus status;
};

// Holds what the tests share. The helpers build a new PathHelper on each call instead of keeping
// one, so they look into the home in force at that moment, also when a test has put a fresh one in
// place.
class DownloaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new HttpsTestServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    // Empties the routes and the log only. Files written by earlier tests stay in the server's
    // folder, which is why the reply files need names of their own.
    void SetUp() override
    {
        server->clearRoutes();
        server->clearLog();
    }

    // The reply database with one row per package, batch `batch`.
    void serveList(const std::vector<Package>& packages, std::int64_t batch = 5, const std::string& cookie = {})
    {
        // The counter is never set back, so each reply gets a file no earlier test has written
        // rows to. Tests that change the file afterwards find the latest one under replies - 1.
        const fs::path file = server->dir() / ("reply-" + std::to_string(replies++) + ".db");
        auto db = PackageDb::open(PathHelper::widen(file.string()), true);
        PackageDb::PackageList rows;
        int seq = 0;
        for (const auto& p : packages) {
            PackageDb::PackageInfo row;
            row.batch_id = batch;
            // Rows count from 1 within the batch, so the second package of batch 5 is row 5/2, as
            // the refusal messages call it.
            row.seq = ++seq;
            // A name that begins with "http" is used as the whole URL, which lets a test point a
            // row at another server or scheme. Other names go below the server's own package path.
            row.url = p.name.rfind("http", 0) == 0 ? p.name : "https://{ORVANE}/pkg/" + p.name;
            row.sha1 = p.sha1.empty() ? sha1Of(p.content) : p.sha1;
            row.client_path = p.destination.empty() ? "{APPDIR}/Plugins/" + p.name : p.destination;
            // A name that would climb out of the download folder if the downloader used it. The
            // tests expect the downloader to choose its own file name instead.
            row.download_path = "../../escaped-" + p.name;
            rows.push_back(row);
            server->writeFile(p.name, p.content);
            ServerRoute r;
            r.file = p.name;
            // Each package starts out with a well-behaved route. A test that wants a failure must
            // replace the route after serveList, since serveList would overwrite it.
            server->route("/1.3.3/pkg/" + p.name, r);
        }
        db->insertBatch(rows, false);
        // Closes the database before its file gets a route, so the server does not hand out a file
        // that is still open for writing here.
        db.reset();
        ServerRoute list;
        list.file = file.filename().string();
        list.cookie = cookie;
        server->route("/1.3.3/available.php", list);
    }

    // Against on (the suite's server when none), or against the host and port at.
    RunResult runDownloader(int verbosity = 1, Downloader::ClientFacts facts = {}, HttpsTestServer* on = nullptr,
                            const Downloader::Bounds& bounds = {}, const std::string& at = {})
    {
        on = on ? on : server;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        RunResult result;
        {
            // The inner block destroys the downloader before the captured output is collected, so
            // what it prints while it shuts down is in the result too.
            PathHelper paths;
            Downloader d(at.empty() ? on->hostPort() : at, "", HttpsTestServer::caFile().string(), facts);
            d.setVerbosity(verbosity);
            // A few milliseconds instead of the normal pause, so that cases with three attempts
            // stay quick.
            d.setRetryPause(std::chrono::milliseconds(5));
            d.setBounds(bounds);
            d.spawn(paths);
            // Polls instead of calling wait() at once, because wait() throws for a failed run and
            // the status is to be read in either case.
            while (!d.finished())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            result.status = d.status();
            // messageOf answers "(no exception)" when nothing was thrown; the next lines turn that
            // into the empty string that means success in RunResult.
            result.error = hm::test::messageOf([&] { d.wait(); });
            if (result.error == "(no exception)")
                result.error.clear();
        }
        // Standard output comes first and standard error after it, so the order of messages across
        // the two streams is lost. Tests should look for texts, not for their sequence.
        result.out = testing::internal::GetCapturedStdout();
        result.out += testing::internal::GetCapturedStderr();
        return result;
    }

    // Opens the records anew on each call, so the list is a snapshot of that moment. Keep the
    // returned pointer in a variable while using references into the list.
    PackageDb::ListPtr rows()
    {
        return PackageDb::open(PathHelper().packageDb, false)->allPackages();
    }
    fs::path incoming() const { return PathHelper::toPath(PathHelper().incomingDir); }
    // Names in the download folder, and whether anything at all left the private home.
    std::vector<std::string> incomingNames() const
    {
        std::vector<std::string> names;
        // A folder that was never made counts as an empty one, since a run that fails early may
        // not create it.
        if (fs::exists(incoming()))
            for (const auto& e : fs::directory_iterator(incoming()))
                names.push_back(e.path().filename().string());
        // Directory iteration has no fixed order; sorting lets a test compare the names with a
        // vector.
        std::sort(names.begin(), names.end());
        return names;
    }

    static HttpsTestServer* server;
    static int replies;
    // A member, so it is built before SetUp and torn down after each test. A case that needs clean
    // records inside a test declares another HostHome in its loop.
    hm::test::HostHome home;
};

HttpsTestServer* DownloaderTest::server = nullptr;
int DownloaderTest::replies = 0;

// The plain successful run and the one after it: rows become READY, files match byte for byte, and
// the next request starts from the newest recorded batch.
TEST_F(DownloaderTest, ThreeRowsBecomeReadyWithVerifiedFiles)
{
    const std::vector<Package> packages = {{"a.zip", bytes(3000, 1)}, {"b.8bf", bytes(70000, 2)}, {"c.txt", "c"}};
    serveList(packages, 5);
    RunResult r = runDownloader(2);
    ASSERT_EQ(r.error, "") << r.out;
    EXPECT_NE(r.out.find("Got list of 3 updates"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fetch succeeded"), std::string::npos) << "no trace below verbosity 3";

    auto list = rows();
    ASSERT_EQ(list->size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& row = (*list)[i];
        EXPECT_EQ(row.ready, hm::ST_READY);
        // serveList sent "../../escaped-..." as the name, so a slash here would mean that the sent
        // name had been taken over.
        EXPECT_EQ(row.download_path.find('/'), std::string::npos) << "the server's name is ignored";
        std::ifstream in(incoming() / row.download_path, std::ios::binary);
        std::string got((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(got, packages[i].content);
    }
    EXPECT_EQ(incomingNames().size(), 3u) << "no .part left";
    EXPECT_FALSE(fs::exists(home.root() / "escaped-a.zip"));

    auto requests = server->requests();
    // One request for the list and one for each of the three packages. They come in row order, so
    // index 1 is a.zip.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(queryValue(requests[0].target, "clientbatch"), "0");
    EXPECT_EQ(queryValue(requests[0].target, "attempt"), "1");
    EXPECT_EQ(requests[1].target, "/1.3.3/pkg/a.zip?attempt=1");

    // A second run finds nothing new and asks from batch 5 on.
    serveList({}, 6);
    // The second run's reply has no rows. Clearing the log now makes the next count cover that run
    // alone.
    server->clearLog();
    r = runDownloader(1);
    ASSERT_EQ(r.error, "") << r.out;
    EXPECT_EQ(r.status, (hm::ProgressStatus{1, 1, "nothing to download"}));
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(queryValue(server->requests()[0].target, "clientbatch"), "5");
}

// Checks that a batch number keeps its upper half both in the records and in the next request.
TEST_F(DownloaderTest, ABatchBeyond32BitsIsAskedOnWhole)
{
    // 4294967297, which is 1 when cut to 32 bits. A truncated value would therefore look like a
    // valid small batch instead of failing visibly.
    const std::int64_t batch = (std::int64_t(1) << 32) + 1;
    serveList({{"a.txt", "a"}}, batch);
    RunResult r = runDownloader(1);
    ASSERT_EQ(r.error, "") << r.out;
    ASSERT_EQ(rows()->size(), 1u);
    EXPECT_EQ(rows()->front().batch_id, batch);

    // With no rows the batch argument is not stored anywhere, so the number asked for next can
    // only come from the first run's record.
    serveList({}, batch + 1);
    server->clearLog();
    r = runDownloader(1);
    ASSERT_EQ(r.error, "") << r.out;
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(queryValue(server->requests()[0].target, "clientbatch"), std::to_string(batch));
}

// Makes b.bin fail in a different way for each case while a.bin arrives intact, so the test sees
// both what the failure leaves and what it does to the row before it.
TEST_F(DownloaderTest, FailedDownloadsLeaveNoFileAndTheirRowNone)
{
    struct Case {
        const char* what;
        ServerRoute route;  // how b.bin is served
        std::string sha1;   // empty: the right one
        std::string error;  // what the run fails with
    };
    ServerRoute notFound;
    notFound.status = 404;
    notFound.reason = "Not Found";
    ServerRoute truncated;
    truncated.cut = 0.5;
    // More cuts than there are attempts, so that no retry gets the whole file.
    truncated.cutTimes = 99;
    ServerRoute noReason;
    noReason.status = 500;
    noReason.noReason = true;
    ServerRoute redirect;
    redirect.status = 302;
    redirect.reason = "Found";
    ServerRoute unavailable;
    unavailable.status = 503;
    unavailable.reason = "Installation complete - you can close this window";
    // The message names the package by its destination with the short folder name:
    // {APPDIR}/Plugins/b.bin is shown as app/Plugins/b.bin.
    const std::string failed = "The download of app/Plugins/b.bin from " + server->hostPort() + " failed: ";
    // The wrong digest has 40 hexadecimal digits, so the list itself is accepted and the failure
    // comes only after the transfer. The odd 503 phrase must appear in quotes beside the status,
    // so that it cannot be read as the installer's own message.
    const Case cases[] = {
        {"wrong digest", {}, std::string(40, 'e'),
         failed + "the file that arrived is not the one the package list names (its SHA-1 differs)"},
        {"404", notFound, "", failed + "the server answered with status 404 (\"Not Found\")."},
        {"empty reason", noReason, "", failed + "the server answered with status 500."},
        {"redirect", redirect, "",
         failed + "the server answered with status 302 (\"Found\"), a redirection, which is not followed."},
        {"503", unavailable, "",
         failed + "the server answered with status 503 (\"Installation complete - you can close this window\")."},
        {"truncated", truncated, "", failed + "the connection was cut before the whole file arrived."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hm::test::HostHome fresh;
        serveList({{"a.bin", bytes(1000, 3)}, {"b.bin", bytes(5000, 4), c.sha1}});
        ServerRoute route = c.route;
        // Cases that answer with status 200 still need content: the wrong-digest and truncated
        // cases get the real b.bin. The error statuses are served without a file.
        if (route.body.empty() && route.status == 200)
            route.file = "b.bin";
        server->route("/1.3.3/pkg/b.bin", route);
        RunResult r = runDownloader(0);
        // Compares only as many characters as the expected text has, so the message may go on
        // after it. EXPECT_EQ on the two strings shows both when they differ.
        EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
        auto list = rows();
        ASSERT_EQ(list->size(), 2u);
        EXPECT_EQ((*list)[0].ready, hm::ST_DOWNLOADED) << "no row of a failed run becomes READY";
        EXPECT_EQ((*list)[1].ready, hm::ST_NONE);
        // Exactly one name, the one recorded for a.bin: the failed package has left neither a
        // finished nor a partial file.
        EXPECT_EQ(incomingNames(), std::vector<std::string>{(*list)[0].download_path});
    }
}

// A server failing for the moment (5xx) is asked again, up to three times; a 404 or a
// redirection is asked once.
TEST_F(DownloaderTest, OnlyATransientAnswerIsAskedAgain)
{
    // Counts how often the server is asked for b.bin. With "502 twice" the first two requests get
    // the status and the third gets the file, hence three attempts and no error.
    const std::string failed = "The download of app/Plugins/b.bin from " + server->hostPort() + " failed: ";
    const struct {
        const char* what;
        int status;
        // How many requests are answered with the status before the file is served; 0 means that
        // the status never ends.
        int statusTimes;
        size_t attempts;
        std::string error;
    } cases[] = {
        {"503 once", 503, 1, 2, ""},
        {"502 twice", 502, 2, 3, ""},
        {"503 always", 503, 0, 3, failed + "the server answered with status 503 (\"Error\")."},
        {"404", 404, 0, 1, failed + "the server answered with status 404 (\"Error\")."},
        {"302", 302, 0, 1, failed + "the server answered with status 302 (\"Error\"), a redirection, which is not followed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hm::test::HostHome fresh;
        serveList({{"a.bin", bytes(1000, 3)}, {"b.bin", bytes(5000, 4)}});
        ServerRoute route = fileRoute("b.bin");
        route.status = c.status;
        route.statusTimes = c.statusTimes;
        server->route("/1.3.3/pkg/b.bin", route);
        server->clearLog();
        const RunResult r = runDownloader(0);
        EXPECT_EQ(r.error, c.error) << r.out;
        size_t asked = 0;
        // Matches the start of the target only, because each attempt appends its own "?attempt="
        // value.
        for (const auto& request : server->requests())
            asked += request.target.rfind("/1.3.3/pkg/b.bin", 0) == 0;
        EXPECT_EQ(asked, c.attempts);
        // The last row is b.bin: READY when a retry got through, NONE when the attempts ended in
        // an error.
        EXPECT_EQ(rows()->back().ready, c.error.empty() ? hm::ST_READY : hm::ST_NONE);
    }
}

// Both kinds of server are asked for the rest of the file, but only one of them honours the range.
// Appending a full answer to the kept half would spoil the file, so the answer decides, not the
// request.
TEST_F(DownloaderTest, ACutTransferResumesOnlyOnARangeAnswer)
{
    const std::string content = bytes(400000, 5);
    for (bool ranges : {true, false}) {
        SCOPED_TRACE(ranges ? "ranges" : "no ranges");
        hm::test::HostHome fresh;
        serveList({{"big.bin", content}});
        ServerRoute route;
        route.file = "big.bin";
        // Half of 400000 bytes: the first transfer stops after 200000, and the second request
        // therefore asks for "bytes=200000-".
        route.cut = 0.5;
        route.ranges = ranges;
        server->route("/1.3.3/pkg/big.bin", route);
        server->clearLog();
        RunResult r = runDownloader(0);
        ASSERT_EQ(r.error, "") << r.out;
        auto list = rows();
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].ready, hm::ST_READY);
        EXPECT_EQ(*hm::test::readWholeFile(incoming() / (*list)[0].download_path), content);
        auto requests = server->requests();
        // The list, the transfer that was cut and the one that finished.
        ASSERT_EQ(requests.size(), 3u);
        EXPECT_EQ(requests[2].target, "/1.3.3/pkg/big.bin?attempt=2");
        EXPECT_EQ(requests[2].range, "bytes=200000-");
        // With ranges 200000 + 200000 = 400000 bytes are sent. Without them the second answer
        // starts from the beginning again: 200000 + 400000 = 600000.
        EXPECT_EQ(requests[1].bytesSent + requests[2].bytesSent, ranges ? 400000 : 600000);
    }
}

// An empty file has a valid SHA-1, which serveList computes as for any content, so the digest
// check passes and only the warning points to it.
TEST_F(DownloaderTest, ZeroBytesAreWarnedAboutAndAccepted)
{
    serveList({{"empty.txt", ""}});
    RunResult r = runDownloader(1);
    ASSERT_EQ(r.error, "") << r.out;
    EXPECT_NE(r.out.find("*** DID YOU REALLY MEAN TO DOWNLOAD 0 BYTES?"), std::string::npos) << r.out;
    EXPECT_EQ((*rows())[0].ready, hm::ST_READY);
}

// The reply is an SQLite file, and a WAL-mode one gains companions when it is read.
TEST_F(DownloaderTest, AWalModeListLeavesNothingInTheTemporaryFolder)
{
    serveList({{"a.bin", "a"}});
    {
        sqlite3* raw = nullptr;
        // serveList raises the counter after using it, so the file just written carries the number
        // before.
        const fs::path reply = server->dir() / ("reply-" + std::to_string(replies - 1) + ".db");
        ASSERT_EQ(sqlite3_open(reply.c_str(), &raw), SQLITE_OK);
        // SQLite stores the journal mode in the database file itself, so the downloaded copy is in
        // WAL mode as well.
        ASSERT_EQ(sqlite3_exec(raw, "pragma journal_mode=wal", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    const fs::path tmp = home.folder("tmp");
    const char* old = getenv("TMPDIR");
    // Copied before setenv, because the pointer from getenv may no longer hold the old value once
    // the variable changes.
    const std::string oldTmp = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    RunResult r = runDownloader(0);
    // Put back before the first assertion on the result: a failing ASSERT returns at once and
    // would leave TMPDIR changed for the tests that follow.
    if (old)
        setenv("TMPDIR", oldTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    ASSERT_EQ(r.error, "") << r.out;
    EXPECT_EQ((*rows())[0].ready, hm::ST_READY);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}

// Another user of a shared temporary folder puts a write-ahead log beside the reply while
// it arrives: read with it, the list would be theirs.
TEST_F(DownloaderTest, NoOtherUserCanRewriteTheListWhileItArrives)
{
    // Only root can switch the child process to another user ID. Without it the test is skipped,
    // not failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    serveList({{"a.bin", "a"}});
    const fs::path reply = server->dir() / ("reply-" + std::to_string(replies - 1) + ".db");
    char pattern[] = "/tmp/hm-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path tmp = pattern;
    // mkdtemp makes a folder for its owner alone. Mode 01777 opens it to all users and adds the
    // sticky bit, as on a usual shared temporary folder.
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
    const fs::path theirs = tmp / "theirs.db";
    // The order matters: the served reply is put into WAL mode first, then copied, and only the
    // copy gets the update. The copy's log thus belongs to the same database content but changes
    // client_path.
    for (const auto& [db, sql] : {std::pair{reply, "pragma journal_mode=wal"},
                                  {theirs, "update packages set client_path = '{APPDIR}/theirs'"}}) {
        if (db == theirs)
            fs::copy_file(reply, theirs);
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        // Their log must stay when they close.
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    // The rest of the test would show nothing without this log, so its absence ends the test here.
    ASSERT_TRUE(fs::exists(theirs.string() + "-wal"));
    ::chmod((theirs.string() + "-wal").c_str(), 0644);
    // Cut once, so that the reply is there over two attempts.
    ServerRoute cut;
    // Replaces the route from serveList with one for the same file that breaks off halfway, which
    // lengthens the time in which the other process can act.
    cut.file = reply.filename().string();
    cut.cut = 0.5;
    server->route("/1.3.3/available.php", cut);

    // The other user puts their log beside everything that appears, inside it too.
    const std::string script = "while :; do for f in '" + tmp.string()
                               + "'/hm-list-*; do case \"$f\" in *-wal) continue;; esac; cp '" + theirs.string()
                               + "-wal' \"$f-wal\"; cp '" + theirs.string()
                               + "-wal' \"$f/available.db-wal\"; done 2>/dev/null; sleep 0.01; done";
    // In a group of its own, so that its copies die with it.
    const pid_t other = fork();
    // Both child and parent set the process group, so the group exists whichever of them runs
    // first. The parent needs it for kill with a negative ID, which reaches the shell and its
    // running cp.
    if (other == 0) {
        ::setpgid(0, 0);
        // The group is changed first, because a process that has given up the root user ID may no
        // longer change it.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0)
            execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        // Leaves at once without the exit handlers and buffered output inherited from the test
        // process. It is reached only if changing the IDs or starting the shell fails.
        _exit(127);
    }
    ::setpgid(other, other);
    setenv("TMPDIR", tmp.c_str(), 1);
    RunResult r = runDownloader(0);
    unsetenv("TMPDIR");
    ::kill(-other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    // A copy killed mid-call may still finish one file.
    std::error_code gone;
    // Tries again while remove_all reports an error, up to 500 times with 10 ms between, so for
    // about five seconds. The comma expression makes the error code the loop's condition.
    for (int i = 0; i < 500 && (fs::remove_all(tmp, gone), gone); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(gone) << gone.message();
    ASSERT_EQ(r.error, "") << r.out;
    ASSERT_EQ(rows()->size(), 1u);
    // The path must be the one served; "{APPDIR}/theirs" would mean that the other user's log had
    // been read with the list.
    EXPECT_EQ((*rows())[0].client_path, "{APPDIR}/Plugins/a.bin");
}

// Checks that a local write error is named as such, leaves the row and folder clean, and is not
// treated like a network failure worth another attempt.
TEST_F(DownloaderTest, AFullDiskIsNamedAndLeavesNoFile)
{
    serveList({{"big.bin", bytes(600000, 8)}});
    // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
    // an error that the downloader can report.
    auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit goes down, to half of the 600000 bytes served. The hard limit stays, so
    // the old value can be set again afterwards.
    small.rlim_cur = 300000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    RunResult r = runDownloader(0);
    // Limit and signal handling are restored before the checks, since the limit applies to the
    // whole test process.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldSignal);
    // rfind with position 0 tests for a prefix. The message goes on with the file's name in the
    // download folder, which the downloader chose and the test does not know.
    EXPECT_EQ(r.error.rfind("The download of app/Plugins/big.bin from " + server->hostPort()
                                + " failed: the disk is full (writing \"" + incoming().string() + "/",
                            0),
              0u)
        << r.error;
    EXPECT_EQ((*rows())[0].ready, hm::ST_NONE);
    EXPECT_TRUE(incomingNames().empty());
    // The server logs a request once it has stopped sending.
    for (int i = 0; i < 200 && server->requests().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above ends as soon as two requests are logged; this extra pause gives an unwanted
    // third one time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server->requests().size(), 2u) << "a local failure is not retried";
}

// A server that never stops sending, fast or as a trickle, or one that announces too
// much: every transfer ends by its bytes or its time, with nothing marked and nothing
// left, and one that grew too large is not tried again.
TEST_F(DownloaderTest, ABodyWithoutEndIsCutOff)
{
    using namespace std::chrono_literals;
    // The limits are small enough for a quick test, and apart enough that each case meets only
    // one. At 4e6 bytes a second 1 MiB is passed in about 0.26 s, well before 700 ms; at 4e3 only
    // some 2800 bytes arrive in that time.
    Downloader::Bounds bounds;
    bounds.listBytes = 1 << 20;
    bounds.packageBytes = 1 << 20;
    bounds.listTime = 700ms;
    bounds.packageTime = 700ms;
    struct Case {
        const char* what;
        const char* path;  // the route that never ends
        double rate;       // bytes a second; 0: a file beyond the bound, its length announced
        std::string error;
        size_t requests;  // the list's and the package's, retries included
        size_t attempts;  // of the path
    };
    const std::string package = "The download of app/Plugins/b.bin from " + server->hostPort() + " failed: ";
    const std::string list = "The download of the package list from " + server->hostPort() + " failed: ";
    const std::string timeout = "Connection timeout! Retry? ";
    // A transfer that runs out of time is tried three times, one that is too large only once. So
    // the slow package makes 1 + 1 + 3 = 5 requests (list, a.bin, three times b.bin) and the fast
    // one 3.
    const Case cases[] = {
        {"fast package", "/1.3.3/pkg/b.bin", 4e6, package + "it is larger than 1 MiB.", 3, 1},
        {"slow package", "/1.3.3/pkg/b.bin", 4e3, timeout + package + "it did not finish in time.", 5, 3},
        {"announced package", "/1.3.3/pkg/b.bin", 0, package + "it is larger than 1 MiB.", 3, 1},
        {"fast list", "/1.3.3/available.php", 4e6, list + "it is larger than 1 MiB.", 1, 1},
        {"slow list", "/1.3.3/available.php", 4e3, timeout + list + "it did not finish in time.", 3, 3},
        {"announced list", "/1.3.3/available.php", 0, list + "it is larger than 1 MiB.", 1, 1},
    };
    // One byte more than the bound, the smallest size that must be refused.
    server->writeFile("large.bin", bytes((1 << 20) + 1, 9));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hm::test::HostHome fresh;
        serveList({{"a.bin", bytes(1000, 3)}, {"b.bin", bytes(5000, 4)}});
        ServerRoute endless;
        endless.endless = c.rate;
        server->route(c.path, c.rate > 0 ? endless : fileRoute("large.bin"));
        server->clearLog();
        // Verbosity 3 prints a "fetch" line for each attempt, which the count below relies on.
        RunResult r = runDownloader(3, {}, nullptr, bounds);
        EXPECT_EQ(r.error, c.error);
        size_t attempts = 0;
        const std::string fetch = "fetch \"https://" + server->hostPort() + c.path;
        // Counts the attempts in the trace, which is complete when the run returns. The server's
        // log may lag behind, because a request is entered there only after sending has stopped.
        for (size_t at = r.out.find(fetch); at != std::string::npos; at = r.out.find(fetch, at + 1))
            ++attempts;
        EXPECT_EQ(attempts, c.attempts);
        const auto list = rows();
        for (const auto& row : *list)
            EXPECT_NE(row.ready, hm::ST_READY) << row.client_path;
        // When the list itself fails no rows are recorded, so there is a second row to look at
        // only in the package cases.
        if (list->size() == 2) {
            EXPECT_EQ((*list)[1].ready, hm::ST_NONE);
        }
        // Only the finished package stays, and no .part.
        EXPECT_EQ(incomingNames().size(), list->empty() ? 0u : 1u);
        // Waits up to about two seconds for the server to log the requests it was still sending
        // when the client hung up.
        for (int i = 0; i < 200 && server->requests().size() < c.requests; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(server->requests().size(), c.requests);
    }
}

// A stop ends the transfer under way without the owner joining the thread: finished()
// tells when it has, and the package leaves no file and its row NONE.
TEST_F(DownloaderTest, AStopEndsTheTransferUnderWay)
{
    serveList({{"a.bin", bytes(1000, 3)}, {"b.bin", bytes(5000, 4)}});
    ServerRoute endless;
    // A trickle, so that b.bin is still arriving when the stop comes.
    endless.endless = 4e3;
    server->route("/1.3.3/pkg/b.bin", endless);
    testing::internal::CaptureStdout();
    std::string error;
    {
        PathHelper paths;
        Downloader d(server->hostPort(), "", HttpsTestServer::caFile().string());
        d.spawn(paths);
        // a.bin is in, b.bin's body arrives.
        const auto underWay = [&] {
            const auto names = incomingNames();
            return names.size() == 2
                   && std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".part"); });
        };
        // At most 3000 rounds of 5 ms, so a downloader that never gets this far fails the test
        // after about 15 seconds instead of hanging it.
        for (int i = 0; i < 3000 && !underWay(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(underWay());
        d.stop();
        // Must become true without a call to wait(), since an owner may only poll after asking for
        // the stop.
        for (int i = 0; i < 3000 && !d.finished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(d.finished());
        // A stopped run counts as failed: wait() throws, and its message says that the run was
        // cancelled.
        error = hm::test::messageOf([&] { d.wait(); });
    }
    testing::internal::GetCapturedStdout();
    EXPECT_NE(error.find("cancelled"), std::string::npos) << error;
    const auto list = rows();
    const auto b = std::find_if(list->begin(), list->end(),
                                [](const auto& row) { return row.client_path.ends_with("b.bin"); });
    ASSERT_NE(b, list->end());
    EXPECT_EQ(b->ready, hm::ST_NONE);
    // Only the finished package stays, and no .part.
    const auto names = incomingNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_FALSE(names[0].ends_with(".part"));
}

// The download folder leads elsewhere through a link: nothing is fetched into it or
// removed from it.
TEST_F(DownloaderTest, ALinkedDownloadFolderIsRefused)
{
    serveList({{"a.bin", bytes(1000, 3)}});
    const fs::path mine = home.folder("mine");
    home.file("mine/incoming/a.bin", "mine");
    // The link stands in for the parent of the download folder, not for the folder itself. A check
    // of the last path component alone would see an ordinary folder.
    const fs::path linked = PathHelper::toPath(PathHelper().hmDocDir) / "Downloader";
    fs::create_directories(linked.parent_path());
    fs::create_directory_symlink(mine, linked);
    const RunResult r = runDownloader(0);
    EXPECT_EQ(r.error, "The download folder " + hm::quotedPath(incoming()) + " cannot be used: the folder "
                           + hm::quotedPath(linked) + " is a symbolic link, which is not followed.");
    // The file behind the link keeps its name and content, and nothing has been added next to it.
    EXPECT_EQ(hm::test::listTree(mine), (std::vector<std::string>{"incoming folder", "incoming/a.bin file mine"}));
}

// Nothing listens on the port: the failure names the list and the server and says the
// connection was refused, not that it timed out.
TEST_F(DownloaderTest, ARefusedConnectionIsNamedAsRefused)
{
    // The last argument replaces the test server's address. The others are given only to reach it
    // and keep their default values.
    const RunResult r = runDownloader(0, {}, nullptr, {}, "127.0.0.1:1");
    EXPECT_EQ(r.error, "The download of the package list from 127.0.0.1:1 failed: the connection was refused.");
    EXPECT_TRUE(rows()->empty());
    EXPECT_TRUE(incomingNames().empty());

    // A row fetched from another server than the list's names that server.
    hm::test::HostHome fresh;
    // The name is a whole URL here, so the destination has to be given: the default would put the
    // URL into the path.
    serveList({{"https://127.0.0.1:1/x.bin", "x", "", "{APPDIR}/Plugins/x.bin"}});
    const RunResult other = runDownloader(0);
    EXPECT_NE(other.error.find(" from 127.0.0.1:1 failed: the connection was refused."), std::string::npos)
        << other.error;
}

// A page of a web server that is not the download server, in place of the list: the
// failure says so in a sentence naming the server, and the page's bytes shown on the
// terminal cannot steer it.
TEST_F(DownloaderTest, AnHtmlPageForTheListIsNamedAsNoPackageList)
{
    // ESC ] 0 ; text BEL is the terminal sequence that sets a window title, so printing the page
    // as it is would act on the user's terminal.
    server->writeFile("index.html", "<!DOCTYPE html><html><body>\x1b]0;owned\x07Welcome</body></html>");
    server->route("/1.3.3/available.php", fileRoute("index.html"));
    RunResult r = runDownloader(0);
    EXPECT_EQ(r.error, "The download of the package list from " + server->hostPort()
                           + " failed: the server's answer is not a package list (is " + server->hostPort()
                           + " the download server?).");
    // The control bytes must appear as readable text, a backslash with x1b and x07, with the rest
    // of the page unchanged.
    EXPECT_NE(r.out.find("\\x1b]0;owned\\x07Welcome"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_TRUE(rows()->empty());
}

// One unacceptable row is enough to drop the list. The check covers the whole list before anything
// is stored or fetched, so the good row in front of it has no effect either.
TEST_F(DownloaderTest, HostileRowsRefuseTheWholeList)
{
    struct Case {
        const char* what;
        Package bad;
    };
    // Two cases look harmless unless the path is resolved first: one starts in an allowed folder
    // and climbs out with "..", the other spells installer.ini with backslashes, a "." step and a
    // capital letter.
    const Case cases[] = {
        {"http URL", {"http://127.0.0.1/x", "x"}},
        {"no digest", {"x", "x", "not-a-digest"}},
        {"system folder", {"x", "x", "", "{SYSLIBDIR}/x"}},
        {"climbing out", {"x", "x", "", "{DOCDIR}/../../etc/x"}},
        {"own database", {"x", "x", "", "{DOCDIR}/package.db"}},
        {"own configuration", {"x", "x", "", "{APPDIR}/installer.ini"}},
        {"own configuration, spelt otherwise", {"x", "x", "", "{APPDIR}\\.\\Installer.ini"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hm::test::HostHome fresh;
        // The bad row comes second in batch 5, so the message has to name it as row 5/2.
        serveList({{"good.bin", "good"}, c.bad});
        server->clearLog();
        RunResult r = runDownloader(0);
        EXPECT_EQ(r.error.rfind("The package list from " + server->hostPort() + " is refused: row 5/2 ", 0), 0u)
            << r.error;
        EXPECT_TRUE(rows()->empty()) << "nothing of the list is stored";
        EXPECT_TRUE(incomingNames().empty());
        // The one request is the list's own.
        EXPECT_EQ(server->requests().size(), 1u) << "no package is fetched";
    }
}

TEST_F(DownloaderTest, MachineFactsTravelIntactAndTheCookieIsNeverShown)
{
    Downloader::ClientFacts facts;
    // Space, &, =, ? and # would end or split the value if they were sent bare. percentDecoded
    // does not turn a plus sign into a space, so spaces have to arrive percent-encoded too.
    facts.machine.processorName = "Intel(R) Core(TM) i7 & more  =x?y#z";
    facts.machine.osVersion = "6.1";
    facts.machine.machineGuid = "0a1b2c3d-0000-4000-8000-000000000000";
    facts.hostVersions = "[64]Adobe Photoshop 2024,[64]Adobe Photoshop Lightroom";
    const std::string cookie = "c00k1e-s3cr3t-v4lue";
    serveList({{"a.bin", "aaaa"}}, 9, cookie);
    // Verbosity 3 traces what is sent and received, so this is the setting at which the cookie
    // could show up in the output.
    RunResult r = runDownloader(3, facts);
    ASSERT_EQ(r.error, "") << r.out;
    EXPECT_NE(r.out.find("H-OUT: "), std::string::npos) << "the trace is on at verbosity 3";
    EXPECT_NE(r.out.find("fetch succeeded: result 0"), std::string::npos);
    EXPECT_EQ(r.out.find(cookie), std::string::npos) << r.out;

    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(queryValue(requests[0].target, "cpubrand"), facts.machine.processorName);
    EXPECT_EQ(queryValue(requests[0].target, "psversions"), facts.hostVersions);
    EXPECT_EQ(queryValue(requests[0].target, "hwuuid"), facts.machine.machineGuid);
    EXPECT_EQ(requests[1].cookie, "PHPSESSID=" + cookie) << "the session goes on with the packages";
}

// Stops a run in the middle of its second package, damages the first one's file, and expects the
// next run to finish both from the records alone.
TEST_F(DownloaderTest, AnInterruptedRunIsVerifiedAndFinishedNextTime)
{
    const std::string a = bytes(2000, 6), b(3000, 'b');
    serveList({{"a.bin", a}, {"b.bin", b}});
    ServerRoute stalled;
    stalled.body = b;
    // 1500 of the 3000 bytes are sent, then the transfer stands still, so b.bin stays under way
    // until the downloader is destroyed.
    stalled.cut = 0.5;
    stalled.stall = 30;
    server->route("/1.3.3/pkg/b.bin", stalled);
    {
        // Destroying the downloader while b is under way stops it.
        PathHelper paths;
        Downloader d(server->hostPort(), "", HttpsTestServer::caFile().string(), {});
        d.setVerbosity(0);
        d.setRetryPause(std::chrono::milliseconds(5));
        d.spawn(paths);
        // The count reaches 2 when the second package begins. Testing finished() as well keeps the
        // loop from running forever if the run fails before that.
        while (d.status().current < 2 && !d.finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(d.finished()) << d.status();
    }
    auto list = rows();
    ASSERT_EQ(list->size(), 2u);
    // The first package was complete, but the run was not, so its row stays at DOWNLOADED and does
    // not become READY.
    EXPECT_EQ((*list)[0].ready, hm::ST_DOWNLOADED);
    EXPECT_EQ((*list)[1].ready, hm::ST_NONE);
    EXPECT_EQ(incomingNames(), std::vector<std::string>{(*list)[0].download_path}) << "no .part of b left";

    // The kept file of a is damaged meanwhile: the next run fetches it again.
    std::ofstream(incoming() / (*list)[0].download_path, std::ios::binary) << "damaged";
    server->route("/1.3.3/pkg/b.bin", fileRoute("b.bin"));
    // The new list is empty: what the next run fetches comes from rows already recorded.
    serveList({}, 6);
    ServerRoute fileA;
    fileA.file = "a.bin";
    server->route("/1.3.3/pkg/a.bin", fileA);
    server->route("/1.3.3/pkg/b.bin", fileRoute("b.bin"));
    RunResult r = runDownloader(0);
    ASSERT_EQ(r.error, "") << r.out;
    list = rows();
    EXPECT_EQ((*list)[0].ready, hm::ST_READY);
    EXPECT_EQ((*list)[1].ready, hm::ST_READY);
    // The row said DOWNLOADED while the file held "damaged". Getting the real content back shows
    // that the file is checked again and not accepted on the row's word.
    EXPECT_EQ(*hm::test::readWholeFile(incoming() / (*list)[0].download_path), a);
    EXPECT_EQ(*hm::test::readWholeFile(incoming() / (*list)[1].download_path), b);
}

// The server sends batch 5 again with a new row: what is recorded stays as it is, the new
// row is fetched.
TEST_F(DownloaderTest, RowsSentAgainAreSkipped)
{
    // Both lists use batch 5, so a.bin is row 5/1 each time and b.bin arrives as the new row 5/2.
    serveList({{"a.bin", "a"}}, 5);
    RunResult r = runDownloader(0);
    ASSERT_EQ(r.error, "") << r.out;
    const std::string firstName = rows()->front().download_path;
    serveList({{"a.bin", "a"}, {"b.bin", "b"}}, 5);
    r = runDownloader(1);
    ASSERT_EQ(r.error, "") << r.out;
    EXPECT_NE(r.out.find("Skipped 1 updates already recorded"), std::string::npos) << r.out;
    auto list = rows();
    ASSERT_EQ(list->size(), 2u);
    // The same file name as before: the recorded row was kept, not replaced by the one sent again.
    EXPECT_EQ((*list)[0].download_path, firstName);
    EXPECT_EQ((*list)[0].ready, hm::ST_READY);
    EXPECT_EQ((*list)[1].ready, hm::ST_READY);
    EXPECT_EQ(*hm::test::readWholeFile(incoming() / (*list)[1].download_path), "b");
}

// A second installer while one runs (or an update applies) is told so before it asks the
// server anything.
TEST_F(DownloaderTest, ASecondInstallerIsToldThatOneIsRunning)
{
    serveList({{"a.bin", "a"}});
    const fs::path db = PathHelper::toPath(PathHelper().packageDb);
    // No run has created the folder yet, and the lock is taken on a path inside it.
    fs::create_directories(db.parent_path());
    RunResult r;
    {
        // Held only within this block. The run after it takes place without the lock and must
        // succeed, so the refusal leaves nothing behind.
        const hm::ApplyLock running(db);
        r = runDownloader(0);
    }
    EXPECT_NE(r.error.find("Another installer or update is already running for these folders"), std::string::npos)
        << r.error;
    // An empty log shows that the lock is tested before the list is requested.
    EXPECT_TRUE(server->requests().empty());
    r = runDownloader(0);
    EXPECT_EQ(r.error, "") << r.out;
}

// A READY row whose download went (a cleaned download folder) or changed (a crash before
// the file reached the disk) goes back with the rows after it; the next installer run
// fetches it again and completes.
TEST_F(DownloaderTest, AReadyRowWhoseDownloadIsLostIsFetchedAgain)
{
    // Each case spoils downloads between a successful run and the update, and lists the states the
    // three rows must have afterwards.
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& incoming, const std::string& second);
        // Rows are applied in order. When only the second download is spoilt, the first row is
        // already INSTALLED and the second and third go back; with the folder gone the first one
        // goes back as well.
        std::vector<int> afterApply;
    } const cases[] = {
        {"missing", [](const fs::path& in, const std::string& b) { fs::remove(in / b); },
         {hm::ST_INSTALLED, hm::ST_DOWNLOADED, hm::ST_DOWNLOADED}},
        {"changed", [](const fs::path& in, const std::string& b) { std::ofstream(in / b, std::ios::binary) << "torn"; },
         {hm::ST_INSTALLED, hm::ST_DOWNLOADED, hm::ST_DOWNLOADED}},
        {"folder cleaned", [](const fs::path& in, const std::string&) { fs::remove_all(in); },
         {hm::ST_DOWNLOADED, hm::ST_DOWNLOADED, hm::ST_DOWNLOADED}},
        // the right bytes in a file the applier does not trust
        {"writable by others", [](const fs::path& in, const std::string& b) { ::chmod((in / b).c_str(), 0666); },
         {hm::ST_INSTALLED, hm::ST_DOWNLOADED, hm::ST_DOWNLOADED}},
        {"a link", [](const fs::path& in, const std::string& b) {
             fs::rename(in / b, in / "elsewhere");
             fs::create_symlink(in / "elsewhere", in / b);
         },
         {hm::ST_INSTALLED, hm::ST_DOWNLOADED, hm::ST_DOWNLOADED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hm::test::HostHome fresh;
        const std::vector<Package> packages = {{"a.bin", "aa"}, {"b.bin", "bb"}, {"c.bin", "cc"}};
        serveList(packages);
        ASSERT_EQ(runDownloader(0).error, "");
        // Row 1 is b.bin, in the middle, so the test sees both a row before the spoilt one and a
        // row after it.
        c.spoil(incoming(), (*rows())[1].download_path);
        const PathHelper paths;
        const std::string error =
            hm::test::messageOf([&] { hm::Updater(hm::PhotoshopVersions(hm::PhotoshopVersions::List{})).updateEverything(paths); });
        EXPECT_NE(error.find("go back to be downloaded"), std::string::npos) << error;
        std::vector<int> states;
        // Kept in a variable so that the list lives through the loop: a range-for over *rows()
        // would refer to a list whose pointer is already gone.
        const auto afterApply = rows();
        for (const auto& row : *afterApply)
            states.push_back(row.ready);
        EXPECT_EQ(states, c.afterApply);

        // No new rows, so the run has to repair the three recorded ones.
        serveList({}, 6);
        RunResult r = runDownloader(0);
        ASSERT_EQ(r.error, "") << r.out;
        // The second update must now go through: it throws nothing and installs the rows the first
        // one sent back.
        hm::Updater(hm::PhotoshopVersions(hm::PhotoshopVersions::List{})).updateEverything(paths);
        for (std::size_t i = 0; i < packages.size(); ++i) {
            EXPECT_EQ((*rows())[i].ready, hm::ST_INSTALLED);
            EXPECT_EQ(*hm::test::readWholeFile(PathHelper::toPath(paths.hmAppDir) / "Plugins" / packages[i].name),
                      packages[i].content);
        }
    }
}

// Starts from records with the older table layout and one row in batch 2. The run must convert
// them, keep that row and go on from its batch.
TEST_F(DownloaderTest, AVersionOneDatabaseIsUpgradedFirst)
{
    const fs::path db = PathHelper::toPath(PathHelper().packageDb);
    fs::create_directories(db.parent_path());
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
        // Written with plain SQL, since PackageDb is the code under test here.
        sqlite3_exec(raw,
                     "create table packages (batch_id integer not null, seq integer not null, unzip tinyint not null, "
                     "per_user tinyint not null, url text not null, sha1 varchar(40) null, client_path text not null, "
                     "ready tinyint not null, download_path text null, primary key (batch_id, seq));"
                     "insert into packages values (2, 1, 0, 0, 'https://x', null, '{APPDIR}/x', 3, 'old');",
                     nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    serveList({{"a.bin", "a"}}, 3);
    RunResult r = runDownloader(0);
    ASSERT_EQ(r.error, "") << r.out;
    auto open = PackageDb::open(PathHelper().packageDb, false);
    EXPECT_EQ(open->schemaVersion(), 2);
    // The old row and the new one; a conversion that began with an empty table would leave only 1.
    EXPECT_EQ(open->allPackages()->size(), 2u);
    // Asking from batch 2 shows that the conversion comes before the request and that the old row
    // counts in it.
    EXPECT_EQ(queryValue(server->requests()[0].target, "clientbatch"), "2");
}

// The status names a destination by its short folder names, never a placeholder.
TEST_F(DownloaderTest, TheStatusShowsEveryFolderShort)
{
    // The expected text is the whole destination with the placeholder replaced: {STYLETSDIR}
    // becomes doc/Stylets and {APPDIR} becomes app.
    for (const auto& [destination, shown] : {std::pair{"{STYLETSDIR}/s.ovl", "doc/Stylets/s.ovl"},
                                             std::pair{"{APPDIR}/a.bin", "app/a.bin"}}) {
        SCOPED_TRACE(destination);
        hm::test::HostHome fresh;
        serveList({{"s.bin", "s", "", destination}});
        RunResult r = runDownloader(0);
        ASSERT_EQ(r.error, "") << r.out;
        EXPECT_EQ(r.status, (hm::ProgressStatus{1, 1, shown}));
    }
}

// Damaged records are set aside, never deleted, and the run starts over from batch 0.
TEST_F(DownloaderTest, DamagedRecordsAreSetAsideAndTheRunStartsAfresh)
{
    const fs::path db = PathHelper::toPath(PathHelper().packageDb);
    fs::create_directories(db.parent_path());
    // 5000 equal bytes do not begin with the header of an SQLite file, so the records cannot be
    // opened as a database.
    const std::string damaged(5000, '\x7e');
    std::ofstream(db, std::ios::binary) << damaged;
    serveList({{"a.bin", "a"}}, 3);
    RunResult r = runDownloader(1);
    ASSERT_EQ(r.error, "") << r.out;
    std::ifstream in(db.string() + ".damaged", std::ios::binary);
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of 5000 bytes.
    EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), {}) == damaged);
    EXPECT_NE(r.out.find(" were damaged: set aside as \"" + db.string() + ".damaged\"; starting with fresh records"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(rows()->size(), 1u);
    // The old batch number went with the damaged file, so the server is asked for everything
    // again.
    EXPECT_EQ(queryValue(server->requests()[0].target, "clientbatch"), "0");
}

// Records that are a folder are not set aside as damaged ones are: the user moves them.
TEST_F(DownloaderTest, RecordsThatAreAFolderSayToMoveItAway)
{
    const fs::path db = PathHelper::toPath(PathHelper().packageDb);
    // Something inside the folder shows afterwards whether its content was left alone.
    fs::create_directories(db / "inside");
    serveList({{"a.bin", "a"}}, 3);
    server->clearLog();
    const RunResult r = runDownloader(0);
    EXPECT_EQ(r.error, "The package records \"" + db.string()
                           + "\" are not a regular file: move what is there away, then run the installer again.");
    EXPECT_TRUE(fs::is_directory(db / "inside"));
    EXPECT_TRUE(server->requests().empty());
}

// Verification of the server: only the trusted CA's certificate for this host passes, a
// refused connection never reaches the server's request handling, and a certificate that
// is not trusted is not asked for again.
TEST(DownloaderTlsTest, OnlyAVerifiedServerIsSpokenTo)
{
    // One server and one run each. The expected error is only the beginning of what follows the
    // common sentence, because the reason given after it can vary.
    struct Case {
        ServerCert cert;
        std::string error;   // after "The download of the package list from <server> failed: "
        // A certificate that fails the check will fail it again, so one attempt is enough. A
        // handshake that does not come about at all may be a passing fault and gets three.
        int attempts;
        std::string caFile;  // empty: the test CA
    };
    const std::string untrusted = "the server's certificate is not trusted (\"";
    const Case cases[] = {
        {ServerCert::Trusted, "", 1, ""},
        {ServerCert::UnknownCa, untrusted, 1, ""},
        {ServerCert::SelfSigned, untrusted, 1, ""},
        {ServerCert::OtherName, untrusted, 1, ""},
        {ServerCert::Plain, "no secure connection could be set up with the server", 3, ""},
        {ServerCert::Trusted, "the certificate file \"/nonexistent/ca.pem\" cannot be read.", 1, "/nonexistent/ca.pem"},
    };
    // The servers start side by side (each takes a while to come up), all of them before
    // the environment changes for the runs.
    std::vector<std::future<std::unique_ptr<HttpsTestServer>>> starting;
    for (const auto& c : cases)
        starting.push_back(std::async(std::launch::async, [cert = c.cert] { return std::make_unique<HttpsTestServer>(cert); }));
    std::vector<std::unique_ptr<HttpsTestServer>> servers;
    // Collected in the order of the cases, so servers[i] belongs to cases[i]. A server that failed
    // to start throws here.
    for (auto& s : starting)
        servers.push_back(s.get());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.error);
        hm::test::HostHome home;
        HttpsTestServer& server = *servers[i];
        const fs::path reply = server.dir() / "reply.db";
        // Creates a list without rows; the returned object dies at the end of the statement, which
        // closes the file before it is served. With nothing to download, the successful case makes
        // exactly one request.
        PackageDb::open(PathHelper::widen(reply.string()), true);
        server.route("/1.3.3/available.php", fileRoute("reply.db"));
        PathHelper paths;
        std::string error;
        testing::internal::CaptureStdout();
        {
            Downloader d(server.hostPort(), "", c.caFile.empty() ? HttpsTestServer::caFile().string() : c.caFile, {});
            d.setVerbosity(3);
            d.setRetryPause(std::chrono::milliseconds(5));
            d.spawn(paths);
            error = hm::test::messageOf([&] { d.wait(); });
        }
        const std::string out = testing::internal::GetCapturedStdout();
        int attempts = 0;
        const std::string fetch = "fetch \"https://";
        // Attempts are counted in the trace, because a connection that fails in the handshake
        // never becomes a request in the server's log.
        for (size_t at = out.find(fetch); at != std::string::npos; at = out.find(fetch, at + 1))
            ++attempts;
        EXPECT_EQ(attempts, c.attempts);
        if (!c.error.empty()) {
            const std::string failed = "The download of the package list from " + server.hostPort() + " failed: ";
            EXPECT_EQ(error.substr(0, failed.size() + c.error.size()), failed + c.error);
            EXPECT_TRUE(server.requests().empty());
        } else {
            // The text messageOf gives when nothing was thrown; unlike runDownloader, this test
            // does not turn it into an empty string.
            EXPECT_EQ(error, "(no exception)");
            EXPECT_EQ(server.requests().size(), 1u);
        }
    }
}

TEST(DownloaderTlsTest, ServerAndPrefixCannotReshapeTheUrl)
{
    hm::test::HostHome home;
    // Each pair would shift a part of the URL if it were pasted in: a path and query in the host,
    // a user name before it, a prefix that runs on from the port, a prefix with its own query.
    for (auto [server, prefix] : {std::pair<std::string, std::string>{"evil.example/x?", ""},
                                  {"user@127.0.0.1", ""},
                                  {"127.0.0.1:1", "x"},
                                  {"127.0.0.1:1", "/a?b"}}) {
        PathHelper paths;
        Downloader d(server, prefix, "", {});
        d.setVerbosity(0);
        d.spawn(paths);
        // The constructor and spawn accept the values; the refusal comes out of wait() like other
        // failures of a run. Its text must contain "installer.", and the pair is printed if it
        // does not.
        EXPECT_NE(hm::test::messageOf([&] { d.wait(); }).find("installer."), std::string::npos) << server << prefix;
    }
}

} // namespace
