/*
 * Checks the package records kept in a SQLite file: their rows and states, schema upgrades, and
 * which files are refused, left alone or set aside. Each test works in its own temporary folder,
 * where a file is made either by PackageDb or by raw SQLite calls and plain byte writes. The raw
 * helpers go round PackageDb, so they can prepare files it would refuse and count its results
 * independently. Rows go from row() through insertBatch into the table and then move between the
 * state lists by the mark calls. Refusals are compared by exception text or type, often together
 * with the bytes left on disk.
 */
#include "updater/impl/PackageDb.h"

#include "MessageOf.h"
#include "util/PathHelper.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using hm::PackageDb;
using hm::test::messageOf;
namespace fs = std::filesystem;

namespace {

class PackageDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's inside the string itself, so dir can be set from pattern only
        // after the call.
        std::string pattern = (fs::temp_directory_path() / "hm-pkgdb-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // PackageDb takes wide paths while the raw helpers take narrow ones; both start from the same
    // name under dir, so they reach the same file.
    std::wstring wpath(const std::string& name) const { return hm::PathHelper::widen((dir / name).string()); }

    // Runs raw SQL on a file, as another program would have written it.
    void rawSql(const std::string& name, const std::string& sql)
    {
        // sqlite3_open makes a file that is not there yet, so this helper also serves to create
        // databases.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir / name).string().c_str(), &db), SQLITE_OK);
        char* err = nullptr;
        int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
        // The text is copied before SQLite's buffer is freed, and the assertion waits until the
        // connection is closed, because a failed ASSERT returns at once.
        std::string text = err ? err : "";
        sqlite3_free(err);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << text;
    }

    int64_t rawCount(const std::string& name, const std::string& sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open((dir / name).string().c_str(), &db);
        sqlite3_stmt* st = nullptr;
        // Stays -1 when the file, the statement or the first row can't be had, so a failure is not
        // mistaken for a count of 0.
        int64_t n = -1;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int64(st, 0);
        // st is still null if the prepare failed, which sqlite3_finalize accepts.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }

    std::string bytesOf(const std::string& name)
    {
        // Binary mode keeps the bytes exact for the before and after comparisons. A missing file
        // reads as an empty string.
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The flags depend on seq so that swapped columns show: seq 1 gives unzip true and
    // move_zip_contents false, seq 2 the reverse. With no name given, download_path is empty,
    // which leaves insertBatch to choose one when its second argument is true.
    static PackageDb::PackageInfo row(int batch, int seq, std::string name = "")
    {
        PackageDb::PackageInfo p;
        p.batch_id = batch;
        p.seq = seq;
        p.unzip = seq % 2 == 1;
        p.url = "https://{ORVANE}/p" + std::to_string(seq) + ".zip";
        p.sha1 = std::string(40, 'a');
        p.client_path = "{APPDIR}/Plugins/p" + std::to_string(seq);
        p.download_path = std::move(name);
        p.move_zip_contents = seq == 2;
        return p;
    }

    fs::path dir;
};

// The version 1 layout, without a move_zip_contents column or a schema_version table. Tests append
// further SQL to it, so it has to end with a semicolon.
const char* const v1Schema =
    "create table packages (batch_id integer not null, seq integer not null, unzip tinyint not null, "
    "per_user tinyint not null, url text not null, sha1 varchar(40) null, client_path text not null, "
    "ready tinyint not null, download_path text null, primary key (batch_id, seq));";

TEST_F(PackageDbTest, CreateOpenMakesTheSchemaOnceAndKeepsOneVersionRow)
{
    // The first pass creates the file; the next two reopen it and must neither fail on the
    // existing tables nor add a second version row.
    for (int i = 0; i < 3; ++i) {
        auto db = PackageDb::open(wpath("package.db"), true);
        EXPECT_EQ(db->schemaVersion(), 2);
        EXPECT_EQ(db->maxBatchId(), 0);
        EXPECT_TRUE(db->allPackages()->empty());
    }
    EXPECT_EQ(rawCount("package.db", "select count(*) from schema_version"), 1);

    EXPECT_NE(messageOf([&] { PackageDb::open(wpath("missing.db"), false); })
                  .find("Failed to open database " + (dir / "missing.db").string()),
              std::string::npos);
    // Opening without create must not leave an empty file behind, as a plain SQLite open could.
    EXPECT_FALSE(fs::exists(dir / "missing.db"));
}

TEST_F(PackageDbTest, RowsRoundTripInKeyOrderWithFreshDownloadNames)
{
    auto db = PackageDb::open(wpath("package.db"), true);
    // Given out of order on purpose: the keys (7,2), (7,1), (3,1) must come back as (3,1), (7,1),
    // (7,2), which is what the indexes below rely on.
    PackageDb::PackageList batch{row(7, 2), row(7, 1, "given"), row(3, 1)};
    db->insertBatch(batch, true);
    // Generated names go into the table, so a caller who needs them has to read the rows back.
    EXPECT_TRUE(batch[0].download_path.empty()) << "the caller's rows keep their names";
    EXPECT_EQ(db->maxBatchId(), 7);

    auto all = db->allPackages();
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[0].batch_id, 3);
    EXPECT_EQ((*all)[1].download_path, "given");
    EXPECT_TRUE((*all)[1].unzip);
    EXPECT_TRUE((*all)[2].move_zip_contents);
    EXPECT_EQ((*all)[2].client_path, "{APPDIR}/Plugins/p2");
    const std::regex name("[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}");
    EXPECT_TRUE(std::regex_match((*all)[0].download_path, name)) << (*all)[0].download_path;
    // Rows 0 and 2 were both inserted without a name, and each must get its own.
    EXPECT_NE((*all)[0].download_path, (*all)[2].download_path);
    // The bound is exclusive: batch 3 itself is left out and the two rows of batch 7 remain.
    EXPECT_EQ(db->packagesAfter(3, hm::DottedVersion("1.3.3"), "x")->size(), 2u);

    // NONE -> DOWNLOADED -> READY -> INSTALLED, each list showing only its state.
    auto todo = db->packagesToDownload();
    ASSERT_EQ(todo->size(), 3u);
    // Taken by reference, because markDownloaded also sets ready in the caller's row, which is
    // checked next.
    for (auto& p : *todo)
        db->markDownloaded(p);
    EXPECT_EQ((*todo)[0].ready, hm::ST_DOWNLOADED);
    EXPECT_TRUE(db->packagesToDownload()->empty());
    EXPECT_EQ(db->packagesDownloaded()->size(), 3u);
    db->markReady(*todo);
    auto ready = db->packagesToInstall();
    ASSERT_EQ(ready->size(), 3u);
    // Of three ready rows one becomes installed, leaving 2; putting another back to NONE then
    // makes it the single row to download.
    db->markInstalled((*ready)[1]);
    EXPECT_EQ(db->packagesToInstall()->size(), 2u);
    db->markNone((*ready)[0]);
    EXPECT_EQ(db->packagesToDownload()->size(), 1u);

    std::ostringstream names;
    // Seven values go in and five names come out, so a value without a name writes nothing to the
    // stream.
    for (int s : {0, 1, 2, 3, 4, 5, -1})
        hm::packageStateName(names, s);
    EXPECT_EQ(names.str(), "NONEDOWNLOADEDREADYINSTALLEDFAILED");
}

TEST_F(PackageDbTest, StaleRowLeavesTheWholeListAndTheNextMarkReadyWorks)
{
    auto db = PackageDb::open(wpath("package.db"), true);
    db->insertBatch({row(1, 1), row(1, 2), row(1, 3)}, true);
    auto list = db->packagesToDownload();

    // The key still matches but the download name does not. An update compares both, so it touches
    // 0 rows where exactly 1 is required.
    auto stale = (*list)[1];
    stale.download_path = "other-name";
    EXPECT_EQ(messageOf([&] { db->markDownloaded(stale); }), "Updated wrong row count: 0");
    // The caller's copy changes state only once the update has succeeded.
    EXPECT_EQ(stale.ready, hm::ST_NONE);

    // The stale row stands in the middle, so the first row has already been updated when the error
    // comes, and only a rollback can bring the count back to 3.
    PackageDb::PackageList withStale{(*list)[0], stale, (*list)[2]};
    EXPECT_EQ(messageOf([&] { db->markReady(withStale); }), "Updated wrong row count: 0");
    EXPECT_EQ(db->packagesToDownload()->size(), 3u) << "the first row's update was rolled back";
    EXPECT_EQ(withStale[0].ready, hm::ST_NONE);

    // This needs the failed transaction to be fully ended; one left open would stop the next from
    // beginning.
    db->markReady(*list);
    EXPECT_EQ(db->packagesToInstall()->size(), 3u);
    // The same all-or-nothing rule for markInstalled: with one stale row, all three stay ready to
    // install.
    PackageDb::PackageList installedWithStale{(*list)[0], stale, (*list)[2]};
    EXPECT_EQ(messageOf([&] { db->markInstalled(installedWithStale); }), "Updated wrong row count: 0");
    EXPECT_EQ(db->packagesToInstall()->size(), 3u);
    PackageDb::PackageList first{(*list)[0]};
    db->markInstalled(first);
    EXPECT_EQ(first[0].ready, hm::ST_INSTALLED);
    EXPECT_EQ(db->packagesToInstall()->size(), 2u);

    // A failing insert (duplicate key) leaves no row of its batch behind either.
    EXPECT_NE(messageOf([&] { db->insertBatch({row(2, 1), row(1, 1)}, true); }).find("Insert failed"),
              std::string::npos);
    // Row (2,1) went in before the duplicate (1,1) failed, so a highest batch of 1 shows that it
    // was taken out again. Inserting it once more would otherwise hit its own key.
    EXPECT_EQ(db->maxBatchId(), 1);
    db->insertBatch({row(2, 1)}, true);
    EXPECT_EQ(db->maxBatchId(), 2);
}

// A server's reply read and stored as the downloader does: keys beyond 32 bits stay
// whole, not cut to a key another row has.
TEST_F(PackageDbTest, KeysBeyond32BitsStayWhole)
{
    // 4294967297, whose low 32 bits are 1. Cut to 32 bits, it would equal the small key.
    const int64_t big = (int64_t(1) << 32) + 1;
    const std::string b = std::to_string(big);
    rawSql("reply.db", v1Schema);
    // The keys are (1,1), (big,1) and (1,big). Cut to 32 bits all three would be (1,1), and the
    // insert would fail on the primary key.
    rawSql("reply.db", "insert into packages values (1, 1, 0, 0, 'u', null, '{APPDIR}/a', 0, 'a');"
                       "insert into packages values (" + b + ", 1, 0, 0, 'u', null, '{APPDIR}/b', 0, 'b');"
                       "insert into packages values (1, " + b + ", 0, 0, 'u', null, '{APPDIR}/c', 0, 'c');");
    auto db = PackageDb::open(wpath("package.db"), true);
    db->insertBatch(*PackageDb::openUntrusted(wpath("reply.db"))->allPackages(), true);

    EXPECT_EQ(db->maxBatchId(), big);
    auto all = db->allPackages();
    ASSERT_EQ(all->size(), 3u);
    // Order by batch and then seq puts (1,big) second and (big,1) last.
    EXPECT_EQ((*all)[1].seq, big);
    EXPECT_EQ((*all)[2].batch_id, big);
    auto later = db->packagesAfter(1, hm::DottedVersion("1.3.3"), "x");
    ASSERT_EQ(later->size(), 1u);
    EXPECT_EQ((*later)[0].client_path, "{APPDIR}/b");
    db->markDownloaded((*all)[1]);
    // The state change has to find its row by the whole seq too; ready = 1 is the downloaded
    // state.
    EXPECT_EQ(rawCount("package.db", "select count(*) from packages where ready = 1 and seq = " + b), 1);
    EXPECT_EQ(db->packagesDownloaded()->size(), 1u);
}

TEST_F(PackageDbTest, HostileTextsAreStoredVerbatim)
{
    auto db = PackageDb::open(wpath("package.db"), true);
    // The length 30 counts the NUL byte; without it the string would end after the "n".
    auto p = row(1, 1, std::string("n\0ul'; drop table packages; --", 30));
    p.url = "https://x/?a='1'&b=\"2\"";
    // The bytes ff and fe are not valid UTF-8, so a conversion on the way in or out would change
    // them.
    p.client_path = "{APPDIR}/\xff\xfe/%s%n/\\";
    p.sha1 = "') or 1=1 --";
    db->insertBatch({p}, false);
    auto all = db->allPackages();
    ASSERT_EQ(all->size(), 1u);
    EXPECT_EQ((*all)[0].download_path, p.download_path);
    EXPECT_EQ((*all)[0].url, p.url);
    EXPECT_EQ((*all)[0].client_path, p.client_path);
    EXPECT_EQ((*all)[0].sha1, p.sha1);
    // The row is found again by its download name, so the bytes after the NUL have to reach the
    // update as well, or it would match 0 rows.
    db->markDownloaded((*all)[0]);
    EXPECT_EQ(db->packagesDownloaded()->size(), 1u);
}

TEST_F(PackageDbTest, VersionOneIsReadThenUpgradedInPlace)
{
    // The row has ready = 2, the state packagesToInstall lists, and a null sha1, which is read
    // back as an empty string.
    rawSql("old.db", std::string(v1Schema)
                         + "insert into packages values (4, 1, 1, 0, 'https://u', null, '{DOCDIR}/a', 2, 'n1');");
    {
        // Create-open must not stamp the old file as version 2.
        auto db = PackageDb::open(wpath("old.db"), true);
        EXPECT_EQ(db->schemaVersion(), 1);
        auto rows = db->allPackages();
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ((*rows)[0].sha1, "");
        // Version 1 has no such column, so the reader has to supply false itself.
        EXPECT_FALSE((*rows)[0].move_zip_contents);
        EXPECT_EQ(db->packagesToInstall()->size(), 1u);
    }
    auto db = PackageDb::open(wpath("old.db"), false);
    EXPECT_EQ(db->schemaVersion(), 1);
    // A target above the latest known version is refused before anything changes; the file is
    // still upgraded from 1 to 2 below.
    EXPECT_EQ(messageOf([&] { db->upgradeSchema(3); }),
              "can't upgrade schema to version 3 (greater than latest version 2)");
    db->upgradeSchema(2);
    EXPECT_EQ(db->schemaVersion(), 2);
    // Upgrading to the version already reached does nothing. A second run of the steps would fail
    // on the existing column or add another version row.
    db->upgradeSchema(2);
    auto rows = db->allPackages();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_FALSE((*rows)[0].move_zip_contents);
    EXPECT_EQ(rawCount("old.db", "select count(*) from schema_version"), 1);
    // The old row must hold a real 0 in the new column: a null would not match this comparison.
    EXPECT_EQ(rawCount("old.db", "select count(*) from packages where move_zip_contents = 0"), 1);
}

TEST_F(PackageDbTest, FailedUpgradeChangesNothing)
{
    // A column of that name already there makes the alter fail after the version table
    // was made: the whole upgrade must go.
    rawSql("odd.db", std::string(v1Schema) + "alter table packages add move_zip_contents int;");
    auto db = PackageDb::open(wpath("odd.db"), false);
    EXPECT_NE(messageOf([&] { db->upgradeSchema(2); }).find("v2 alter table failed"), std::string::npos);
    EXPECT_EQ(db->schemaVersion(), 1);
    // A version table left behind without a row would be worse than none, since such a file is
    // refused on opening, as the empty-version.db case below shows.
    EXPECT_EQ(rawCount("odd.db", "select count(*) from sqlite_master where name = 'schema_version'"), 0);
}

TEST_F(PackageDbTest, NewerAndBrokenFilesAreRefusedUntouched)
{
    // Each case fills either sql or bytes and leaves the other empty; the loop picks the way to
    // make the file by testing sql.
    struct Case {
        const char* name;
        std::string sql;    // run on a fresh database, or
        std::string bytes;  // written as the file
        const char* message;
    };
    const Case cases[] = {
        {"v3.db", std::string(v1Schema) + "create table schema_version (version integer);"
                                          "insert into schema_version values (3);",
         "", "schema version 3 is newer than 2"},
        {"text.db", "", "these are not the packages you are looking for\n", "file is not a database"},
        {"empty-version.db", std::string(v1Schema) + "create table schema_version (version integer);", "",
         "Couldn't get schema version"},
        {"foreign.db", "create table photos (id integer);", "",
         "are another program's database (it has no packages table); it was left as it is. Move the file away, "
         "then run the installer again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.sql.empty())
            rawSql(c.name, c.sql);
        else
            std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
        // Taken once the file is complete, then compared after four failed opens: two values of
        // create, each followed by openUntrusted.
        const std::string before = bytesOf(c.name);
        for (bool create : {true, false}) {
            EXPECT_NE(messageOf([&] { PackageDb::open(wpath(c.name), create); }).find(c.message), std::string::npos);
            // Only the failure is required here, not its wording, which need not be the same as
            // for open.
            EXPECT_NE(messageOf([&] { PackageDb::openUntrusted(wpath(c.name)); }), "(no exception)");
        }
        EXPECT_EQ(bytesOf(c.name), before);
    }
}

// SQLite follows links to the records and to their journal: neither is written through,
// and the sentence names what to remove.
TEST_F(PackageDbTest, LinkedRecordsOrCompanionsAreRefusedUntouched)
{
    struct Case {
        const char* at;  // the name that is not a plain file
        bool folder;     // a folder there, else a link to "elsewhere"
        const char* message;
    };
    const Case cases[] = {
        {"package.db", false, " are a symbolic link, which the installer and the updater do not write through; "
                              "nothing was changed. Replace the link with the file it leads to, then run this again."},
        {"package.db-journal", false, " is a symbolic link, which the package records are never written through; "
                                      "nothing was changed. Remove it, then run this again."},
        {"package.db-wal", true, " is not a regular file, which the package records are never written through; "
                                 "nothing was changed. Remove it, then run this again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        // Each case starts from an empty folder, because the package.db or link of the case before
        // would be in the way.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The link's target is a sound version 1 database, so an open that followed the link would
        // succeed and the upgrade to 2 would change its bytes.
        rawSql("elsewhere", std::string(v1Schema) + "insert into packages values (1, 1, 0, 0, 'u', 's', 'c', 2, 'd');");
        // The companion cases need real records in place, so that the companion is the one thing
        // wrong. In the first case package.db itself becomes the link.
        if (std::string_view(c.at) != "package.db")
            PackageDb::open(wpath("package.db"), true);
        const std::string before = bytesOf("elsewhere");
        if (c.folder)
            fs::create_directories(dir / c.at);
        else
            fs::create_symlink(dir / "elsewhere", dir / c.at);
        const std::string sentence = (std::string_view(c.at) == "package.db" ? "The package records \""
                                                                              : "The package records' companion \"")
                                     + (dir / c.at).string() + "\"" + c.message;
        std::wstring setAside;
        // The upgrade is chained on so that an open that wrongly succeeds goes on to write, and
        // the unchanged bytes below then mean something.
        for (bool create : {true, false})
            EXPECT_EQ(messageOf([&] { PackageDb::open(wpath("package.db"), create)->upgradeSchema(2); }), sentence);
        // A link or a folder is not damage: the call must throw rather than move anything away and
        // start fresh.
        EXPECT_THROW(PackageDb::openSettingAsideDamaged(wpath("package.db"), setAside), hm::NotAFileDbException);
        EXPECT_EQ(bytesOf("elsewhere"), before);
        // A journal written through the link would lie beside its target, under the target's name.
        EXPECT_FALSE(fs::exists(dir / "elsewhere-journal"));
    }
}

// The installer and the console updater alike take an empty file for records yet to
// come, and set no other program's database aside.
TEST_F(PackageDbTest, AnEmptyFileIsFreshRecordsAndAForeignDatabaseIsNotSetAside)
{
    std::ofstream(dir / "empty.db").close();
    EXPECT_TRUE(PackageDb::open(wpath("empty.db"), true)->allPackages()->empty());
    // The open above made its tables in the file, so it is cut back to zero bytes to be empty
    // again for the second way of opening.
    fs::resize_file(dir / "empty.db", 0);
    std::wstring setAside;
    EXPECT_TRUE(PackageDb::openSettingAsideDamaged(wpath("empty.db"), setAside)->allPackages()->empty());
    // Nothing was moved, so the name of the set-aside file stays empty. Callers can tell by this
    // whether records were replaced.
    EXPECT_TRUE(setAside.empty());

    // A sound database that merely lacks a packages table, which must be told apart from a damaged
    // one.
    rawSql("foreign.db", "create table photos (id integer); insert into photos values (7);");
    const std::string before = bytesOf("foreign.db");
    EXPECT_THROW(PackageDb::openSettingAsideDamaged(wpath("foreign.db"), setAside), hm::ForeignDbException);
    EXPECT_TRUE(setAside.empty());
    EXPECT_EQ(bytesOf("foreign.db"), before);
    EXPECT_FALSE(fs::exists(dir / "foreign.db.damaged"));
}

TEST_F(PackageDbTest, UntrustedFileMustBeAPlainPackagesTable)
{
    const std::string good = std::string(v1Schema)
                             + "insert into packages values (1, 1, 0, 0, 'https://u', null, '{DOCDIR}/a', 0, 'n');";
    struct Case {
        const char* name;
        std::string sql;
        bool accepted;
    };
    // Besides the good file: a view with the right columns, which is refused because packages must
    // be a real table; a table lacking most columns; and a file that claims version 2 without the
    // move_zip_contents column.
    const Case cases[] = {
        {"plain.db", good, true},
        {"view.db",
         "create table t (batch_id, seq, unzip, per_user, url, sha1, client_path, ready, download_path);"
         "create view packages as select * from t;",
         false},
        {"columns.db", "create table packages (batch_id, seq);", false},
        {"v2-no-column.db", good + "create table schema_version (version integer); insert into schema_version values (2);",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rawSql(c.name, c.sql);
        // Opening and reading are both inside the lambda, so a refusal at either step counts. The
        // row count is checked only when neither throws.
        std::string msg = messageOf([&] { EXPECT_EQ(PackageDb::openUntrusted(wpath(c.name))->allPackages()->size(), 1u); });
        EXPECT_EQ(msg == "(no exception)", c.accepted) << msg;
    }

    // A damaged page fails the quick check.
    rawSql("big.db", good + "create table filler (x); with recursive n(i) as (select 1 union all select i + 1 from n "
                            "where i < 2000) insert into filler select randomblob(100) from n;");
    {
        // Opened for reading and writing, because writing alone would truncate the file.
        std::fstream f(dir / "big.db", std::ios::in | std::ios::out | std::ios::binary);
        // Offset 12388. With 4096-byte pages that is 100 bytes into the fourth page, and the 2000
        // bytes written stay within it, so the file header on the first page is intact and the
        // content check has to find the damage.
        f.seekp(4096 * 3 + 100);
        f << std::string(2000, '\x5a');
    }
    EXPECT_EQ(messageOf([&] { PackageDb::openUntrusted(wpath("big.db"))->allPackages(); }), "quick check failed");
}

// A damaged file is set aside whole, never deleted, and fresh records take its place;
// a sound file, however refused, stays where it is.
TEST_F(PackageDbTest, ADamagedFileIsSetAsideForFreshRecords)
{
    rawSql("full.db", std::string(v1Schema) + "create table filler (x); with recursive n(i) as (select 1 union all "
                                              "select i + 1 from n where i < 2000) insert into filler select "
                                              "randomblob(100) from n;");
    const std::string full = bytesOf("full.db");
    std::string randomBytes(8192, '\0');
    // Plain arithmetic gives the same bytes on each run, so a failure can be repeated. The first
    // byte is 0, so the data does not begin with SQLite's header text.
    for (std::size_t i = 0; i < randomBytes.size(); ++i)
        randomBytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string badPage = full;
    badPage.replace(4096 * 3 + 100, 2000, std::string(2000, '\x5a'));
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Three kinds of damage: no SQLite header at all, a sound header on a file shorter than it
    // says, and a full-length file with one page overwritten.
    const Case cases[] = {
        {"random bytes", randomBytes},
        {"cut in half", full.substr(0, full.size() / 2)},
        {"a damaged page", badPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the name used by the case before; otherwise this case's file would get a numbered
        // name and the checks below would fail.
        fs::remove_all(dir / "package.db.damaged");
        std::ofstream(dir / "package.db", std::ios::binary | std::ios::trunc) << c.bytes;
        std::wstring setAside;
        auto db = PackageDb::openSettingAsideDamaged(wpath("package.db"), setAside);
        EXPECT_EQ(setAside, wpath("package.db.damaged"));
        // Compared inside EXPECT_TRUE so that a mismatch does not print whole binary files.
        EXPECT_TRUE(bytesOf("package.db.damaged") == c.bytes);
        EXPECT_TRUE(db->allPackages()->empty());
        db->insertBatch({row(1, 1)}, true);
        // Read through a second connection, which shows that the new row is committed to the file
        // at the original path.
        EXPECT_EQ(PackageDb::open(wpath("package.db"), false)->allPackages()->size(), 1u);
        // Just package.db goes; the last case's package.db.damaged stays and is the taken name in
        // the check after the loop.
        fs::remove(dir / "package.db");
    }

    // A name already taken is kept too.
    std::ofstream(dir / "package.db", std::ios::binary) << randomBytes;
    std::wstring setAside;
    PackageDb::openSettingAsideDamaged(wpath("package.db"), setAside);
    // With the plain name in use, the next one tried ends in .2, and the earlier file keeps its
    // bytes.
    EXPECT_EQ(setAside, wpath("package.db.damaged.2"));
    EXPECT_TRUE(bytesOf("package.db.damaged") == badPage);  // the last case's
    EXPECT_TRUE(bytesOf("package.db.damaged.2") == randomBytes);

    rawSql("v3.db", std::string(v1Schema) + "create table schema_version (version integer);"
                                            "insert into schema_version values (3);");
    // A newer schema is no damage, so this call refuses the file as open does and leaves it under
    // its own name.
    EXPECT_NE(messageOf([&] { PackageDb::openSettingAsideDamaged(wpath("v3.db"), setAside); })
                  .find("schema version 3 is newer than 2"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "v3.db"));
    EXPECT_FALSE(fs::exists(dir / "v3.db.damaged"));
}

// Records that another program keeps locked past the wait are told as such, with what to do.
TEST_F(PackageDbTest, RecordsHeldByAnotherProgramSayWhatToDo)
{
    rawSql("package.db", "create table t(x)");
    const std::string file = (dir / "package.db").string();
    sqlite3* holder = nullptr;
    sqlite3* waiter = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_open(file.c_str(), &waiter), SQLITE_OK);
    // An exclusive begin takes the lock at once, without waiting for a first write.
    ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
    // This raw connection has no busy timeout, so it fails immediately and the test does not spend
    // the 30 s that the message speaks of.
    EXPECT_EQ(sqlite3_exec(waiter, "begin immediate", nullptr, nullptr, nullptr), SQLITE_BUSY);
    // Built while waiter is still open, because the file name and the error text come from that
    // connection. "commit" is the caller's label for the step and appears in the closing brackets.
    const std::string said = hm::sqlite::SQLiteDbException(waiter, "commit").what();
    sqlite3_close(waiter);
    sqlite3_close(holder);
    EXPECT_EQ(said, "The package records \"" + file +
                        "\" are held by another program, which did not let them go within 30 s; close it, then "
                        "run this again (commit: database is locked).");
}

} // namespace
