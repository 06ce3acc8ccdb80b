// hm-bench installer download --size S [--cut F] [--pause MS]
//
// One package of S bytes fetched by the downloader from a local HTTPS server (the tests'
// server on 127.0.0.1), list and digest included: download_mb_s.  curl_mb_s: the curl
// command fetching the same file from the same server.  With --cut F the server drops the
// first transfer after the fraction F of the body and answers the retry's range request:
// resent_ratio (bytes the server sent / S) and resume_ms (how much longer the cut run
// took than the whole one; the retry pause, 2500 ms unless --pause, is part of it).

#include "Bench.h"
#include "InstallerBench.h"

#include "downloader/HttpsTestServer.h"
#include "downloader/impl/Downloader.h"
#include "updater/impl/FileDigest.h"
#include "updater/impl/PackageDb.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace hm::bench {
namespace {

// A private HM_HOME for the run, removed afterwards.
struct BenchHome {
    fs::path root;
    BenchHome()
    {
        std::string pattern = (fs::temp_directory_path() / "hm-bench-download-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
        setenv("HM_HOME", root.c_str(), 1);
    }
    ~BenchHome()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Milliseconds of one downloader run into a fresh home.
double timedRun(test::HttpsTestServer& server, std::chrono::milliseconds pause)
{
    BenchHome home;
    PathHelper paths;
    Downloader d(server.hostPort(), "", test::HttpsTestServer::caFile().string(), {});
    d.setVerbosity(0);
    d.setRetryPause(pause);
    const auto start = std::chrono::steady_clock::now();
    d.spawn(paths);
    d.wait();
    const double ms = msSince(start);
    if (PackageDb::open(paths.packageDb, false)->packagesToInstall()->size() != 1)
        throw std::runtime_error("the package did not become READY");
    return ms;
}

int downloadBench(const Args& args)
{
    const uint64_t size = byteSize(option(args, "--size", "256M"), "--size");
    const std::string cutText = option(args, "--cut", "");
    const double cut = cutText.empty() ? -1 : realNumber(cutText, "--cut", 0, 1);
    const std::chrono::milliseconds pause(wholeNumber(option(args, "--pause", "2500"), "--pause", 0, 3600000));

    test::HttpsTestServer server;
    {
        std::ofstream out(server.dir() / "big.bin", std::ios::binary);
        std::mt19937_64 rng(7);
        std::vector<uint64_t> block(1 << 17);
        for (uint64_t done = 0; done < size;) {
            for (auto& v : block)
                v = rng();
            const uint64_t n = std::min<uint64_t>(size - done, block.size() * 8);
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
            done += n;
        }
    }
    {
        auto reply = PackageDb::open(PathHelper::widen((server.dir() / "reply.db").string()), true);
        PackageDb::PackageInfo row;
        row.batch_id = 1;
        row.seq = 1;
        row.url = "https://{ORVANE}/pkg/big.bin";
        row.sha1 = sha1OfFile(server.dir() / "big.bin");
        row.client_path = "{APPDIR}/big.bin";
        reply->insertBatch({row}, false);
    }
    server.route("/1.3.3/available.php", test::fileRoute("reply.db"));
    test::ServerRoute whole = test::fileRoute("big.bin");
    whole.ranges = true;
    server.route("/1.3.3/pkg/big.bin", whole);
    server.route("/ref/big.bin", whole);

    const double mb = static_cast<double>(size) / (1 << 20);
    const double wholeMs = timedRun(server, pause);
    print("download_mb_s", mb / (wholeMs / 1000), "MB/s");

    const fs::path curlOut = server.dir() / "curl.out";
    const std::string curl = "curl -s --fail --cacert " + test::HttpsTestServer::caFile().string() + " -o "
                             + curlOut.string() + " https://" + server.hostPort() + "/ref/big.bin";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(curl.c_str()) != 0)
        throw std::runtime_error("curl failed");
    print("curl_mb_s", mb / (msSince(start) / 1000), "MB/s");
    fs::remove(curlOut);

    if (cut >= 0) {
        test::ServerRoute cutRoute = whole;
        cutRoute.cut = cut;
        server.route("/1.3.3/pkg/big.bin", cutRoute);
        server.clearLog();
        const double cutMs = timedRun(server, pause);
        long long sent = 0;
        for (const auto& r : server.requests())
            if (r.target.rfind("/1.3.3/pkg/", 0) == 0)
                sent += r.bytesSent;
        print("resent_ratio", static_cast<double>(sent) / static_cast<double>(size), "");
        print("resume_ms", cutMs - wholeMs, "ms");
    }
    return 0;
}

RegisterInstaller download("download", downloadBench);

} // namespace
} // namespace hm::bench
