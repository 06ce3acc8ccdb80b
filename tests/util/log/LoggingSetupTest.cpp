/*
 * Writes settings files into a folder of its own, runs setupLogging on them, and checks the
 * resulting facility levels, back-end ceilings, file names and messages. In the ceiling table 1 is
 * the memory back end and 2 the file back end, and -1 means that nothing passes. The levels, the
 * ceilings and both back ends belong to the process, so they carry over from one setup to the
 * next; the fixture closes the log file and clears the dump path after each test.
 */
#include "util/log/LoggingSetup.h"

#include "util/log/BackEndTable.h"
#include "util/log/FileBackEnd.h"
#include "util/log/Log.h"
#include "util/log/MyBackEnd.h"

#include "util/RaisedRights.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace hm::logging;

// Matches a name made by default, when log.file gives no pattern of its own.
const std::regex logName("hm-[0-9]{4}-[0-9]{6}-[0-9]{6}-[0-9a-f]{6}\\.log");

class LoggingSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hm-setup-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The trailing slash matters: the tests append file names to tmp_ directly.
        tmp_ = dir_ + "/tmp/";
        ASSERT_EQ(::mkdir(tmp_.c_str(), 0700), 0);
        ini_ = dir_ + "/hm.ini";
    }
    void TearDown() override
    {
        // The back end outlives the test, so its file is closed before the folder is removed, and
        // the next test starts without an open file.
        FileBackEnd::instance().close();
        MyBackEnd::attach().setDumpPath("");
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    void setup(const char* content, bool verbose = false)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before setupLogging reads it. With null content no file is written at all.
        if (content != nullptr)
            std::ofstream(ini_) << content;
        setupLogging(ini_, tmp_, verbose);
    }

    std::vector<std::string> tempFiles() const
    {
        std::vector<std::string> names;
        // Names that start with a dot are skipped, which also drops the entries "." and "..".
        if (DIR* d = ::opendir(tmp_.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        return names;
    }

    static std::string levels()
    {
        std::string s;
        for (int f = 0; f < FacilityGroup::kFacilities; ++f)
            s += std::to_string(FacilityGroup::instance().level(f)) + (f < 13 ? " " : "");
        return s;
    }

    std::string dir_, tmp_, ini_;
};

TEST_F(LoggingSetupTest, NoSettingsFileSwitchesEverythingOff)
{
    setup(nullptr);
    EXPECT_EQ(levels(), "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1");
    // A ceiling of -1 is below Emergency, 0, so even the most urgent entry is refused.
    EXPECT_EQ(BackEndTable::ceiling(1), -1);
    EXPECT_EQ(BackEndTable::ceiling(2), -1);
    EXPECT_FALSE(isLogged(0));
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(LoggingSetupTest, FileTargetWritesANewPrivateLogFileOnce)
{
    setup("logging=file\n");
    std::vector<std::string> files = tempFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], logName)) << files[0];
    struct stat st{};
    ASSERT_EQ(::stat((tmp_ + files[0]).c_str(), &st), 0);
    // Only the owner may read or write the log.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Without log.level.default the level is Alert, 1, for each facility, and the ceiling of the
    // chosen back end follows the highest level in the group.
    EXPECT_EQ(BackEndTable::ceiling(2), Alert);
    EXPECT_EQ(BackEndTable::ceiling(1), -1);

    HM_LOG(severity(ENG, Alert), "to the file ", 12);
    // Critical is 2, one above the Alert that ENG admits.
    HM_LOG(severity(ENG, Critical), "not admitted");
    setup("logging=file\n"); // the same settings again: same file, nothing new
    EXPECT_EQ(tempFiles().size(), 1u);

    // The test reads the log without closing the back end first, so the entries must have reached
    // the file by now.
    std::ifstream in(tmp_ + files[0]);
    std::stringstream text;
    text << in.rdbuf();
    // The summary line is logged as ALWAYS at Emergency, then gives the default level and the
    // group text with the 14 facilities in their numeric order.
    EXPECT_NE(text.str().find("ALWAYS.e  setup logging alert ALWAYS.a|ATN.a|ENG.a|FILTER.a|FJ.a|GUI.a|IMAGE.a|"
                              "PLUGIN.a|PS.a|QT.a|TEST.a|TILE.a|UTIL.a|XML.a\n"),
              std::string::npos)
        << text.str();
    EXPECT_NE(text.str().find(" ENG.a  to the file 12\n"), std::string::npos);
    EXPECT_EQ(text.str().find("not admitted"), std::string::npos);
}

