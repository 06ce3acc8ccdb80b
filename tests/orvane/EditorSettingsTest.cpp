// The editor's settings file: one that Qt would not write back whole, or cannot read,
// is left byte for byte as it is while the run keeps its settings, and the user is told
// once; a sound file is Qt's as before.

#include "FifoWithoutWriter.h"
#include "MainWindowFixture.h"
#include "ThumbnailLibraryFixture.h"
#include "UnreadableFile.h"
#include "orvane/gui/qt/EditorSettings.h"
#include "tincture/io/IoFixtures.h"
#include "util/qt/ScriptedDialogLayer.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace hm {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends and NUL bytes as they are. A file that cannot be opened gives an
// empty string, not an error.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The parent folders are made first, as a fresh home has none. The stream is a temporary, so it is
// closed, and the bytes are written out, before the function returns.
void writeAll(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Settings folders of the test's own under HM_HOME, as the editor points Qt at them.
class EditorSettingsTest : public ::testing::Test {
protected:
    // The variable is read before a test can change it; when it was unset, oldHome_ stays without
    // a value, which is not the same as an empty text.
    EditorSettingsTest()
    {
        if (const char* home = std::getenv("HM_HOME"))
            oldHome_ = home;
    }
    ~EditorSettingsTest() override
    {
        if (oldHome_)
            ::setenv("HM_HOME", oldHome_->c_str(), 1);
        else
            ::unsetenv("HM_HOME");
        // Qt keeps the path it was last given, so it has to be pointed back after the variable is
        // restored, or later tests in the process would use this test's folder.
        useHome();
    }

    // A fresh home named name; its settings file's path.
    fs::path home(const std::string& name)
    {
        ::setenv("HM_HOME", scratch.path(name).c_str(), 1);
        // This comes after setenv, because the folder handed to Qt is worked out from the
        // environment at this moment.
        useHome();
        return PathHelper::toPath(PathHelper::getSysAppDataDir()) / "Hollowmere!" / "Orvane.conf";
    }
    // QSettings::setPath affects settings objects made after the call, so this has to run before
    // the settings are opened for the new home.
    static void useHome()
    {
        const QString configDir = QString::fromStdString(PathHelper::narrow(PathHelper::getSysAppDataDir()));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir);
    }

    std::optional<std::string> oldHome_;
    test::ScratchFolder scratch;
};

// What Qt writes of every kind of value the editor stores, and tidy hand-made lines.
TEST_F(EditorSettingsTest, WhatQtWritesIsKeptWhole)
{
    // The file lies in a folder of its own and is opened by name, so this test needs neither
    // home() nor the editor's settings object.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("qt.conf"));
    {
        // The inner block ends the life of the QSettings object, whose destructor writes pending
        // values; readAll below would otherwise find the file missing or incomplete.
        QSettings s(file, QSettings::IniFormat);
        // All 256 byte values, NUL and line ends included, stand for the binary window geometry,
        // which the file has to hold in escaped form.
        QByteArray everyByte;
        for (int b = 0; b < 256; ++b)
            everyByte.append(char(b));
        s.setValue(QStringLiteral("MainWindow/geometry"), everyByte);
        s.setValue(QStringLiteral("MainWindow/showlibrary"), false);
        s.setValue(QStringLiteral("Preferences/thumbnailsize"), 40);
        s.setValue(QStringLiteral("Preferences/ratio"), 0.125);
        // Key and value are full of characters that mean something in the file format: semicolon,
        // equals sign, hash, quotes, a line end and a closing backslash. Escaped by Qt, none of
        // them may be taken for a comment, an open quote or a continued line.
        s.setValue(QStringLiteral("odd; key=#\"x\""), QStringLiteral(" a;b \"q\" \\ =#\n\tend\\"));
        s.setValue(QStringLiteral("list"), QStringList{QStringLiteral("a, b"), QStringLiteral("c")});
        s.setValue(QStringLiteral("rect"), QRect(1, 2, 3, 4));
        // Letters outside ASCII in section, key and value, with one character beyond the 16-bit
        // range, which a QString holds as two units.
        s.setValue(QStringLiteral("gr\u00fc\u00dfe/\u65e5\u672c"), QStringLiteral("\u00e9\U0001F600"));
        s.setValue(QStringLiteral("[section] in a key"), QString());
    }
    const std::string written = readAll(file.toStdString());
    EXPECT_EQ(whatQtWouldDrop(written), "") << written;
    // By hand, a byte order mark, both kinds of line end, spaces around the equals sign, blank
    // lines and a semicolon inside quotes are all accepted.
    EXPECT_EQ(whatQtWouldDrop("\xEF\xBB\xBF[General]\r\na = 1\r\n\r\n[MainWindow]\nshowlibrary=true\nb=\"x;y\"\n"), "");
}

