#pragma once
// The SQLite form of the package database.  One connection, used by one thread at a time.

#include "updater/impl/DbImpl.h"

namespace hm::pdb_impl {

struct SQLite : DbImpl {
    enum class Mode { Existing, Create, Untrusted };

    // Opens (and with Mode::Create, sets up) the database; see PackageDb::open and
    // PackageDb::openUntrusted.  Failure closes the connection and raises.
    SQLite(const std::wstring& path, Mode mode);
    ~SQLite() override;

    PackageDb::ListPtr packagesAfter(int64_t batchId, const DottedVersion& version,
                                     const std::string& text) override;
    PackageDb::ListPtr allPackages() override;
    PackageDb::ListPtr packagesToDownload() override;
    PackageDb::ListPtr packagesToInstall() override;
    void markDownloaded(PackageDb::PackageInfo& info) override;
    void markReady(PackageDb::PackageList& list) override;
    void markInstalled(PackageDb::PackageInfo& info) override;
    uint16_t schemaVersion() override;
    void upgradeSchema(uint16_t version) override;
    int64_t maxBatchId() override;
    void insertBatch(const PackageDb::PackageList& list, bool makeDownloadNames) override;
    PackageDb::ListPtr packagesDownloaded() override;
    void markNone(PackageDb::PackageInfo& info) override;
    void markFailed(PackageDb::PackageInfo& info) override;
    void markInstalled(PackageDb::PackageList& list) override;
    void markDownloaded(PackageDb::PackageList& list) override;
    void checkWritable() override;

private:
    void setUp(Mode mode);
    void checkUntrusted();
    PackageDb::ListPtr packagesInState(int32_t state);
    void updateState(PackageDb::PackageInfo& info, int32_t state);
    void updateStates(PackageDb::PackageList& list, int32_t state);
    bool hasTable(const char* name);
    // Pages in the file; 0 when nothing was ever written to it.
    int64_t pageCount();

    std::wstring path_;
    Mode mode_;
    sqlite3* db_ = nullptr;
    uint16_t version_ = 0;
};

} // namespace hm::pdb_impl
