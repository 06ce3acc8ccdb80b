// hm-bench installer apply --files N --size B [--mode files|folder] [--reps R] [--dir DIR]
//   apply_ms: the applier on one READY archive of N files of B bytes (digest check,
//   unpacking, sync, moves, row marked); unzip_sync_ms: "unzip -q" of the same archive
//   then "sync", in the same run; ratio = apply_ms / unzip_sync_ms.  Medians of R pairs.
// hm-bench installer list --packages N [--size B] [--reps R] [--dir DIR]
//   list_ms: the applier on one batch of N READY files of B bytes each, copied into place
//   and marked; per_package_ms = list_ms / N.  Medians of R runs, the rows READY again
//   and the disk synced before each.
// hm-bench installer extract --size S [--dir DIR]
//   extract_mb_s: extractZip of an archive of S uncompressed bytes (256 MiB entries);
//   peak_rss_mb: the extraction's peak resident memory above what the process held.

#include "InstallerBench.h"

#include "updater/impl/Extraction.h"
#include "updater/impl/FileDigest.h"
#include "updater/impl/PackageDb.h"
#include "updater/impl/Updater.h"
#include "util/PathHelper.h"

#include <zip.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace hm::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path scratchFolder(const std::string& base)
{
    std::string templ = (fs::path(base) / "hm-bench-installer-XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("cannot create a folder in " + base);
    return templ;
}

// A scratch HM_HOME under --dir with its download folder: every PathHelper made after
// this lives in it.
fs::path scratchHome(const Args& args)
{
    const fs::path root = scratchFolder(option(args, "--dir", "/tmp"));
    ::setenv("HM_HOME", root.c_str(), 1);
    fs::create_directories(PathHelper::toPath(PathHelper().incomingDir));
    return root;
}

// Writes an archive; make(i, data) fills entry i, named by name(i).
template <class Name, class Make>
void writeZip(const fs::path& zip, std::uint64_t entries, Name&& name, Make&& make)
{
    zipFile zf = zipOpen64(zip.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        throw std::runtime_error("cannot create " + zip.string());
    std::string data;
    for (std::uint64_t i = 0; i < entries; ++i) {
        zip_fileinfo zi{};
        zi.external_fa = 0100644u << 16;
        if (zipOpenNewFileInZip4_64(zf, name(i).c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0,
                                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (3 << 8) | 45, 0, 1)
            != ZIP_OK)
            throw std::runtime_error("cannot add an entry to " + zip.string());
        make(i, [&](const std::string& chunk) {
            if (zipWriteInFileInZip(zf, chunk.data(), static_cast<unsigned>(chunk.size())) != ZIP_OK)
                throw std::runtime_error("cannot write " + zip.string());
        });
        if (zipCloseFileInZip(zf) != ZIP_OK)
            throw std::runtime_error("cannot write " + zip.string());
    }
    if (zipClose(zf, nullptr) != ZIP_OK)
        throw std::runtime_error("cannot close " + zip.string());
}

int runShell(const std::string& command)
{
    const int rc = std::system(command.c_str());
    if (rc != 0)
        throw std::runtime_error("\"" + command + "\" failed");
    return rc;
}

RegisterInstaller apply("apply", [](const Args& args) {
    const int files = positiveCount(option(args, "--files", "2000"), "--files");
    const std::uint64_t size = byteSize(option(args, "--size", "64K"), "--size");
    const std::string mode = option(args, "--mode", "files");
    const int reps = positiveCount(option(args, "--reps", "3"), "--reps");
    if (mode != "files" && mode != "folder")
        throw std::invalid_argument("--files N (N >= 1) --size B [--mode files|folder]");

    const fs::path root = scratchHome(args);
    const PathHelper paths;
    const fs::path incoming = PathHelper::toPath(paths.incomingDir);
    const fs::path zip = incoming / "package";
    std::mt19937_64 random(7);
    writeZip(
        zip, static_cast<std::uint64_t>(files),
        [](std::uint64_t i) { return "d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".bin"; },
        [&](std::uint64_t, auto&& put) {
            // half random, half repeated: it compresses somewhat, as program files do
            std::string data(size, '\0');
            for (std::size_t b = 0; b + 8 <= size / 2; b += 8) {
                const std::uint64_t v = random();
                std::memcpy(&data[b], &v, 8);
            }
            put(data);
        });

    PackageDb::PackageInfo row;
    row.batch_id = 1;
    row.seq = 1;
    row.unzip = true;
    row.url = "https://localhost/package";
    row.sha1 = sha1OfFile(zip);
    row.client_path = "{APPDIR}/pkg";
    row.ready = ST_READY;
    row.download_path = "package";
    row.move_zip_contents = mode == "files";
    auto db = PackageDb::open(paths.packageDb, true);
    db->insertBatch(PackageDb::PackageList{row}, false);

    std::vector<double> applyMs, unzipMs, ratios;
    for (int rep = 0; rep < reps; ++rep) {
        PackageDb::PackageList again{row};
        db->markReady(again);
        runShell("sync");
        auto start = Clock::now();
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        updater.updateEverything(paths);
        applyMs.push_back(msSince(start));

        const fs::path out = root / ("unzip-" + std::to_string(rep));
        runShell("sync");
        start = Clock::now();
        runShell("unzip -q '" + zip.string() + "' -d '" + out.string() + "' && sync");
        unzipMs.push_back(msSince(start));
        ratios.push_back(applyMs.back() / unzipMs.back());
        fs::remove_all(out);
    }
    print("apply_ms", median(applyMs), "ms");
    print("unzip_sync_ms", median(unzipMs), "ms");
    print("ratio", median(ratios), "x");
    db.reset();
    fs::remove_all(root);
    return 0;
});

RegisterInstaller list("list", [](const Args& args) {
    const int packages = positiveCount(option(args, "--packages", "10000"), "--packages");
    const std::uint64_t size = byteSize(option(args, "--size", "1K"), "--size");
    const int reps = positiveCount(option(args, "--reps", "3"), "--reps");

    const fs::path root = scratchHome(args);
    const PathHelper paths;
    const fs::path incoming = PathHelper::toPath(paths.incomingDir);
    std::mt19937_64 random(11);
    PackageDb::PackageList rows;
    for (int i = 0; i < packages; ++i) {
        std::string data(size, '\0');
        for (std::size_t b = 0; b + 8 <= size; b += 8) {
            const std::uint64_t v = random();
            std::memcpy(&data[b], &v, 8);
        }
        PackageDb::PackageInfo row;
        row.batch_id = 1;
        row.seq = i + 1;
        row.url = "https://localhost/p" + std::to_string(i);
        row.client_path = "{APPDIR}/list/p" + std::to_string(i) + ".bin";
        row.ready = ST_READY;
        row.download_path = "p" + std::to_string(i);
        std::ofstream(incoming / row.download_path, std::ios::binary) << data;
        row.sha1 = sha1OfFile(incoming / row.download_path);
        rows.push_back(std::move(row));
    }
    auto db = PackageDb::open(paths.packageDb, true);
    db->insertBatch(rows, false);

    std::vector<double> listMs;
    for (int rep = 0; rep < reps; ++rep) {
        PackageDb::PackageList again = rows;
        db->markReady(again);
        runShell("sync");
        const auto start = Clock::now();
        Updater updater(PhotoshopVersions(PhotoshopVersions::List{}));
        updater.updateEverything(paths);
        listMs.push_back(msSince(start));
    }
    print("list_ms", median(listMs), "ms");
    print("per_package_ms", median(listMs) / packages, "ms");
    db.reset();
    fs::remove_all(root);
    return 0;
});

RegisterInstaller extract("extract", [](const Args& args) {
    const std::uint64_t size = byteSize(option(args, "--size", "4G"), "--size");
    const std::uint64_t entrySize = 256ull << 20;
    const fs::path root = scratchFolder(option(args, "--dir", "/tmp"));
    const fs::path zip = root / "big.zip";
    const std::uint64_t entries = (size + entrySize - 1) / entrySize;
    writeZip(
        zip, entries, [](std::uint64_t i) { return "part" + std::to_string(i) + ".bin"; },
        [&](std::uint64_t i, auto&& put) {
            // blocks of a counter and a phrase: quick to deflate and inflate
            const std::uint64_t n = std::min(entrySize, size - i * entrySize);
            std::string block(1 << 20, ' ');
            for (std::uint64_t done = 0; done < n; done += block.size()) {
                for (std::size_t b = 0; b < block.size(); b += 4096)
                    std::snprintf(&block[b], 40, "%016llx photo finishing ", static_cast<unsigned long long>(done + b));
                put(block.substr(0, std::min<std::uint64_t>(block.size(), n - done)));
            }
        });

    ::sync();
    const double base = procStatusMb("VmRSS");
    // Peak resident memory from here on (the kernel's high-water mark reset).
    std::ofstream("/proc/self/clear_refs") << "5";
    ZipByteCounters counters;
    const auto start = Clock::now();
    extractZip(0, &counters, zip, root / "out", false);
    const double seconds = msSince(start) / 1000.0;
    print("extract_mb_s", static_cast<double>(size) / (1 << 20) / seconds, "MB/s");
    print("peak_rss_mb", procStatusMb("VmHWM") - base, "MB");
    fs::remove_all(root);
    return 0;
});

} // namespace
} // namespace hm::bench
