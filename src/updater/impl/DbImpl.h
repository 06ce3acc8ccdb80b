/*
 * Declares the abstract interface that a package storage implements. Some operations return lists
 * of packages, others record a package's change of state or insert a batch, and the rest deal with
 * the schema version and write access. It holds no data, so connection and state belong to the
 * implementing class.
 */
#pragma once
// The storage behind a PackageDb; every PackageDb operation forwards to the operation of
// the same name here.  See PackageDb.h for the contract.

#include "updater/impl/PackageDb.h"

namespace hm::pdb_impl {

struct DbImpl {
    // Virtual, so that deleting through a DbImpl pointer destroys the implementation too.
    virtual ~DbImpl() = default;
    virtual PackageDb::ListPtr packagesAfter(int64_t batchId, const DottedVersion& version,
                                             const std::string& text) = 0;
    virtual PackageDb::ListPtr allPackages() = 0;
    virtual PackageDb::ListPtr packagesToDownload() = 0;
    virtual PackageDb::ListPtr packagesToInstall() = 0;
    // Takes a non-const reference, so an implementation can update the caller's record as well.
    virtual void markDownloaded(PackageDb::PackageInfo& info) = 0;
    virtual void markReady(PackageDb::PackageList& list) = 0;
    virtual void markInstalled(PackageDb::PackageInfo& info) = 0;
    virtual uint16_t schemaVersion() = 0;
    virtual void upgradeSchema(uint16_t version) = 0;
    virtual int64_t maxBatchId() = 0;
    virtual void insertBatch(const PackageDb::PackageList& list, bool makeDownloadNames) = 0;
    virtual PackageDb::ListPtr packagesDownloaded() = 0;
    virtual void markNone(PackageDb::PackageInfo& info) = 0;
    virtual void markFailed(PackageDb::PackageInfo& info) = 0;
    virtual void markInstalled(PackageDb::PackageList& list) = 0;
    virtual void markDownloaded(PackageDb::PackageList& list) = 0;
    // Returns nothing, so an implementation can report a failure only by throwing.
    virtual void checkWritable() = 0;
};

} // namespace hm::pdb_impl
