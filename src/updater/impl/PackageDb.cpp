/*
 * Opens the package records and hands every query and state change to the implementation object
 * behind them. Three factories build that object in the mode the caller needs: create or existing,
 * recovery from damage, or read-only for a file from outside. Recovery is the one path with logic
 * of its own: it tries a normal open, renames a damaged file out of the way, then opens again at
 * the freed name. After that the class adds no checks and catches nothing, so an exception from
 * the implementation reaches the caller unchanged.
 */
#include "updater/impl/PackageDb.h"

#include "updater/impl/QuotedPath.h"
#include "updater/impl/SQLite.h"
#include "util/PathHelper.h"

#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>

#include <filesystem>
#include <ostream>

namespace hm {

void packageStateName(std::ostream& out, int32_t state)
{
    switch (state) {
    case ST_NONE: out << "NONE"; break;
    case ST_DOWNLOADED: out << "DOWNLOADED"; break;
    case ST_READY: out << "READY"; break;
    case ST_INSTALLED: out << "INSTALLED"; break;
    case ST_FAILED: out << "FAILED"; break;
    default: break;
    }
}

DottedVersion::DottedVersion(const std::string& text)
{
    std::vector<std::string> pieces;
    // Adjacent dots are not merged: "1.3.3" gives 1, 3, 3, but "1..3" yields an empty piece, which
    // the cast below refuses.
    boost::split(pieces, text, [](char c) { return c == '.'; });
    for (const auto& piece : pieces)
        parts.push_back(boost::lexical_cast<int>(piece));
}

PackageDb::PackageDb(std::unique_ptr<pdb_impl::DbImpl> impl) : impl_(std::move(impl)) {}

// Defined here because DbImpl is only declared in the header, and unique_ptr needs the complete
// type to delete it.
PackageDb::~PackageDb() = default;

boost::shared_ptr<PackageDb> PackageDb::open(const std::wstring& path, bool create)
{
    using Mode = pdb_impl::SQLite::Mode;
    auto impl = std::make_unique<pdb_impl::SQLite>(path, create ? Mode::Create : Mode::Existing);
    // The constructor is private, so make_shared could not call it.
    return boost::shared_ptr<PackageDb>(new PackageDb(std::move(impl)));
}

boost::shared_ptr<PackageDb> PackageDb::openSettingAsideDamaged(const std::wstring& path, std::wstring& setAside)
{
    setAside.clear();
    try {
        // Only damage leads on to the renaming; a foreign or newer database leaves through its own
        // exception with its file still in place.
        return open(path, true);
    } catch (const DamagedDbException&) {
    }
    namespace fs = std::filesystem;
    const fs::path file = PathHelper::toPath(path);
    fs::path aside = file.string() + ".damaged";
    std::error_code ec;
    // Looks at the entry itself, so a dangling link also counts as taken.
    auto taken = [&](const fs::path& p) { return fs::exists(fs::symlink_status(p, ec)); };
    // With "package.db.damaged" taken, the next tries are "package.db.damaged.2", then ".3". A
    // leftover journal blocks a name too, as it would otherwise be paired with the wrong database.
    for (int n = 2; taken(aside) || taken(aside.string() + "-journal"); ++n)
        aside = file.string() + ".damaged." + std::to_string(n);
    try {
        // A journal left at the old name would be rolled back into the fresh file.
        for (const char* suffix : {"-journal", "-wal", "-shm"})
            if (taken(file.string() + suffix))
                fs::rename(file.string() + suffix, aside.string() + suffix);
        // The database moves last, so a run stopped midway never leaves its journal beside a free
        // name.
        fs::rename(file, aside);
    } catch (const fs::filesystem_error& e) {
        throw CryptDbException("The package records " + quotedPath(file) + " are damaged and cannot be set aside ("
                               + e.code().message() + "). Move the file away, then run the installer again.");
    }
    // Set before the second open, so the caller knows the new name even if that open throws.
    setAside = PathHelper::widen(aside.string());
    return open(path, true);
}

boost::shared_ptr<PackageDb> PackageDb::openUntrusted(const std::wstring& path)
{
    auto impl = std::make_unique<pdb_impl::SQLite>(path, pdb_impl::SQLite::Mode::Untrusted);
    return boost::shared_ptr<PackageDb>(new PackageDb(std::move(impl)));
}

PackageDb::ListPtr PackageDb::packagesAfter(int64_t batchId, const DottedVersion& version, const std::string& text)
{
    return impl_->packagesAfter(batchId, version, text);
}
PackageDb::ListPtr PackageDb::allPackages() { return impl_->allPackages(); }
PackageDb::ListPtr PackageDb::packagesToDownload() { return impl_->packagesToDownload(); }
PackageDb::ListPtr PackageDb::packagesToInstall() { return impl_->packagesToInstall(); }
PackageDb::ListPtr PackageDb::packagesDownloaded() { return impl_->packagesDownloaded(); }
void PackageDb::markDownloaded(PackageInfo& info) { impl_->markDownloaded(info); }
void PackageDb::markInstalled(PackageInfo& info) { impl_->markInstalled(info); }
void PackageDb::markNone(PackageInfo& info) { impl_->markNone(info); }
void PackageDb::markFailed(PackageInfo& info) { impl_->markFailed(info); }
void PackageDb::checkWritable() { impl_->checkWritable(); }
void PackageDb::markReady(PackageList& list) { impl_->markReady(list); }
void PackageDb::markInstalled(PackageList& list) { impl_->markInstalled(list); }
void PackageDb::markDownloaded(PackageList& list) { impl_->markDownloaded(list); }
uint16_t PackageDb::schemaVersion() { return impl_->schemaVersion(); }
void PackageDb::upgradeSchema(uint16_t version) { impl_->upgradeSchema(version); }
int64_t PackageDb::maxBatchId() { return impl_->maxBatchId(); }
void PackageDb::insertBatch(const PackageList& list, bool makeDownloadNames)
{
    impl_->insertBatch(list, makeDownloadNames);
}

} // namespace hm
