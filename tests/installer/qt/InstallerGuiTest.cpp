#include "installer/InstallerGui.h"

#include "installer/FakeInstallerWorkers.h"
#include "util/PathHelper.h"
#include "util/qt/HMProgressBar.h"
#include "util/qt/ScriptedDialogLayer.h"

#include <boost/program_options/errors.hpp>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace fs = std::filesystem;
using hm::InstallerGui;
using hm::InstallerSteps;
using hm::test::FakeWorkers;
using hm::test::Script;
using hm::util::ScriptedDialogLayer;

namespace {

struct Installation {
    Script script;
    FakeWorkers workers{script};
    ScriptedDialogLayer dialogs;
    std::unique_ptr<InstallerGui> gui;
    std::unique_ptr<QSignalSpy> closing, showing, hiding;

    void start() {
        gui = std::make_unique<InstallerGui>(workers);
        gui->setVerbosity(0);
        gui->setTickInterval(1);
        closing = std::make_unique<QSignalSpy>(gui.get(), &InstallerGui::closing);
        showing = std::make_unique<QSignalSpy>(gui.get(), &InstallerGui::showingProgressBar);
        hiding = std::make_unique<QSignalSpy>(gui.get(), &InstallerGui::hidingProgressBar);
    }
    bool called(const std::string& name) const {
        return std::find(script.calls.begin(), script.calls.end(), name) != script.calls.end();
    }
};

// Whether the widget painted anything dark (text) on its light background.
bool paintsText(QWidget* w) {
    const QImage image = w->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 80)
                return true;
    return false;
}

fs::path installerIni() {
    return hm::PathHelper::toPath(hm::PathHelper().hmAppDir) / "installer.ini";
}

} // namespace

TEST(InstallerGui, RunsToTheEndAndClosesWithoutAsking) {
    Installation inst;
    inst.script.downloads = {{0, 0}, {2, 1}, {2, 2}};
    inst.script.applies = {{3, 3}};
    inst.start();
    EXPECT_FALSE(inst.gui->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.closing->count() == 1; }, 5000));
    EXPECT_EQ(inst.gui->exitCode(), 0);
    EXPECT_EQ(inst.gui->step(), InstallerSteps::Finish);
    EXPECT_EQ(inst.gui->progressWindow()->progressBar->value(), 800);
    EXPECT_EQ(inst.gui->progressWindow()->progressBar->maximum(), 800);
    EXPECT_FALSE(inst.gui->progressWindow()->isVisible());
    EXPECT_FALSE(inst.gui->isVisible());
    EXPECT_EQ(inst.showing->count(), 1);
    EXPECT_EQ(inst.hiding->count(), 1);
    EXPECT_TRUE(inst.called("lightroom"));
    EXPECT_EQ(inst.gui->progressWindow()->headlineLabel->text(), "<font color='#4d4d4d'>Linking into Lightroom</font>");
    EXPECT_TRUE(inst.dialogs.prompts().empty());
}

// A failed step brings the window back with the error and a Close button; nothing is
// left to cancel, so it closes without a question.
TEST(InstallerGui, AFailureShowsItsTextAndClosesWithoutAsking) {
    Installation inst;
    inst.script.downloads = {{1, 1}};
    inst.script.failIn = "download wait";
    inst.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.gui->isVisible(); }, 5000));
    auto* page = inst.gui->findChild<QLabel*>("MessagePage");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->text(), "download wait failed");
    EXPECT_TRUE(paintsText(inst.gui.get()));
    EXPECT_FALSE(inst.gui->progressWindow()->isVisible());
    EXPECT_EQ(inst.gui->exitCode(), 1);
    EXPECT_TRUE(inst.called("~downloader"));

    auto* button = inst.gui->findChild<QPushButton*>("CloseButton");
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), "Close");
    EXPECT_TRUE(paintsText(button));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(inst.closing->count(), 1);
    EXPECT_FALSE(inst.gui->isVisible());
    EXPECT_TRUE(inst.dialogs.prompts().empty());
    EXPECT_EQ(inst.gui->exitCode(), 1);
}