TEST_F(LoggingSetupTest, SettingsTable)
{
    // The rows show that a section name is a prefix of its keys ([log.level] with default is
    // log.level.default), that OFF as the default means -1, and that a word that names no level,
    // such as verbose, means 4. In the row with "xml.r  eng.i" the two named facilities rise to 8
    // and 6, and the memory ceiling takes the larger. Unknown keys and unknown or empty targets
    // are passed over without an exception, and without a logging key the facilities setting has
    // no effect.
    struct Case {
        const char* content;
        const char* levels;
        int memoryCeiling, fileCeiling;
        bool dumpPathNamed;
    } cases[] = {
        {"logging=memory", "1 1 1 1 1 1 1 1 1 1 1 1 1 1", 1, -1, true},
        {"logging = memory\n[log.level]\ndefault = OFF\n[log]\nfacilities = GUI.d\n",
         "-1 -1 -1 -1 -1 7 -1 -1 -1 -1 -1 -1 -1 -1", 7, -1, true},
        // A byte order mark, as some editors write one first.
        {"\xEF\xBB\xBFlogging = memory\n[log.level]\ndefault = OFF\n[log]\nfacilities = GUI.d\n",
         "-1 -1 -1 -1 -1 7 -1 -1 -1 -1 -1 -1 -1 -1", 7, -1, true},
        {"logging=memory\nlog.level.default=verbose\nlog.facilities=xml.r  eng.i\n",
         "4 4 6 4 4 4 4 4 4 4 4 4 4 8", 8, -1, true},
        {"logging=Off\n", "1 1 1 1 1 1 1 1 1 1 1 1 1 1", -1, -1, false},
        {"logging=on,,\nunknown.key=5\n", "1 1 1 1 1 1 1 1 1 1 1 1 1 1", -1, -1, false},
        {"# no logging key\nlog.facilities=GUI.d\n", "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1", -1, -1, false},
    };
    for (const Case& c : cases) {
        // The back end keeps its dump path between rows, so a name left by an earlier row would
        // fail the rows that expect none.
        MyBackEnd::attach().setDumpPath("");
        setup(c.content);
        EXPECT_EQ(levels(), c.levels) << c.content;
        EXPECT_EQ(BackEndTable::ceiling(1), c.memoryCeiling) << c.content;
        EXPECT_EQ(BackEndTable::ceiling(2), c.fileCeiling) << c.content;
        const std::string dump = MyBackEnd::attach().dumpPath();
        if (c.dumpPathNamed) {
            // This has to stop the test on failure, because substr below throws when the path is
            // shorter than tmp_.
            ASSERT_EQ(dump.rfind(tmp_, 0), 0u) << dump;
            EXPECT_TRUE(std::regex_match(dump.substr(tmp_.size()), logName)) << dump;
        } else {
            EXPECT_EQ(dump, "") << c.content;
        }
        EXPECT_TRUE(tempFiles().empty()) << c.content; // the dump file is only named
    }
}

