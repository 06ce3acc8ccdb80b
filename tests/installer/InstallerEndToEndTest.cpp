// The installer program as its own installer starts it, offscreen, against a local
// download server: the list and the packages over verified HTTPS, applied, linked into
// the host installation and the photo manager.
#include "downloader/HttpsTestServer.h"
#include "updater/HostHome.h"
#include "updater/TestZip.h"
#include "updater/impl/PackageDb.h"
#include "util/PathHelper.h"

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using hm::PackageDb;
using hm::PathHelper;
using hm::test::HostHome;
using hm::test::HttpsTestServer;
using hm::test::readWholeFile;

namespace {

// The pipeline runs to its end inside the StringSource constructor (the true), so out is complete
// on return. Each filter owns the one attached to it, which is why the bare news need no delete.
// The digest comes out in upper-case hex, the encoder's default.
std::string sha1Of(const std::string& data) {
    std::string out;
    CryptoPP::SHA1 sha;
    CryptoPP::StringSource(data, true,
                           new CryptoPP::HashFilter(sha, new CryptoPP::HexEncoder(new CryptoPP::StringSink(out))));
    return out;
}

// Runs the installer with args, its output into a file; its exit code.
int runInstaller(const std::vector<std::string>& args, const fs::path& log) {
    // From here two processes run: the child turns itself into the installer, while the parent
    // goes straight on to waitpid.
    const pid_t pid = fork();
    if (pid == 0) {
        // O_TRUNC empties the log, so a test that runs the installer several times reads only the
        // latest output.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams share one open file and so one offset; error text lands after normal output
        // instead of overwriting it.
        dup2(fd, 1);
        dup2(fd, 2);
        // Set in the child only, so the test process keeps its own environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> argv{const_cast<char*>(HM_INSTALLER_EXE)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(HM_INSTALLER_EXE, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process, which exit would run a second time.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A run killed by a signal has no exit code, so it is mapped above 128: SIGABRT (6) gives 134,
    // which can't pass for the installer's 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(InstallerEndToEnd, AFreshHomeEndsWithEveryRowInstalled) {
    HostHome home;
    const PathHelper paths;
    HttpsTestServer server;

    const std::string plugin = "the filter plug-in";
    const fs::path zip = server.dir() / "assets.zip";
    hm::test::writeTestZip(zip, {{"assets/beaker.svg", "<svg/>"}, {"assets/readme.txt", "assets"}});
    // The checksum must cover the exact bytes served, so the finished archive is read back from
    // disk.
    const std::string zipBytes = *readWholeFile(zip);
    {
        auto list = PackageDb::open(PathHelper::widen((server.dir() / "available.db").string()), true);
        PackageDb::PackageList rows(2);
        rows[0].batch_id = rows[1].batch_id = 1;
        rows[0].seq = 1;
        // The placeholder covers the host and the version folder: this address is fetched as
        // /1.3.3/pkg/Orvane.plugin, the route set below.
        rows[0].url = "https://{ORVANE}/pkg/Orvane.plugin";
        rows[0].sha1 = sha1Of(plugin);
        rows[0].client_path = "{APPDIR}/Plugins64/Orvane.plugin";
        rows[1].seq = 2;
        // An unzipped row's client_path is a folder, and entries keep their own paths beneath it:
        // assets/beaker.svg ends up as Support Files/assets/beaker.svg.
        rows[1].unzip = rows[1].move_zip_contents = true;
        rows[1].url = "https://{ORVANE}/pkg/assets.zip";
        rows[1].sha1 = sha1Of(zipBytes);
        rows[1].client_path = "{APPDIR}/Support Files";
        list->insertBatch(rows, false);
    }
    server.writeFile("Orvane.plugin", plugin);
    hm::test::ServerRoute route;
    route.file = "available.db";
    server.route("/1.3.3/available.php", route);
    route.file = "Orvane.plugin";
    server.route("/1.3.3/pkg/Orvane.plugin", route);
    route.file = "assets.zip";
    server.route("/1.3.3/pkg/assets.zip", route);

    // Sends the installer to the local server and names the CA file that its certificate is
    // checked against.
    home.file("opt/Hollowmere/installer.ini",
              "[installer]\nserver=" + server.hostPort() + "\ncafile=" + HttpsTestServer::caFile().string() + "\n");
    // Both folders are made before the run, because the link and the preset checked at the end are
    // written into them.
    const fs::path plugins = home.folder("opt/Adobe/Adobe Photoshop 2025/Plug-ins");
    const fs::path presets = home.folder("config/Adobe/Lightroom/External Editor Presets");

    const fs::path log = home.root() / "installer.log";
    const int code = runInstaller({"x"}, log);
    const std::string out = readWholeFile(log).value_or("");
    ASSERT_EQ(code, 0) << out;
    EXPECT_NE(out.find("installer exiting: 0"), std::string::npos) << out;

    const auto rows = PackageDb::open(paths.packageDb, false)->allPackages();
    ASSERT_EQ(rows->size(), 2u);
    for (const auto& row : *rows)
        EXPECT_EQ(row.ready, hm::ST_INSTALLED) << row.client_path;
    const fs::path app = PathHelper::toPath(paths.hmAppDir);
    // A missing file reads as an empty optional, which is unequal to any string, so the check
    // fails without a crash.
    EXPECT_EQ(readWholeFile(app / "Plugins64/Orvane.plugin"), plugin);
    EXPECT_EQ(readWholeFile(app / "Support Files/assets/beaker.svg"), "<svg/>");
    // read_symlink gives the path stored in the link and throws if the entry is missing or not a
    // link.
    EXPECT_EQ(fs::read_symlink(plugins / "Hollowmere.lnk"), app / "Plugins64");
    EXPECT_NE(readWholeFile(presets / "Orvane.lrtemplate").value_or("").find(app.string() + "/64-bit/Orvane"),
              std::string::npos);
}

// Exit codes of the command line alone.
TEST(InstallerEndToEnd, CommandLine) {
    HostHome home;
    const struct {
        std::vector<std::string> args;
        int code;
        const char* out;
    } cases[] = {
        {{"--help"}, 0, "This program is designed to be run only from the Orvane installer:\n"},
        {{"--test", "x"}, 0, "re-compile with dotests=1 to run the unit tests"},
        // The installer has only 0 and 1: a command line it cannot read is a failed run.
        {{"--verbosity=many", "x"}, 1, "verbosity"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const fs::path log = home.root() / "installer.log";
        // EXPECT rather than ASSERT, so that a wrong code still lets the output be checked and
        // printed.
        EXPECT_EQ(runInstaller(c.args, log), c.code);
        const std::string out = readWholeFile(log).value_or("");
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
    }
}