// Cancel answered No changes nothing; the progress window's own close asks the same
// question, and Yes ends with exit code 1 and the workers stopped.
TEST(InstallerGui, CancelAndTheProgressWindowsCloseAsk) {
    Installation inst;
    inst.script.downloads = {{0, 0}};
    inst.start();
    auto* progress = inst.gui->progressWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }, 5000));
    EXPECT_EQ(progress->headlineLabel->text(), "<font color='#4d4d4d'>Downloading Files</font>");

    inst.dialogs.answer(0);
    QTest::mouseClick(progress->cancelButton, Qt::LeftButton);
    ASSERT_EQ(inst.dialogs.prompts().size(), 1u);
    EXPECT_EQ(inst.dialogs.prompts()[0].text,
              "Are you sure you want to cancel?\n\nYou'll need to run this before you can use Orvane");
    EXPECT_TRUE(progress->isVisible());
    QTest::qWait(20);
    EXPECT_EQ(inst.gui->step(), InstallerSteps::WaitForDownloader);
    EXPECT_EQ(inst.gui->exitCode(), 0);

    inst.dialogs.answer(1);
    progress->close();
    ASSERT_EQ(inst.dialogs.prompts().size(), 3u);
    // What was finished is told once the workers have stopped.
    EXPECT_EQ(inst.dialogs.prompts()[2].text,
              "Installation cancelled: nothing was installed. Run the installer again to install Orvane.");
    EXPECT_EQ(inst.closing->count(), 1);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(inst.gui->exitCode(), 1);
    EXPECT_TRUE(inst.called("~downloader"));
    EXPECT_FALSE(inst.called("updater"));
    // Held while each question was open, released after the No.
    const std::vector<std::string> holds = [&] {
        std::vector<std::string> out;
        for (const auto& c : inst.script.calls)
            if (c.starts_with("download hold") || c.starts_with("download release"))
                out.push_back(c);
        return out;
    }();
    EXPECT_EQ(holds, (std::vector<std::string>{"download hold", "download release", "download hold"}));
}

// Yes while a package is applied: the window does not wait for it, says it is
// cancelling, asks nothing more, and tells what was installed once the applier stopped.
TEST(InstallerGui, ACancelWaitsForThePackageUnderWayWithoutFreezing) {
    Installation inst;
    inst.script.downloads = {{1, 1}};
    inst.script.applies = {{3, 1}};
    inst.script.applying = "app/Plugins64/a.plugin";
    inst.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.gui->step() == InstallerSteps::WaitForUpdater; }, 5000));
    auto* progress = inst.gui->progressWindow();

    inst.script.packageUnderWay = true;
    inst.script.installed = 2;
    inst.dialogs.answer(1);
    QTest::mouseClick(progress->cancelButton, Qt::LeftButton);
    ASSERT_EQ(inst.dialogs.prompts().size(), 1u);
    EXPECT_TRUE(inst.called("apply stop"));
    EXPECT_FALSE(inst.called("apply wait"));  // the old code waited here, in the click
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(progress->cancelButton->isEnabled());
    EXPECT_EQ(progress->headlineLabel->text(),
              "<font color='#4d4d4d'>Cancelling: finishing the package under way</font>");
    // Closing either window meanwhile asks nothing and keeps the progress window.
    progress->close();
    inst.gui->close();
    QTest::qWait(20);
    EXPECT_EQ(inst.dialogs.prompts().size(), 1u);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(inst.closing->count(), 0);
    EXPECT_EQ(inst.gui->exitCode(), 1);

    inst.script.packageUnderWay = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.closing->count() == 1; }, 5000));
    // Asked once, then only polled.
    EXPECT_EQ(std::count(inst.script.calls.begin(), inst.script.calls.end(), "apply stop"), 1);
    ASSERT_EQ(inst.dialogs.prompts().size(), 2u);
    EXPECT_EQ(inst.dialogs.prompts()[1].text,
              "Installation cancelled: 2 of 3 packages were installed, and Orvane was not linked into Photoshop and "
              "Lightroom. Run the installer again to install the rest.");
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(inst.called("apply wait"));
    EXPECT_FALSE(inst.called("helpers"));
    EXPECT_EQ(inst.gui->exitCode(), 1);
}

