/*
 * Keeps the package rows in an SQLite file and moves them between states as they are downloaded
 * and installed. The constructor checks the path, opens the file and runs setUp, which refuses
 * damaged, foreign or unsuitable databases before rows are handed out. The schema version found
 * there, kept in version_, picks the column set for later reads and inserts. The mark methods
 * write a new state to the file first and to the caller's PackageInfo after that. Failures leave
 * as exceptions, and a change to a list of rows is one transaction.
 */
#include "updater/impl/SQLite.h"

#include "updater/impl/QuotedPath.h"
#include "updater/impl/SQLiteStatement.h"
#include "util/PathHelper.h"
#include "util/RegularFile.h"

#include <boost/filesystem/operations.hpp>
#include <boost/make_shared.hpp>

#include <set>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

namespace hm::pdb_impl {

using sqlite::SQLiteDbException;
using sqlite::Statement;
using sqlite::Transaction;

namespace {

// move_zip_contents stands last with default 0, as upgradeSchema's alter table adds it. The
// version row goes only into an empty schema_version, so no second one arises here.
const char* const createSchema =
    "create table packages (batch_id integer not null, seq integer not null, unzip tinyint not null, "
    "per_user tinyint not null, url text not null, sha1 varchar(40) null, client_path text not null, "
    "ready tinyint not null, download_path text null, move_zip_contents tinyint not null default 0, "
    "primary key (batch_id, seq));"
    "create table if not exists schema_version (version integer);"
    "insert into schema_version select 2 where not exists (select * from schema_version);";

constexpr int kBusyTimeoutMs = 30000;

// readRows fetches columns by position, so this order is fixed: batch_id is 0, download_path is 8,
// and selectV2 adds move_zip_contents as 9. Both texts end in a space so that a where clause can
// follow directly.
const char* const selectV1 =
    "select  batch_id, seq, unzip, per_user, url, sha1, client_path, ready,   download_path   from packages ";
const char* const selectV2 =
    "select  batch_id, seq, unzip, per_user, url, sha1, client_path, ready,   download_path, move_zip_contents"
    "   from packages ";

const char* const columnsV1[] = {"batch_id", "seq",   "unzip", "per_user", "url",
                                 "sha1",     "client_path", "ready", "download_path"};

// version must be the one that chose the select: a version-1 result has no column 9, so
// move_zip_contents is false there without a read. No matching row gives an empty list, not a null
// pointer.
PackageDb::ListPtr readRows(Statement& st, uint16_t version)
{
    auto list = boost::make_shared<PackageDb::PackageList>();
    while (st.step("Couldn't read row")) {
        PackageDb::PackageInfo p;
        p.batch_id = st.columnInt64(0);
        p.seq = st.columnInt64(1);
        p.unzip = st.columnInt64(2) != 0;
        p.per_user = st.columnInt64(3) != 0;
        p.url = st.columnText(4);
        p.sha1 = st.columnText(5);
        p.client_path = st.columnText(6);
        p.ready = st.columnInt(7);
        p.download_path = st.columnText(8);
        p.move_zip_contents = version > 1 && st.columnInt64(9) != 0;
        list->push_back(std::move(p));
    }
    return list;
}

// SQLite writes the journal beside the records by name and through links: a link there
// (in a folder someone else may write) would lead the run's writes anywhere.
void refuseLinkedCompanions(const std::string& narrow)
{
    struct stat st {};
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string companion = narrow + suffix;
        // lstat looks at the link itself; stat would report on its target, and a link to a regular
        // file would pass. A missing companion is no error.
        if (::lstat(companion.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw NotAFileDbException("The package records' companion " + quotedPath(companion)
                                      + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a regular file")
                                      + ", which the package records are never written through; nothing was "
                                        "changed. Remove it, then run this again.");
    }
}

} // namespace

SQLite::SQLite(const std::wstring& path, Mode mode) : path_(path), mode_(mode)
{
    const std::string narrow = PathHelper::narrow(path);
    int flags = mode == Mode::Untrusted ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (mode == Mode::Create)
        flags |= SQLITE_OPEN_CREATE;
    // SQLite opens the file by name and cannot take a descriptor: the path is checked
    // first with the product's open, so that a FIFO there is refused, not waited on.  The
    // records it writes are never a link, which would lead the run's writes anywhere.
    std::error_code error;
    // Errors other than those handled below are left to sqlite3_open_v2: a missing file, for one,
    // is created in Mode::Create and fails the open in the other modes. An untrusted file may be
    // reached through a link, so O_NOFOLLOW is left out for it.
    util::openRegularFile(narrow, mode == Mode::Untrusted ? O_RDONLY : O_RDONLY | O_NOFOLLOW, error);
    if (error == std::errc::too_many_symbolic_link_levels && mode != Mode::Untrusted)
        throw NotAFileDbException("The package records " + quotedPath(narrow)
                                  + " are a symbolic link, which the installer and the updater do not write through;"
                                    " nothing was changed. Replace the link with the file it leads to, then run this"
                                    " again.");
    // Neither program can mend that: the user moves it away, and the installer then starts
    // with fresh records.
    if (error == util::RegularFileError::notRegular && mode != Mode::Untrusted)
        throw NotAFileDbException("The package records " + quotedPath(PathHelper::toPath(path))
                                  + " are not a regular file: move what is there away, then run the installer"
                                    " again.");
    if (error == util::RegularFileError::notRegular)
        throw CryptDbException("Failed to open database " + narrow + ": " + error.message());
    if (mode != Mode::Untrusted)
        refuseLinkedCompanions(narrow);
    if (sqlite3_open_v2(narrow.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // SQLite can hand out a handle even when the open fails, and the error text belongs to it,
        // so the exception is built before the close.
        SQLiteDbException e(db_, "Failed to open database " + narrow);
        sqlite3_close(db_);
        throw e;
    }
    // Another process's transaction (an installer, a reader of the file) holds the file
    // for moments: wait for it rather than fail the step with the files already in place.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // The destructor does not run for a constructor that throws, so the handlers close db_
    // themselves. setUp's statements are locals and gone by then; sqlite3_close refuses a handle
    // that still has unfinalised ones. SQLITE_NOTADB, which a text file gives on its first query,
    // and SQLITE_CORRUPT become DamagedDbException.
    try {
        setUp(mode);
    } catch (const SQLiteDbException& e) {
        sqlite3_close(db_);
        if (e.code == SQLITE_NOTADB || e.code == SQLITE_CORRUPT)
            throw DamagedDbException(e.what());
        throw;
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
}

SQLite::~SQLite() { sqlite3_close(db_); }

void SQLite::setUp(Mode mode)
{
    const std::string narrow = PathHelper::narrow(path_);
    if (mode == Mode::Untrusted)
        checkUntrusted();
    // A file cut short may still answer the first queries; records written on top of a
    // damaged file would be lost with it.
    if (mode == Mode::Create) {
        Statement check(db_, "pragma quick_check", "quick check failed");
        if (check.step("quick check failed") && check.columnText(0) != "ok")
            throw DamagedDbException("PackageDb open failed " + narrow + ": " + check.columnText(0));
    }
    // Only a file without the table gets the schema: a version-1 database must not be
    // stamped version 2 before its column is added.  A database without it that holds
    // anything at all is another program's: only an empty one (no page written, as our
    // own schema's one transaction leaves a file when killed) is records yet to come.
    const bool ours = mode == Mode::Untrusted || hasTable("packages");
    if (!ours && pageCount() > 0)
        throw ForeignDbException("The package records " + quotedPath(PathHelper::toPath(path_))
                                 + " are another program's database (it has no packages table); it was left as it "
                                   "is. Move the file away, then run the installer again.");
    if (mode == Mode::Create && !ours) {
        Transaction t(db_, "Create schema failed");
        sqlite::exec(db_, createSchema, "Create schema failed");
        t.commit("Create schema failed");
    }
    // Shows that the table can be read; the number itself is not used. An empty file opened in
    // neither Create nor Untrusted mode gets this far without a packages table and fails here.
    Statement count(db_, "select count(*) from packages", ("PackageDb open failed " + narrow).c_str());
    count.step(("PackageDb open failed " + narrow).c_str());
    version_ = schemaVersion();
    if (mode == Mode::Untrusted) {
        std::set<std::string> have;
        Statement cols(db_, "select name from pragma_table_info('packages')", "Couldn't read columns");
        while (cols.step("Couldn't read columns"))
            have.insert(cols.columnText(0));
        for (const char* c : columnsV1)
            if (!have.count(c))
                throw CryptDbException(std::string("packages has no column ") + c);
        // A file that claims version 2 is read with selectV2, so its extra column must exist; a
        // version-1 file may lack it.
        if (version_ > 1 && !have.count("move_zip_contents"))
            throw CryptDbException("packages has no column move_zip_contents");
    }
}

void SQLite::checkUntrusted()
{
    // A file from outside may carry triggers, views or schema functions that run on a
    // plain select; none of them may run, and the file must be sound.
    int ignored = 0;
    // These settings come before the first statement, since quick_check already makes SQLite load
    // the file's schema.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, &ignored);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &ignored);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &ignored);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &ignored);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, &ignored);
    Statement check(db_, "pragma quick_check", "quick check failed");
    if (!check.step("quick check failed") || check.columnText(0) != "ok")
        throw CryptDbException("quick check failed");
    if (!hasTable("packages"))
        throw CryptDbException("no packages table");
}

// A file of zero bytes has no pages and gives 0, which setUp takes as records yet to be created;
// once a database has been written, the count is at least 1.
int64_t SQLite::pageCount()
{
    const std::string fail = "PackageDb open failed " + PathHelper::narrow(path_);
    Statement st(db_, "pragma page_count", fail.c_str());
    return st.step(fail.c_str()) ? st.columnInt64(0) : 0;
}

// The test on type keeps a view called packages from passing as the table. The comparison respects
// letter case, so a table created as "Packages" is not found.
bool SQLite::hasTable(const char* name)
{
    const std::string fail = "PackageDb open failed " + PathHelper::narrow(path_);
    Statement st(db_, "select count(*) from sqlite_master where type = 'table' and name = ?", fail.c_str());
    st.bind(1, std::string_view(name), fail.c_str());
    return st.step(fail.c_str()) && st.columnInt(0) > 0;
}

// batchId itself is excluded: 7 gives the batches from 8 up, and allPackages passes -1 so that
// batch 0 is included. The two unnamed parameters take no part in the query.
PackageDb::ListPtr SQLite::packagesAfter(int64_t batchId, const DottedVersion&, const std::string&)
{
    std::string sql = std::string(version_ > 1 ? selectV2 : selectV1) + " where batch_id > ?  order by batch_id, seq";
    Statement st(db_, sql, "Couldn't prepare SQL");
    st.bind(1, batchId, "Couldn't bind batch id");
    return readRows(st, version_);
}

PackageDb::ListPtr SQLite::allPackages() { return packagesAfter(-1, DottedVersion("0.0.0"), "ignored-anyway"); }

PackageDb::ListPtr SQLite::packagesInState(int32_t state)
{
    std::string sql = std::string(version_ > 1 ? selectV2 : selectV1) + "where ready = ? order by batch_id, seq";
    Statement st(db_, sql, "Couldn't prepare SQL");
    st.bind(1, state, "Couldn't bind ready");
    return readRows(st, version_);
}

PackageDb::ListPtr SQLite::packagesToDownload() { return packagesInState(ST_NONE); }
PackageDb::ListPtr SQLite::packagesToInstall() { return packagesInState(ST_READY); }
PackageDb::ListPtr SQLite::packagesDownloaded() { return packagesInState(ST_DOWNLOADED); }

// The row is found by its key and its download_path, so info must carry the path as stored; a
// stale copy changes 0 rows and throws. A null download_path in the table never matches, since
// null equals nothing in SQL. info.ready is left to the callers, which set it once the write has
// succeeded.
void SQLite::updateState(PackageDb::PackageInfo& info, int32_t state)
{
    Statement st(db_, "update packages set ready = ?  where batch_id = ? and seq = ? and download_path = ?",
                 "prepare update failed");
    st.bind(1, state, "Couldn't bind ready state");
    st.bind(2, info.batch_id, "Couldn't bind batch id");
    st.bind(3, info.seq, "Couldn't bind seq");
    st.bind(4, info.download_path, "Couldn't bind downloadPath");
    st.stepDone("Update failed");
    int changed = sqlite3_changes(db_);
    if (changed != 1)
        throw CryptDbException("Updated wrong row count: " + std::to_string(changed));
}

void SQLite::markDownloaded(PackageDb::PackageInfo& info)
{
    updateState(info, ST_DOWNLOADED);
    info.ready = ST_DOWNLOADED;
}

void SQLite::markInstalled(PackageDb::PackageInfo& info)
{
    updateState(info, ST_INSTALLED);
    info.ready = ST_INSTALLED;
}

void SQLite::markNone(PackageDb::PackageInfo& info)
{
    updateState(info, ST_NONE);
    info.ready = ST_NONE;
}

void SQLite::markFailed(PackageDb::PackageInfo& info)
{
    updateState(info, ST_FAILED);
    info.ready = ST_FAILED;
}

// All rows change or none: if the third of five is not found, updateState throws before the commit
// and the first two are rolled back. The ready fields follow only after the commit, so the list
// does not show states the file never took.
void SQLite::updateStates(PackageDb::PackageList& list, int32_t state)
{
    Transaction t(db_, "begin transaction failed");
    for (auto& p : list)
        updateState(p, state);
    t.commit("commit");
    for (auto& p : list)
        p.ready = state;
}

void SQLite::markReady(PackageDb::PackageList& list) { updateStates(list, ST_READY); }

// One commit for many rows: its syncs, not the rows, are what a commit costs.
void SQLite::markInstalled(PackageDb::PackageList& list) { updateStates(list, ST_INSTALLED); }

void SQLite::markDownloaded(PackageDb::PackageList& list) { updateStates(list, ST_DOWNLOADED); }

void SQLite::checkWritable()
{
    const std::string fail = "cannot write the package database " + PathHelper::narrow(path_);
    // SQLite falls back to a read-only handle when the system write-protects the file, so a
    // successful open does not show that it can be written.
    if (sqlite3_db_readonly(db_, "main") == 1)
        throw CryptDbException(fail + ": it is read-only");
    // The very change that recording the rows makes, rolled back.
    Transaction t(db_, fail.c_str());
    // The first parameter is the new state, the second the one sought. t ends without a commit, so
    // READY rows stay READY.
    Statement st(db_, "update packages set ready = ? where ready = ?", fail.c_str());
    st.bind(1, int32_t(ST_INSTALLED), fail.c_str());
    st.bind(2, int32_t(ST_READY), fail.c_str());
    st.stepDone(fail.c_str());
}

// A database without the schema_version table counts as version 1, as the table comes with version
// 2. Only the first row is read, and a table without rows is an error.
uint16_t SQLite::schemaVersion()
{
    if (!hasTable("schema_version"))
        return 1;
    Statement st(db_, "select version from schema_version", "Couldn't get schema version");
    if (!st.step("Couldn't get schema version"))
        throw SQLiteDbException(db_, "Couldn't get schema version");
    int64_t v = st.columnInt64(0);
    if (v > PackageDb::latestSchemaVersion) {
        const std::string newer = "schema version " + std::to_string(v) + " is newer than "
                                  + std::to_string(PackageDb::latestSchemaVersion);
        // A server's reply is told as such by its reader; the records are the user's to mend.
        if (mode_ == Mode::Untrusted)
            throw CryptDbException(newer);
        throw NewerDbException("The package records " + quotedPath(PathHelper::toPath(path_))
                               + " were written by a newer version of Orvane (" + newer
                               + ", the newest this one reads); they were left as they are. Install with that "
                                 "version's installer, or move the file away to start with fresh records.");
    }
    // A null, or text that is no number, reads as 0 and is refused here.
    if (v < 1)
        throw CryptDbException("schema version " + std::to_string(v) + " is not valid");
    // The range checks above use the 64-bit value, before this cast: 65538 would wrap to 2 and
    // pass for a known version.
    return static_cast<uint16_t>(v);
}

// Does nothing for a target below 2 or a database already at 2. SQLite's schema changes are
// transactional, so a failure part way leaves the tables as they were. version_ moves only after
// the commit; otherwise later selects could name a column that does not exist.
void SQLite::upgradeSchema(uint16_t version)
{
    if (version > PackageDb::latestSchemaVersion)
        throw CryptDbException("can't upgrade schema to version " + std::to_string(version)
                               + " (greater than latest version "
                               + std::to_string(PackageDb::latestSchemaVersion) + ")");
    if (version < 2 || version_ >= 2)
        return;
    Transaction t(db_, "v2 begin transaction failed");
    sqlite::exec(db_, "create table schema_version (version int)", "v2 add schema_version failed");
    sqlite::exec(db_, "alter table packages add move_zip_contents tinyint not null default 0", "v2 alter table failed");
    sqlite::exec(db_, "insert into schema_version values (2)", "Uh-oh! v2 version insert failed");
    t.commit("v2 commit failed");
    version_ = 2;
}

// max over no rows gives one row holding null, which reads as 0, so an empty table and one whose
// highest batch is 0 look the same to the caller.
int64_t SQLite::maxBatchId()
{
    Statement st(db_, "select max(batch_id) from packages", "Couldn't prepare SQL");
    return st.step("Couldn't prepare SQL") ? st.columnInt64(0) : 0;
}

// The batch goes in whole or not at all: a (batch_id, seq) already in the table breaks the primary
// key, and the rows inserted before it are rolled back. Generated download names are not put into
// list; the caller gets them by reading the rows back.
void SQLite::insertBatch(const PackageDb::PackageList& list, bool makeDownloadNames)
{
    if (list.empty())
        return;
    Transaction t(db_, "begin transaction failed");
    // A version-1 table has no column for move_zip_contents: the flag is not stored, and readRows
    // later gives false for it.
    const bool v2 = version_ > 1;
    Statement st(db_,
                 v2 ? "insert into packages (  batch_id, seq, unzip, per_user, url, sha1, client_path, ready,"
                      "   download_path, move_zip_contents)  values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                    : "insert into packages (  batch_id, seq, unzip, per_user, url, sha1, client_path, ready,"
                      "   download_path)  values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 v2 ? "Couldn't prepare v2 insert statement" : "Couldn't prepare v1 insert statement");
    for (const auto& p : list) {
        st.bind(1, p.batch_id, "Couldn't bind batch id");
        st.bind(2, p.seq, "Couldn't bind seq");
        st.bind(3, p.unzip ? 1 : 0, "Couldn't bind unzip");
        st.bind(4, p.per_user ? 1 : 0, "Couldn't bind per_user");
        st.bind(5, p.url, "Couldn't bind url");
        st.bind(6, p.sha1, "Couldn't bind sha1");
        st.bind(7, p.client_path, "Couldn't bind client path");
        st.bind(8, p.ready, "Couldn't bind ready");
        std::string name = p.download_path;
        // Each % becomes a random hex digit, as in "3f0a-91bc-07de-e452". A name the caller
        // supplied is kept. updateState later needs the stored name to find the row.
        if (makeDownloadNames && name.empty())
            name = boost::filesystem::unique_path("%%%%-%%%%-%%%%-%%%%").string();
        st.bind(9, name, "Couldn't bind downloadPath");
        if (v2)
            st.bind(10, p.move_zip_contents ? 1 : 0, "Couldn't bind move_zip_contents");
        st.stepDone("Insert failed");
        // SQLite refuses new bindings on a statement that has been stepped until it is reset. The
        // reset keeps the old values, so they are cleared separately.
        st.reset("sqlite3_reset failed");
        st.clearBindings("sqlite3_clear_bindings failed");
    }
    t.commit("commit failed");
}

} // namespace hm::pdb_impl