TEST_F(EditorSettingsTest, WhatQtWouldDropIsFound)
{
    const struct {
        std::string text;
        const char* found;
    } cases[] = {
        {"a=1\n; mine\n", "line 2 is a comment"},
        {"a=1\n  # mine\n", "line 2 is a comment"},
        {"a=1 ; why\n", "line 1 ends in a comment"},
        {"[s]\njunk\n", "line 2 holds no \"=\""},
        {"[s] junk\na=1\n", "line 1 is no whole section line"},
        {"[s\na=1\n", "line 1 is no whole section line"},
        {"[s]\na=1\nb=2\na=3\n", "line 4 gives a key again"},
        {"a=1\n[General]\na=2\n", "line 3 gives a key again"},
        {"=1\n", "line 1 names no key"},
        {"a=\"open\nb=2\n", "line 1 opens a quote it does not close"},
        {"a=x\\\nb=2\n", "line 1 ends in a backslash"},
        {"a=\xFF\n", "line 1 is no UTF-8 text"},
        {std::string("a=x\0y\n", 6), "line 1 holds a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.found);
        // The phrase is searched for, not compared whole, so the result may say more around it; it
        // is printed in full on failure.
        EXPECT_NE(whatQtWouldDrop(c.text).find(c.found), std::string::npos) << whatQtWouldDrop(c.text);
    }
    // Keys of the same name in two sections are two keys.
    EXPECT_EQ(whatQtWouldDrop("[a]\nx=1\n[b]\nx=1\n"), "");
}

TEST_F(EditorSettingsTest, AFileQtWouldCutIsLeftAsItIsWhileTheRunKeepsItsSettings)
{
    const fs::path file = home("cut");
    const std::string bytes = "[MainWindow]\n; mine, keep it\nshowlibrary=false\nhalf a line\n";
    writeAll(file, bytes);

    // The default given is true, so false can only have come from the file: its readable settings
    // still count although it will not be written.
    EXPECT_FALSE(editorSettings().value(QStringLiteral("MainWindow/showlibrary"), true).toBool());
    editorSettings().setValue(QStringLiteral("Preferences/thumbnailsize"), 60);
    // This is a separate call to editorSettings(), so the value must outlive the call that set it,
    // while the next line shows that it did not reach the disk.
    EXPECT_EQ(editorSettings().value(QStringLiteral("Preferences/thumbnailsize")).toInt(), 60);
    EXPECT_EQ(readAll(file), bytes);

    const QString notice = takeEditorSettingsNotice();
    EXPECT_NE(notice.indexOf(QString::fromStdString(file.string())), -1) << notice.toStdString();
    EXPECT_NE(notice.indexOf(QStringLiteral("(line 2 is a comment). It is left as it is")), -1)
        << notice.toStdString();
    // Taking the notice also clears it, so the second call has nothing left to tell.
    EXPECT_TRUE(takeEditorSettingsNotice().isEmpty());
}

TEST_F(EditorSettingsTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    {
        SCOPED_TRACE("a folder");
        const fs::path file = home("folder");
        // This makes a folder at the very path of the settings file, so what stands there exists
        // but is no regular file.
        fs::create_directories(file);
        editorSettings().setValue(QStringLiteral("Preferences/thumbnailsize"), 60);
        EXPECT_EQ(editorSettings().value(QStringLiteral("Preferences/thumbnailsize")).toInt(), 60);
        EXPECT_TRUE(fs::is_directory(file));
        EXPECT_NE(takeEditorSettingsNotice().indexOf(QStringLiteral("could not be read (not a regular file)")), -1);
    }
    {
        SCOPED_TRACE("larger than a settings file");
        const fs::path file = home("large");
        // The value alone is one byte over 1 MiB, 1048577 characters; with the key, the equals
        // sign and the line end the file has 1048580 bytes.
        const std::string bytes = "a=" + std::string((1 << 20) + 1, 'x') + "\n";
        writeAll(file, bytes);
        editorSettings().setValue(QStringLiteral("a"), QStringLiteral("short"));
        EXPECT_EQ(editorSettings().value(QStringLiteral("a")).toString(), QStringLiteral("short"));
        EXPECT_EQ(fs::file_size(file), bytes.size());
        EXPECT_NE(takeEditorSettingsNotice().indexOf(QStringLiteral("(it is larger than 1 MiB)")), -1);
    }
    {
        SCOPED_TRACE("another user's");
        const fs::path file = home("unreadable");
        writeAll(file, "a=1\n");
        // The notice is taken while the file is still unreadable. The bytes are compared after the
        // helper returns, since readAll gives an empty text for a file it cannot open.
        test::withUnreadableFile(file, [&] {
            editorSettings().setValue(QStringLiteral("a"), 2);
            EXPECT_NE(takeEditorSettingsNotice().indexOf(QStringLiteral("could not be read")), -1);
        });
        EXPECT_EQ(readAll(file), "a=1\n");
    }
}

TEST_F(EditorSettingsTest, ASoundFileIsWrittenAsBeforeAndAFifoPutThereLaterStopsNothing)
{
    const fs::path file = home("sound");
    writeAll(file, "[MainWindow]\nshowlibrary=false\n");
    editorSettings().setValue(QStringLiteral("Preferences/thumbnailsize"), 60);
    // The whole text is compared: the old section comes first and unchanged, then a blank line and
    // the new section.
    EXPECT_EQ(readAll(file), "[MainWindow]\nshowlibrary=false\n\n[Preferences]\nthumbnailsize=60\n");
    EXPECT_TRUE(takeEditorSettingsNotice().isEmpty());

    fs::remove(file);
    // Opening a FIFO for reading blocks until a writer comes, and here none does. The settings are
    // therefore used inside returnsWithoutWaiting, which turns a hang into a failed expectation.
    const test::FifoWithoutWriter fifo(file.string());
    EXPECT_TRUE(test::returnsWithoutWaiting(fifo.path, [] {
        editorSettings().setValue(QStringLiteral("Preferences/thumbnailsize"), 70);
        EXPECT_EQ(editorSettings().value(QStringLiteral("Preferences/thumbnailsize")).toInt(), 70);
    }));
    EXPECT_TRUE(fs::is_fifo(file));
}

// The window says it with the lists' notice, once.
TEST_F(EditorSettingsTest, TheWindowTellsOfASettingsFileLeftAsItIs)
{
    // This test keeps the HM_HOME the process already has instead of calling home(), so it builds
    // the path itself.
    useHome();
    const fs::path file = PathHelper::toPath(PathHelper::getSysAppDataDir()) / "Hollowmere!" / "Orvane.conf";
    writeAll(file, "# mine\n");
    // Opening the settings here raises the notice before the window exists; it is not taken, so
    // that the window finds it waiting.
    editorSettings();
    QTemporaryDir assets;
    test::useBadgeAssets(assets.path().toStdString());
    // The scripted layer has to be in place before the window is made and shown, so that the
    // prompt is recorded there.
    util::ScriptedDialogLayer dialogs;
    test::MainWindowFixture f;
    f.window->makeVisible();
    ASSERT_EQ(dialogs.prompts().size(), 1u);
    EXPECT_NE(dialogs.prompts()[0].text.indexOf(QStringLiteral("The editor's settings file")), -1);
}

} // namespace
} // namespace hm