TEST_F(LoggingSetupTest, SummaryLineAndTwoTargetsGetTwoNames)
{
    // ALWAYS at Emergency lets the summary line through without showing in the group text.
    setup("logging=file, memory\nlog.level.default=OFF\nlog.facilities=GUI.d ALWAYS.e\n");
    // GUI.d is the highest level in the group, so both ceilings are 7.
    EXPECT_EQ(BackEndTable::ceiling(1), 7);
    EXPECT_EQ(BackEndTable::ceiling(2), 7);
    const std::vector<std::string> files = tempFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string dumpPath = MyBackEnd::attach().dumpPath();
    // The log file exists from now on, and a dump into the same name would collide with it.
    EXPECT_NE(tmp_ + files[0], dumpPath);
    EXPECT_EQ(FileBackEnd::instance().path(), tmp_ + files[0]);

    std::ifstream in(tmp_ + files[0]);
    std::string line;
    std::getline(in, line);
    // ALWAYS goes from -1 to 0, enough to admit the Emergency summary. The group text lists levels
    // above 0 only, so it shows GUI.d alone.
    EXPECT_NE(line.find("ALWAYS.e  setup logging off GUI.d"), std::string::npos) << line;
}

TEST_F(LoggingSetupTest, FolderSettingReplacesEveryTmp)
{
    setup("logging=memory\nlog.file={TMP}logs{TMP}\n");
    const std::string dump = MyBackEnd::attach().dumpPath();
    // With tmp_ as /tmp/x/tmp/ the value becomes /tmp/x/tmp/logs/tmp/x/tmp/. That folder need not
    // exist, since the memory target only names its dump file here.
    EXPECT_EQ(dump.rfind(tmp_ + "logs" + tmp_, 0), 0u) << dump;
}

// What the about box writes: a pattern of the file's own name, not a folder.
TEST_F(LoggingSetupTest, FileNamePatternNamesTheLogFile)
{
    setup("logging=file\nlog.file={TMP}/hm_%%%%%%.log\n");
    const std::string path = FileBackEnd::instance().path();
    EXPECT_EQ(path.rfind(tmp_, 0), 0u) << path;
    // Each % becomes one character, so the length stays at 3 + 6 + 4 = 13. The test leaves open
    // which characters they are.
    EXPECT_EQ(path.substr(path.rfind('/') + 1).size(), std::string("hm_123456.log").size()) << path;
    EXPECT_EQ(path.substr(path.rfind('/') + 1, 3), "hm_") << path;
    EXPECT_EQ(path.find('%'), std::string::npos) << path;
}

TEST_F(LoggingSetupTest, MalformedLineThrowsAndVerboseEchoes)
{
    std::ofstream(ini_) << "logging=memory\nthis line has no equals sign\n";
    // The file is written directly here because setup would call setupLogging outside the macro
    // that expects the exception.
    EXPECT_ANY_THROW(setupLogging(ini_, tmp_, false));

    testing::internal::CaptureStderr();
    setup("logging=off\n", true);
    const std::string err = testing::internal::GetCapturedStderr();
    // The echo lists the known keys in alphabetical order with defaults filled in for absent ones,
    // and shows {TMP} before it is replaced.
    EXPECT_EQ(err, "Reading logging setup file: " + ini_ +
                       "\nlog.facilities = \"\"\nlog.file = \"{TMP}\"\nlog.level.default = \"Alert\"\nlogging = \"off\"\n");
    EXPECT_EQ(FacilityGroup::instance().maxLevel(), -1);
}

// The parser quotes the line it refuses: a line of control bytes or of a megabyte is
// shown escaped and cut, never as it stands.
TEST_F(LoggingSetupTest, AMalformedLineIsQuotedEscapedAndShort)
{
    // The line starts with terminal control sequences, one that sets the window title and one that
    // clears the screen. Printed raw, they would act on the terminal of whoever reads the message.
    std::ofstream(ini_) << "\x1b]0;owned\x07\x1b[2J" << std::string(100000, 'x') << "\n";
    try {
        setupLogging(ini_, tmp_, false);
        ADD_FAILURE() << "the line was taken";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.find('\x1b'), std::string::npos) << what;
        EXPECT_EQ(what.find('\x07'), std::string::npos) << what;
        // The doubled backslashes make this the visible text \x1b and \x07, not the bytes
        // themselves.
        EXPECT_NE(what.find("\\x1b]0;owned\\x07"), std::string::npos) << what;
        // 100000 characters follow the control bytes, so this holds only if the quoted part is
        // cut; the "..." checked below marks the cut.
        EXPECT_LT(what.size(), 500u);
        EXPECT_NE(what.find("...). Correct the line, or remove the file to log nothing."), std::string::npos) << what;
    }
}

