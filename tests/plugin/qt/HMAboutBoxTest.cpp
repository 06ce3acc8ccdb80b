// The about box and its logging settings form, driven by keys and clicks offscreen: what
// the form shows of hm.ini, what it writes back, the folder chooser and Escape.
#include "orvane/gui/qt/HMAboutBox.h"
#include "orvane/gui/qt/HMINIInterface.h"

#include "FifoWithoutWriter.h"
#include "util/ReplacingFile.h"
#include "util/PathHelper.h"
#include "util/qt/AssetFolder.h"
#include "util/qt/ScriptedDialogLayer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

using hm::HMAboutBox;
using hm::HMINIInterface;

// The tests look for this exact colour, so the box has to paint the picture without blending or
// tinting it.
const QRgb kBeakerColour = qRgb(30, 201, 77);

// Each test starts with no ini file and a fresh picture on disk. The box is made by open() and
// dropped by destroy(), and the tests destroy it before they compare the file, so that anything
// saved on the way out is already there.
class HMAboutBoxTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A file left by an earlier test would change what the form shows; remove() just returns
        // false when there is none.
        std::filesystem::remove(iniPath());
        // The page's picture, in a colour nothing else paints.
        const QString assets = hm::util::assetFolder(hm::PathHelper());
        QDir().mkpath(assets);
        QImage beaker(24, 24, QImage::Format_RGB32);
        beaker.fill(kBeakerColour);
        // Saved again for each test, because one of them deletes it. A fatal failure in SetUp
        // keeps the test body from running.
        ASSERT_TRUE(beaker.save(QDir(assets).filePath(hm::util::kBeakerPicture)));
    }

    static std::filesystem::path iniPath() { return hm::PathHelper::toPath(hm::PathHelper().iniFile); }

    // Binary mode keeps line endings and odd bytes as given. The temporary stream closes at the
    // end of its statement, so the file is complete before a box opens it.
    static void writeIni(const std::string& text)
    {
        std::filesystem::create_directories(iniPath().parent_path());
        std::ofstream(iniPath(), std::ios::binary) << text;
    }

    // Tells a file that cannot be opened (nullopt) from an empty one (an empty string).
    static std::optional<std::string> readIni()
    {
        std::ifstream in(iniPath(), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream os;
        os << in.rdbuf();
        return os.str();
    }

    // Needs the previous box destroyed first: make_unique builds the new box before the assignment
    // lets go of the old one. The ASSERT leaves only this helper, not the calling test.
    void open()
    {
        box = std::make_unique<HMAboutBox>();
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    }

    // Matches the whole text and finds buttons on hidden pages too. ADD_FAILURE is used because
    // ASSERT macros cannot stand in a function that returns a value.
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : box->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }

    // The line edits carry their full ini key as object name. A key without one gives null, which
    // the callers do not check, so pass only keys the form has.
    QLineEdit* field(const char* key) const { return box->findChild<QLineEdit*>(QString::fromLatin1(key)); }

    void click(const QString& text) { QTest::mouseClick(button(text), Qt::LeftButton); }

    // Escape where the keyboard is: the focused widget, else the box.
    void escape()
    {
        // The focus may be nowhere or in another window; both fall back to the box.
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target && box->isAncestorOf(target) ? target : box.get(), Qt::Key_Escape);
    }

    // The box goes, as the about run deletes it after its loop.
    void destroy() { box.reset(); }

    // Renders the box and stops at the first pixel of the colour. The mask drops the alpha byte:
    // qRgb(30, 201, 77) is 0xFF1EC94D and is compared as 0x1EC94D.
    bool painted(QRgb colour) const
    {
        const QImage shot = box->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if ((shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                    return true;
        return false;
    }

    std::unique_ptr<HMAboutBox> box;
};

TEST_F(HMAboutBoxTest, ShowsThePageWithItsPictureAndTurnsToTheLoggingForm)
{
    open();
    EXPECT_EQ(box->size(), QSize(400, 500));
    EXPECT_TRUE(painted(kBeakerColour));
    auto* form = box->findChild<HMINIInterface*>();
    ASSERT_NE(form, nullptr);
    // The form is built with the box and only hidden, which is why other tests can read its fields
    // before clicking Logging.
    EXPECT_FALSE(form->isVisible());

    click("Logging");
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(painted(kBeakerColour));
    click("Back");
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(painted(kBeakerColour));
}

// The page's picture is read through the product's open: a FIFO in its place is
// refused, not waited on, and the page shows without it.
TEST_F(HMAboutBoxTest, AFIFOInPlaceOfThePictureIsNotWaitedOn)
{
    const QString picture = QDir(hm::util::assetFolder(hm::PathHelper())).filePath(hm::util::kBeakerPicture);
    // The picture from SetUp has to go first, as the FIFO takes the same path. Opening a FIFO for
    // reading normally blocks until a writer comes.
    ASSERT_TRUE(QFile::remove(picture));
    const hm::test::FifoWithoutWriter fifo(QFile::encodeName(picture).toStdString());
    EXPECT_TRUE(hm::test::returnsWithoutWaiting(fifo.path, [&] { open(); }));
    EXPECT_FALSE(painted(kBeakerColour));
}

TEST_F(HMAboutBoxTest, ADebugLevelRoundTripsWithTheDefaultsOfTheOtherKeys)
{
    writeIni("log.level.default = Debug\n");
    open();
    click("Logging");
    EXPECT_EQ(field("logging")->text(), "off");
    EXPECT_EQ(field("log.file")->text(), "{TMP}/hm_%%%%%%.log");
    EXPECT_EQ(field("log.level.default")->text(), "Debug");
    EXPECT_EQ(field("log.facilities")->text(), "");
    EXPECT_TRUE(field("log.file")->isReadOnly());

    click("Done");
    EXPECT_FALSE(box->isVisible());
    destroy();
    // The line that was there stays first, and the three missing keys follow in the form's order
    // with their default values, although nothing was typed.
    EXPECT_EQ(readIni(), "log.level.default = Debug\n"
                         "logging = off\n"
                         "log.file = {TMP}/hm_%%%%%%.log\n"
                         "log.facilities = \n");

    open();
    EXPECT_EQ(field("log.level.default")->text(), "Debug");
    EXPECT_EQ(field("log.file")->text(), "{TMP}/hm_%%%%%%.log");
}

TEST_F(HMAboutBoxTest, WithoutAFileTheFormShowsTheDefaultsAndDoneWritesThem)
{
    open();
    // Compares the form with the product's own tables; the literal text further down pins the
    // values themselves.
    for (int i = 0; i < HMINIInterface::kKeys; ++i)
        EXPECT_EQ(field(HMINIInterface::keys[i])->text(), HMINIInterface::defaults[i]);
    click("Logging");
    // Done writes even when no field was edited, whereas Escape without an edit leaves the disk
    // alone.
    click("Done");
    destroy();
    EXPECT_EQ(readIni(), "logging = off\n"
                         "log.file = {TMP}/hm_%%%%%%.log\n"
                         "log.level.default = Alert\n"
                         "log.facilities = \n");
}

// Typing into a field rewrites only the four keys' lines: other keys, comments and
// sections stay; a key under a section keeps its short name there; missing keys go
// before the first section.
TEST_F(HMAboutBoxTest, AnEditReplacesOnlyTheFormsKeys)
{
    // The key is the full name, as the field is called, even where the file has the short name
    // under a section.
    struct Case {
        const char* file;
        const char* key;
        const char* typed;
        const char* written;
    };
    // In the second case log.facilities is found as facilities under [log], while the missing
    // logging and log.file go in above that section. The third shows that the gap before a
    // trailing comment shrinks to one space, even on a line nobody edited. Added lines take the
    // file's own ending, CRLF or LF, and a last line without an ending gets one; a file with no
    // line ending at all gets LF. The byte 0xE9, which is not valid UTF-8 here, passes through
    // unchanged.
    const Case cases[] = {
        {"# mine\npanel.extra = 3\nlogging = off\nlog.level.default = Alert\n", "logging", "memory",
         "# mine\npanel.extra = 3\nlogging = memory\nlog.level.default = Alert\n"
         "log.file = {TMP}/hm_%%%%%%.log\nlog.facilities = \n"},
        {"other = 1\n[log]\nlevel.default = Debug\nfacilities = GUI.d\n", "log.facilities", "GUI.d FJ.i",
         "other = 1\nlogging = off\nlog.file = {TMP}/hm_%%%%%%.log\n[log]\nlevel.default = Debug\n"
         "facilities = GUI.d FJ.i\n"},
        {"logging = off\nlog.level.default = Debug   # keep at Debug for support\n", "logging", "memory",
         "logging = memory\nlog.level.default = Debug # keep at Debug for support\n"
         "log.file = {TMP}/hm_%%%%%%.log\nlog.facilities = \n"},
        {"# theirs\r\nlogging = off\r\nname = caf\xE9\r\n", "logging", "file",
         "# theirs\r\nlogging = file\r\nname = caf\xE9\r\nlog.file = {TMP}/hm_%%%%%%.log\r\n"
         "log.level.default = Alert\r\nlog.facilities = \r\n"},
        {"[log]\r\nlevel.default = Debug", "log.level.default", "Notice",
         "logging = off\r\nlog.file = {TMP}/hm_%%%%%%.log\r\nlog.facilities = \r\n[log]\r\n"
         "level.default = Notice\r\n"},
        // A byte order mark stays first, and the line after it is read.
        {"\xEF\xBB\xBFlogging = off\n[log]\nlevel.default = Debug\n", "logging", "memory",
         "\xEF\xBB\xBFlogging = memory\nlog.file = {TMP}/hm_%%%%%%.log\nlog.facilities = \n[log]\n"
         "level.default = Debug\n"},
        {"unknown = kept", "log.level.default", "Notice",
         "unknown = kept\nlogging = off\nlog.file = {TMP}/hm_%%%%%%.log\nlog.level.default = Notice\n"
         "log.facilities = \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeIni(c.file);
        open();
        click("Logging");
        QLineEdit* edit = field(c.key);
        edit->setFocus();
        // With the old value selected, typing replaces it; otherwise the new text would be added
        // to "off".
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        // Escape is no undo: it closes the box and the edit is still saved.
        escape();
        EXPECT_FALSE(box->isVisible());
        destroy();
        EXPECT_EQ(readIni(), std::string(c.written));
    }
}

TEST_F(HMAboutBoxTest, BrowsePutsALogFilePatternInTheChosenFolder)
{
    hm::util::ScriptedDialogLayer dialogs;
    const std::string before = "logging = file\n";
    writeIni(before);
    open();
    click("Logging");

    // Answers are queued before the click that opens the chooser.
    dialogs.answerCancel();
    click("Browse...");
    EXPECT_EQ(field("log.file")->text(), "{TMP}/hm_%%%%%%.log");
    escape();
    destroy();
    EXPECT_EQ(readIni(), before); // nothing changed, nothing written

    open();
    click("Logging");
    dialogs.answer(QString("/var/tmp/hm logs"));
    click("Browse...");
    EXPECT_EQ(field("log.file")->text(), "/var/tmp/hm logs/hm_%%%%%%.log");
    // The cancelled chooser counts as a prompt too, so the second one is at index 1.
    ASSERT_EQ(dialogs.prompts().size(), 2u);
    EXPECT_EQ(dialogs.prompts()[1].kind, hm::util::ScriptedDialogLayer::Kind::ExistingDirectory);
    EXPECT_EQ(dialogs.prompts()[1].text, "Save logs to which folder?");
    escape();
    destroy();
    EXPECT_EQ(readIni(), "logging = file\nlog.file = /var/tmp/hm logs/hm_%%%%%%.log\nlog.level.default = Alert\n"
                         "log.facilities = \n");
}

// The settings parser ends a value at "#": a folder holding one would send the logs
// elsewhere, so nothing is written and the save says why.
TEST_F(HMAboutBoxTest, AFolderHoldingAHashIsNotWrittenAndTheSaveSaysWhy)
{
    hm::util::ScriptedDialogLayer dialogs;
    const std::string before = "logging = file\n";
    writeIni(before);
    open();
    click("Logging");
    dialogs.answer(QString("/var/tmp/logs#1"));
    click("Browse...");
    click("Done");
    // Called directly to get the message as a return value; an empty string means there is nothing
    // to report.
    const std::string failed = box->saveLogging();
    EXPECT_NE(failed.find("log.file cannot hold \"#\""), std::string::npos) << failed;
    // The failure is told once, so an empty answer here does not mean that the file was written.
    EXPECT_EQ(box->saveLogging(), ""); // once
    destroy();
    EXPECT_EQ(readIni(), before);
}

TEST_F(HMAboutBoxTest, EscapeOnTheAboutPageClosesTheBoxAndWritesNothing)
{
    open();
    escape();
    EXPECT_FALSE(box->isVisible());
    destroy();
    // SetUp removed the file, so nullopt shows that none was created, not even one with defaults.
    EXPECT_EQ(readIni(), std::nullopt);
}

TEST_F(HMAboutBoxTest, AFailedWriteKeepsTheOldFileAndSaysSoOnStandardError)
{
    const std::string before = "logging = off\n";
    writeIni(before);
    open();
    click("Logging");
    // The system calls are set for the whole process, so the normal ones are kept to be put back.
    const hm::ReplacingFile::SystemCalls normal = hm::ReplacingFile::defaultSystemCalls();
    hm::ReplacingFile::SystemCalls full = normal;
    // Acts as a full disk: each write fails with ENOSPC.
    full.write = [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    // The failing write and the capture stay in place from before Done until after destroy(), so a
    // save at either point is covered. Put no ASSERT before the calls are restored: its early
    // return would leave later tests with failing writes.
    hm::ReplacingFile::setSystemCalls(full);
    testing::internal::CaptureStderr();
    click("Done");
    destroy();
    const std::string err = testing::internal::GetCapturedStderr();
    hm::ReplacingFile::setSystemCalls(normal);
    EXPECT_NE(err.find("The logging settings were not saved to " + iniPath().string()), std::string::npos) << err;
    EXPECT_EQ(readIni(), before);
}

TEST_F(HMAboutBoxTest, AMalformedFileFailsTheBox)
{
    writeIni("logging\n");
    EXPECT_ANY_THROW(HMAboutBox());
    EXPECT_EQ(readIni(), "logging\n");
}

TEST_F(HMAboutBoxTest, AMalformedFileIsToldByName)
{
    // A key given twice, a line without "=", and a section bracket that is never closed.
    for (const char* text : {"logging=off\nlogging=off\n", "logging\n", "[x\nlogging=off\n"}) {
        SCOPED_TRACE(text);
        writeIni(text);
        // Stays as it is when the constructor does not throw, so the failure output says so.
        std::string message = "(no exception)";
        try {
            HMAboutBox box;
        } catch (const std::exception& e) {
            message = e.what();
        }
        // rfind with position 0 can match only at the start, which makes this a prefix test; the
        // reason in the parentheses is left open.
        EXPECT_EQ(message.rfind("The logging settings file \"" + iniPath().string() + "\" cannot be read (", 0), 0u)
            << message;
        EXPECT_EQ(readIni(), text);
    }
}

} // namespace