// Yes while the packages are downloaded: the download is told to stop, and the window
// polls for its end rather than join the transfer's thread in the click.
TEST(InstallerGui, ACancelWaitsForTheDownloadUnderWayWithoutFreezing) {
    Installation inst;
    inst.script.downloads = {{2, 1}};
    inst.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.gui->step() == InstallerSteps::WaitForDownloader; }, 5000));
    auto* progress = inst.gui->progressWindow();

    inst.script.packageUnderWay = true;
    inst.dialogs.answer(1);
    QTest::mouseClick(progress->cancelButton, Qt::LeftButton);
    ASSERT_EQ(inst.dialogs.prompts().size(), 1u);
    EXPECT_TRUE(inst.called("download stop"));
    EXPECT_FALSE(inst.called("~downloader"));  // the old code joined its thread here, in the click
    EXPECT_TRUE(progress->isVisible());
    EXPECT_FALSE(progress->cancelButton->isEnabled());
    EXPECT_EQ(progress->headlineLabel->text(),
              "<font color='#4d4d4d'>Cancelling: stopping the download under way</font>");
    QTest::qWait(20);
    EXPECT_EQ(inst.closing->count(), 0);
    EXPECT_FALSE(inst.called("~downloader"));

    inst.script.packageUnderWay = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return inst.closing->count() == 1; }, 5000));
    // Asked once, then only polled.
    EXPECT_EQ(std::count(inst.script.calls.begin(), inst.script.calls.end(), "download stop"), 1);
    ASSERT_EQ(inst.dialogs.prompts().size(), 2u);
    EXPECT_EQ(inst.dialogs.prompts()[1].text,
              "Installation cancelled: nothing was installed. Run the installer again to install Orvane.");
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(inst.called("~downloader"));
    EXPECT_FALSE(inst.called("updater"));
    EXPECT_EQ(inst.gui->exitCode(), 1);
}