// What the settings ask for and cannot be had is said on standard error once for each
// state of the file: a file there and unreadable, a log folder that is missing.
TEST_F(LoggingSetupTest, WhatCannotBeDoneIsSaidOnce)
{
    struct Case {
        const char* name;
        // An ASSERT inside one of these returns from the lambda only, so the loop goes on after a
        // failed preparation.
        std::function<void()> make;
        std::string said;
    };
    // Built inside the test because the texts need ini_ and dir_, which SetUp fills. The large
    // file has 13 + 1048576 + 1 bytes, just over 1 MiB. The FIFO has no writer, so a plain
    // blocking open for reading would hang the test; what stands there has to be recognised
    // without waiting on it.
    const std::vector<Case> cases = {
        {"a folder", [&] { ASSERT_EQ(::mkdir(ini_.c_str(), 0700), 0); },
         "The logging settings file \"" + ini_ +
             "\" cannot be read (not a regular file), so nothing is logged. Remove what stands there, or put a "
             "settings file in its place.\n"},
        {"a file larger than any settings file",
         [&] { std::ofstream(ini_) << "logging=file\n" << std::string(std::size_t(1) << 20, '#') << "\n"; },
         "The logging settings file \"" + ini_ +
             "\" cannot be read (larger than 1 MiB), so nothing is logged. Correct it, or remove it.\n"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(ini_.c_str(), 0600), 0); },
         "The logging settings file \"" + ini_ +
             "\" cannot be read (not a regular file), so nothing is logged. Remove what stands there, or put a "
             "settings file in its place.\n"},
        {"a file the user may not read",
         [&] {
             std::ofstream(ini_) << "logging=file\n";
             ASSERT_EQ(::chmod(ini_.c_str(), 0), 0);
         },
         ::geteuid() == 0 ? std::string()
                          : "The logging settings file \"" + ini_ +
                                "\" cannot be read (Permission denied), so nothing is logged. Give your user the "
                                "right to read it, or remove it.\n"},
        {"a log folder that is missing", [&] { std::ofstream(ini_) << "logging=file\nlog.file=" << dir_ << "/gone\n"; },
         "The log file cannot be made in \"" + dir_ + "/gone\" (No such file or directory), so nothing is logged to "
         "a file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may have left a folder, a FIFO or an unreadable file, and writing
        // through any of these would fail or block.
        std::system(("rm -rf '" + ini_ + "'").c_str());
        c.make();
        if (c.said.empty())
            continue; // root reads any file
        testing::internal::CaptureStderr();
        setupLogging(ini_, tmp_, false);
        // The second call finds the file in the same state and must stay silent.
        setupLogging(ini_, tmp_, false);
        const std::string err = testing::internal::GetCapturedStderr();
        std::size_t told = 0;
        // Counts the places where the text occurs, so a message given twice is caught as well as a
        // missing one.
        for (std::size_t at = err.find(c.said); at != std::string::npos; at = err.find(c.said, at + 1))
            ++told;
        EXPECT_EQ(told, 1u) << err;
        EXPECT_FALSE(FileBackEnd::instance().isOpen());
        EXPECT_TRUE(tempFiles().empty());
    }
}

} // namespace

TEST_F(LoggingSetupTest, RaisedRightsReadNoSettings)
{
    if (!hm::test::canRaiseRights())
        GTEST_SKIP() << "needs root to run a child with raised rights";
    std::ofstream(ini_) << "logging=file, memory\nlog.file=" << dir_ << "/elsewhere\n";
    const int code = hm::test::runWithRaisedRights([this] {
        setupLogging(ini_, tmp_, false);
        // The ceilings belong to the process that calls setupLogging, so they are checked inside
        // the child and come back as its exit code. The files are visible to both and are checked
        // again below.
        return BackEndTable::ceiling(1) == -1 && BackEndTable::ceiling(2) == -1 && tempFiles().empty() ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(tempFiles().empty());
}
