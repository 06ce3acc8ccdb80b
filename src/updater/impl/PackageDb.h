#pragma once
// The package database (package.db): one row per package file of a download batch, its
// destination and its state NONE -> DOWNLOADED -> READY -> INSTALLED, or READY -> FAILED
// for a row that can never be applied (neither the downloader nor the applier takes it
// again).  The same class
// reads the "available list" that the download server sends, which has the same tables.
//
// A PackageDb is used by one thread at a time; it takes no locks.  Two processes that
// open the same file rely on SQLite's own file locking: an operation waits up to 30 s
// for the other's transaction to end before it fails with "database is locked".  Every operation raises
// sqlite::SQLiteDbException (or CryptDbException) on failure and leaves the file as it
// was: an operation that writes several rows does so in one transaction, rolled back on
// any error.  Every value reaches SQL as a bound parameter.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;

namespace hm {

struct CryptDbException : std::runtime_error {
    explicit CryptDbException(const std::string& message) : std::runtime_error(message) {}
    explicit CryptDbException(const char* message) : std::runtime_error(message) {}
};

namespace sqlite {

// what() is the message, ": " and the connection's current SQLite error text.
struct SQLiteDbException : CryptDbException {
    SQLiteDbException(sqlite3* db, const std::string& message);
    int code = 0;  // SQLite's primary result code of the failure
};

} // namespace sqlite

// A file that is no SQLite database or whose content SQLite finds damaged.
struct DamagedDbException : CryptDbException {
    using CryptDbException::CryptDbException;
};

// Something else than a regular file (a folder, a device) holds the records' name; its
// what() is the sentence that says so and what to do.
struct NotAFileDbException : CryptDbException {
    using CryptDbException::CryptDbException;
};

// An SQLite database that is not the package records (it holds no packages table) holds
// their name; its what() is the sentence that says so and what to do.
struct ForeignDbException : CryptDbException {
    using CryptDbException::CryptDbException;
};

// The records were written by a newer version (their schema version is above 2); its
// what() is the sentence that names the file and says what to do.
struct NewerDbException : CryptDbException {
    using CryptDbException::CryptDbException;
};

enum PackageState : int32_t { ST_NONE = 0, ST_DOWNLOADED = 1, ST_READY = 2, ST_INSTALLED = 3, ST_FAILED = 4 };

// "NONE", "DOWNLOADED", "READY", "INSTALLED", "FAILED"; nothing for any other value.
void packageStateName(std::ostream& out, int32_t state);

// A version such as "1.3.3"; a part that is not a number raises boost::bad_lexical_cast.
struct DottedVersion {
    std::vector<int> parts;
    explicit DottedVersion(const std::string& text);
};

namespace pdb_impl {
struct DbImpl;
}

class PackageDb {
public:
    static constexpr uint16_t latestSchemaVersion = 2;

    // The key is SQLite's 64-bit integer whole: a server may number its batches so.
    struct PackageInfo {
        int64_t batch_id = 0;
        int64_t seq = 0;
        bool unzip = false;
        bool per_user = false;
        std::string url;
        std::string sha1;
        std::string client_path;  // destination, with the {APPDIR}-style placeholders
        int32_t ready = ST_NONE;
        std::string download_path;  // file name in the download folder
        bool move_zip_contents = false;
    };

    // Rows in the order the query returned them (batch_id, then seq).
    struct PackageList : std::vector<PackageInfo> {
        using std::vector<PackageInfo>::vector;
    };
    using ListPtr = boost::shared_ptr<PackageList>;

    // Opens path read-write.  With create, a new or empty file gets the current schema
    // (and a version row only when it has none yet); a database without a `packages`
    // table that holds anything is refused untouched (ForeignDbException).  An existing
    // database is never altered here, a version-1 one stays version 1 until
    // upgradeSchema.  Without create a missing file fails ("Failed to open database ").
    // A file that is not a package database, or whose schema version is newer than 2
    // ("schema version N is newer than 2"), is refused and left untouched; with create, a
    // damaged one (DamagedDbException) is among them.
    static boost::shared_ptr<PackageDb> open(const std::wstring& path, bool create);

    // As open with create, but a damaged file (DamagedDbException) is first set aside,
    // never deleted: renamed with its journal files to path + ".damaged" (".damaged.2",
    // ... when that name is taken), and a fresh database is made at path.  setAside is
    // the name it got, or empty.
    static boost::shared_ptr<PackageDb> openSettingAsideDamaged(const std::wstring& path, std::wstring& setAside);

    // Opens a file that came from outside (the server's reply) read-only and defensively:
    // no triggers, views or untrusted schema functions, a quick integrity check, and a
    // `packages` table with the expected columns; anything else raises CryptDbException.
    static boost::shared_ptr<PackageDb> openUntrusted(const std::wstring& path);

    ~PackageDb();
    PackageDb(const PackageDb&) = delete;
    PackageDb& operator=(const PackageDb&) = delete;

    // Rows with batch_id > batchId.  The SQLite form ignores version and text.
    ListPtr packagesAfter(int64_t batchId, const DottedVersion& version, const std::string& text);
    ListPtr allPackages();
    ListPtr packagesToDownload();  // state NONE
    ListPtr packagesToInstall();   // state READY
    // Rows left DOWNLOADED by an interrupted run.
    ListPtr packagesDownloaded();

    // Move one row (matched by batch_id, seq and download_path) to a state and update
    // `info.ready`.  A row that does not match exactly one database row raises
    // CryptDbException "Updated wrong row count: N" and changes nothing.
    void markDownloaded(PackageInfo& info);
    void markInstalled(PackageInfo& info);
    // A READY row that can never be applied (it has no SHA-1 to check its file against).
    void markFailed(PackageInfo& info);
    // Back to NONE: a DOWNLOADED row whose file no longer verifies.
    void markNone(PackageInfo& info);
    // Raises when the READY rows could not be marked (a read-only file, a folder where
    // no journal can be made): their update is tried and rolled back.  Changes nothing.
    void checkWritable();
    // Every row to READY, to INSTALLED, or back to DOWNLOADED (READY rows whose files the
    // downloader is to check again), in one transaction, or none of them.
    void markReady(PackageList& list);
    void markInstalled(PackageList& list);
    void markDownloaded(PackageList& list);

    uint16_t schemaVersion();
    // Target 2 on a version-1 database adds move_zip_contents and the version table in
    // one transaction; lower targets or a newer database do nothing; above 2 raises.
    void upgradeSchema(uint16_t version);
    int64_t maxBatchId();

    // Inserts the rows in one transaction.  With makeDownloadNames, a row without a
    // download name gets a fresh random one ("xxxx-xxxx-xxxx-xxxx", hexadecimal) in the
    // database only; the caller's rows are not changed.
    void insertBatch(const PackageList& list, bool makeDownloadNames);

private:
    explicit PackageDb(std::unique_ptr<pdb_impl::DbImpl> impl);
    std::unique_ptr<pdb_impl::DbImpl> impl_;
};

} // namespace hm