TEST(InstallerGui, ReadsTheServerFromInstallerIni) {
    fs::create_directories(installerIni().parent_path());
    const struct {
        const char* ini;  // nullptr: no file
        const char* host;
        const char* prefix;
        const char* caFile;
    } cases[] = {
        {nullptr, InstallerGui::kDefaultServer, "", ""},
        {"installer.server = dl.example.org:8443\ninstaller.pathprefix = /beta\n", "dl.example.org:8443", "/beta", ""},
        {"[installer]\nserver=127.0.0.1:4443\ncafile=/etc/ca.pem\nother=kept out\n", "127.0.0.1:4443", "", "/etc/ca.pem"},
        // as another system's editor writes it: a byte order mark, CR LF line ends
        {"\xEF\xBB\xBF[installer]\r\nserver=dl.example.org\r\npathprefix=/beta\r\n", "dl.example.org", "/beta", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        fs::remove(installerIni());
        if (c.ini)
            std::ofstream(installerIni()) << c.ini;
        Installation inst;
        inst.script.downloads = {{0, 0}};
        inst.start();
        EXPECT_EQ(inst.gui->server().host, c.host);
        EXPECT_EQ(inst.gui->server().pathPrefix, c.prefix);
        EXPECT_EQ(inst.gui->server().caFile, c.caFile);
    }
    fs::remove(installerIni());
}

// installer.ini that the option parser rejects: the window says so in a sentence naming
// the file, nothing is started, and closing it asks nothing and ends with 1.
TEST(InstallerGui, AnUnreadableInstallerIniIsShownAndStartsNothing) {
    fs::create_directories(installerIni().parent_path());
    std::ofstream(installerIni()) << "installer.server = dl.example.org\na line without a value\n";
    Installation inst;
    inst.start();
    ASSERT_TRUE(inst.gui->isVisible());
    auto* page = inst.gui->findChild<QLabel*>("MessagePage");
    ASSERT_TRUE(page);
    const std::string text = page->text().toStdString();
    EXPECT_EQ(text.rfind("The installer's settings file \"" + installerIni().string() + "\" cannot be read: ", 0), 0u)
        << text;
    EXPECT_NE(text.find("a line without a value"), std::string::npos) << text;
    EXPECT_NE(text.find("Correct or remove that line, then run the installer again."), std::string::npos) << text;
    EXPECT_TRUE(paintsText(inst.gui.get()));
    EXPECT_EQ(inst.gui->exitCode(), 1);
    EXPECT_TRUE(inst.script.calls.empty());
    inst.gui->close();
    EXPECT_TRUE(inst.dialogs.prompts().empty());
    EXPECT_EQ(inst.closing->count(), 1);
    fs::remove(installerIni());
}

// Only an absent installer.ini means the built-in server: any other that cannot be read
// is told naming it and what is wrong, and nothing is fetched.
TEST(InstallerGui, AnInstallerIniThatCannotBeReadIsToldAndStartsNothing) {
    const fs::path ini = installerIni();
    const std::string file = "The installer's settings file \"" + ini.string() + "\"";
    const struct {
        const char* name;
        std::function<void()> make;
        std::string told;
    } cases[] = {
        {"a folder", [&] { fs::create_directories(ini); }, file + " cannot be read: not a regular file."},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); }, file + " cannot be read: not a regular file."},
        {"larger than 1 MiB",
         [&] { std::ofstream(ini) << "[installer]\nserver=x\n# " << std::string(1 << 20, 'x') << "\n"; },
         file + " is larger than 1 MiB"},
        {"no [installer] section", [&] { std::ofstream(ini) << "[other]\nserver=dl.example.org\n"; },
         file + " holds no [installer] section"},
        {"an empty server", [&] { std::ofstream(ini) << "[installer]\nserver=\n"; }, file + " names no server"},
        {"a certificate file that is not there",
         [&] { std::ofstream(ini) << "[installer]\nserver=127.0.0.1:4443\ncafile=/nowhere/ca.pem\n"; },
         "The certificate file \"/nowhere/ca.pem\" that the installer's settings file \"" + ini.string() +
             "\" names (installer.cafile) cannot be read: No such file or directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(ini);
        fs::create_directories(ini.parent_path());
        c.make();
        Installation inst;
        inst.start();
        auto* page = inst.gui->findChild<QLabel*>("MessagePage");
        ASSERT_TRUE(page);
        const std::string text = page->text().toStdString();
        EXPECT_EQ(text.rfind(c.told, 0), 0u) << text;
        EXPECT_NE(text.find("run the installer again."), std::string::npos) << text;
        EXPECT_TRUE(inst.gui->isVisible());
        EXPECT_EQ(inst.gui->exitCode(), 1);
        EXPECT_TRUE(inst.script.calls.empty());
        inst.gui->close();
        EXPECT_TRUE(inst.dialogs.prompts().empty());
    }
    fs::remove_all(ini);
}

// Until a build names the maker's server, the installer must send the machine's facts to
// no host anybody could own (RFC 2606 and 6761 names).
TEST(InstallerGui, TheBuiltInServerIsAReservedName) {
    std::string host = InstallerGui::kDefaultServer;
    host = host.substr(0, host.find(':'));
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    bool reserved = host == "localhost";
    for (const std::string tld : {".invalid", ".test", ".example", ".localhost"})
        reserved = reserved || (host.size() > tld.size() && host.compare(host.size() - tld.size(), tld.size(), tld) == 0);
    EXPECT_TRUE(reserved) << host;
}
