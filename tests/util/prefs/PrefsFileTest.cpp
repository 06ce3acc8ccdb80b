// The shared preferences file: writers of several programs change their own members under
// the lock and none loses another's; a failed write leaves the old file as it was.

#include "util/prefs/PrefsFile.h"

#include "util/ReplacingFile.h"
#include "util/prefs/FileOpens.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm {
namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

// Each test gets its own temporary folder. The "user" folder inside it is not made here, so a test
// that begins with updateTree also relies on that call to make it, and a test that writes the file
// by hand creates the folder first.
class PrefsFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp puts the real name over the X's in the buffer it is given, so the pattern is a
        // modifiable string and dir_ takes it only after the call.
        std::string pattern = (fs::temp_directory_path() / "hm-prefs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        file_ = dir_ / "user" / "hm.prefs";
    }
    // remove_all deletes a symbolic link itself and does not follow it, so the links some tests
    // make here cannot lead it elsewhere.
    void TearDown() override { fs::remove_all(dir_); }

    // Reads without newline translation, so comparisons are exact to the byte. A missing file
    // gives an empty string, which differs from the non-empty texts the tests expect.
    static std::string bytes(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    fs::path dir_;
    fs::path file_;
};

TEST_F(PrefsFileTest, ConcurrentWritersKeepEachOthersMembers)
{
    // Written before the threads start: it makes the file, and its member must survive the forty
    // updates that follow.
    prefs::updateTree(file_, [](pt::ptree& t) { t.put("installer.keep", "yes"); });
    constexpr int kWriters = 4, kRounds = 10;
    std::vector<std::thread> writers;
    // w is captured by value because the loop goes on changing it while the threads already run.
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            // Each update puts a key of its own, such as "w2.r7" with value 7. If one writer read
            // the tree before another's write and wrote after it, the other's key would be gone.
            for (int r = 0; r < kRounds; ++r)
                prefs::updateTree(file_, [&](pt::ptree& t) {
                    t.put("w" + std::to_string(w) + ".r" + std::to_string(r), prefs::formatInt(r));
                });
        });
    for (auto& t : writers)
        t.join();

    pt::ptree tree;
    ASSERT_TRUE(prefs::readTree(file_, tree));
    EXPECT_EQ(tree.get<std::string>("installer.keep", ""), "yes");
    // A key that was dropped reads as "lost", which matches no round number, so the failure shows
    // which writer and round went missing.
    for (int w = 0; w < kWriters; ++w)
        for (int r = 0; r < kRounds; ++r)
            EXPECT_EQ(tree.get<std::string>("w" + std::to_string(w) + ".r" + std::to_string(r), "lost"),
                      std::to_string(r));
}

// Takes the place of write in the table of system calls: it stores no byte and reports the error
// of a full disk.
ssize_t fullDiskWrite(int, const void*, std::size_t)
{
    errno = ENOSPC;
    return -1;
}

TEST_F(PrefsFileTest, AFailedWriteThrowsAndLeavesTheOldFile)
{
    prefs::updateTree(file_, [](pt::ptree& t) { t.put("panel.xpos", "12"); });
    const std::string before = bytes(file_);
    struct Failing {
        const char* name;
        ReplacingFile::SystemCalls calls;
        std::function<void(pt::ptree&)> edit;
    };
    ReplacingFile::SystemCalls fullDisk = ReplacingFile::defaultSystemCalls();
    fullDisk.write = fullDiskWrite;
    // The two failures strike at different points: the first when the changed text is written, the
    // second inside the edit, after the tree in memory already holds version 2.0. Neither may
    // reach the file.
    const Failing cases[] = {
        {"full disk", fullDisk, [](pt::ptree& t) { t.put("update.version", std::string(100000, '9')); }},
        {"edit throws", ReplacingFile::defaultSystemCalls(),
         [](pt::ptree& t) {
             t.put("update.version", "2.0");
             throw std::runtime_error("no");
         }},
    };
    for (const Failing& c : cases) {
        SCOPED_TRACE(c.name);
        // The calls are set for the whole process, so the defaults go back before anything else is
        // checked. EXPECT_ANY_THROW does not leave the test, so that line runs whether or not the
        // update throws.
        ReplacingFile::setSystemCalls(c.calls);
        EXPECT_ANY_THROW(prefs::updateTree(file_, c.edit));
        ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls());
        EXPECT_EQ(bytes(file_), before);
    }
    // The lock was let go on the way out.
    prefs::updateTree(file_, [](pt::ptree& t) { t.put("panel.ypos", "3"); });
    pt::ptree tree;
    ASSERT_TRUE(prefs::readTree(file_, tree));
    // This value comes from the first update, so the last one built on the old file and not on an
    // empty tree.
    EXPECT_EQ(tree.get<std::string>("panel.xpos", ""), "12");
}

// A broken file is kept as hm.prefs.bak; until the new file is whole the old one stays.
TEST_F(PrefsFileTest, AFailedWriteOverABrokenFileLeavesIt)
{
    fs::create_directories(file_.parent_path());
    // The text ends in the middle of a key, so it does not parse and the update has to start a new
    // file. That file's write fails, so the broken text must still stand under the original name.
    const std::string broken = R"({"update": {"version": "1.4"}, "pan)";
    std::ofstream(file_, std::ios::binary) << broken;
    ReplacingFile::SystemCalls fullDisk = ReplacingFile::defaultSystemCalls();
    fullDisk.write = fullDiskWrite;
    ReplacingFile::setSystemCalls(fullDisk);
    EXPECT_ANY_THROW(prefs::updateTree(file_, [](pt::ptree& t) { t.put("update.version", std::string(100000, '9')); }));
    ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls());
    EXPECT_EQ(bytes(file_), broken);
}

// A writer with other rights than the folder's owner's (root run with the user's HOME)
// writes nothing through the owner's links; what it creates there is the owner's.
class GuardedPrefsFileTest : public PrefsFileTest {
protected:
    // It has to differ from root's id 0, under which these tests run, or the ownership checks
    // could not tell the two apart.
    static constexpr uid_t kOwner = 65534;
    void SetUp() override
    {
        // Only root may give files to another user. The skip comes before the base SetUp, so dir_
        // is still empty, nothing has been made, and TearDown has nothing to remove.
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to give the folder to another user";
        PrefsFileTest::SetUp();
        fs::create_directories(file_.parent_path());
        // Only the "user" folder changes hands; dir_ and "outside" stay root's.
        ASSERT_EQ(::chown(file_.parent_path().c_str(), kOwner, kOwner), 0);
        fs::create_directories(dir_ / "outside");
        // The target of the tests' links, whose content must never change. Each test writes it
        // before linking to it.
        outside_ = dir_ / "outside" / "notes";
    }
    // lstat looks at a link itself and not at its target. On failure the result is an id that
    // differs from kOwner, so a missing file fails the comparison.
    static uid_t ownerOf(const fs::path& p)
    {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
    }
    // Runs the update, which must pass the settings over with a sentence naming `named`.
    void expectPassedOver(const fs::path& named)
    {
        // This text stays if the update returns normally; both searches below then fail and print
        // it.
        std::string message = "(no exception)";
        try {
            // Erasing "update" would alter a linked file that holds such a member, so an edit
            // written through the link would show in its bytes.
            prefs::updateTree(file_, [](pt::ptree& t) { t.erase("update"); });
        } catch (const prefs::LinkedFile& e) {
            message = e.what();
        }
        EXPECT_NE(message.find("\"" + named.string() + "\""), std::string::npos) << message;
        EXPECT_NE(message.find("the settings were left as they are"), std::string::npos) << message;
    }
    fs::path outside_;
};

TEST_F(GuardedPrefsFileTest, ALinkedSettingsFileIsPassedOver)
{
    // The first target does not parse and might be set aside as broken; the second is a proper
    // settings object and might be edited. With a link in the way, neither may happen.
    for (const std::string& text : {std::string("a text of the user's\n"), std::string(R"({"update": {"v": "1"}})")}) {
        SCOPED_TRACE(text);
        std::ofstream(outside_, std::ios::binary | std::ios::trunc) << text;
        // Takes away the link of the round before, not its target, because create_symlink fails if
        // the name exists. In the first round there is nothing to remove.
        fs::remove(file_);
        fs::create_symlink(outside_, file_);
        pt::ptree tree;
        EXPECT_FALSE(prefs::readTree(file_, tree));
        expectPassedOver(file_);
        EXPECT_EQ(bytes(outside_), text);
        EXPECT_TRUE(fs::is_symlink(file_));
        EXPECT_FALSE(fs::exists(fs::path(file_.string() + ".bak")));
    }
}

TEST_F(GuardedPrefsFileTest, ALinkedLockOrFolderOnTheWayIsPassedOver)
{
    // Here the settings file does not exist and only the lock's name is a link, so the refusal
    // must come before any settings file is made.
    const fs::path lock = file_.string() + ".lock";
    std::ofstream(outside_) << "theirs";
    fs::create_symlink(outside_, lock);
    expectPassedOver(lock);
    EXPECT_EQ(bytes(outside_), "theirs");
    EXPECT_FALSE(fs::exists(file_));

    // The user's folder itself a link to another place: nothing is made there.
    const fs::path elsewhere = dir_ / "outside" / "folder";
    fs::create_directories(elsewhere);
    const fs::path linked = file_.parent_path() / "linked" / "hm.prefs";
    fs::create_symlink(elsewhere, linked.parent_path());
    // lchown changes the owner of the link itself; chown would follow it and give away the folder
    // behind it.
    ASSERT_EQ(::lchown(linked.parent_path().c_str(), kOwner, kOwner), 0);
    std::string message = "(no exception)";
    try {
        // expectPassedOver does not fit here: the sentence must name the linked folder on the way
        // and not the settings file.
        prefs::updateTree(linked, [](pt::ptree& t) { t.put("panel.xpos", "1"); });
    } catch (const prefs::LinkedFile& e) {
        message = e.what();
    }
    EXPECT_NE(message.find("lies behind the symbolic link \"" + linked.parent_path().string() + "\""),
              std::string::npos)
        << message;
    // An empty folder shows that no lock, temporary or settings file was made behind the link.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(GuardedPrefsFileTest, WhatItCreatesIsTheOwnersAndALinkedBackupIsReplaced)
{
    // The backup's name leads to a file elsewhere, and "[broken" does not parse, so the update has
    // to use that name.
    std::ofstream(outside_) << "theirs";
    const fs::path bak = file_.string() + ".bak";
    fs::create_symlink(outside_, bak);
    std::ofstream(file_) << "[broken";
    // The test runs as root, so the file it just wrote is root's; it is handed over to stand for
    // one the owner wrote.
    ASSERT_EQ(::chown(file_.c_str(), kOwner, kOwner), 0);
    prefs::updateTree(file_, [](pt::ptree& t) { t.put("panel.xpos", "1"); });
    EXPECT_EQ(bytes(outside_), "theirs");
    // The link must give way to a file of its own. A backup written through it would have put
    // "[broken" into outside_.
    EXPECT_FALSE(fs::is_symlink(bak));
    EXPECT_EQ(bytes(bak), "[broken");
    pt::ptree tree;
    ASSERT_TRUE(prefs::readTree(file_, tree));
    EXPECT_EQ(tree.get<std::string>("panel.xpos", ""), "1");
    for (const fs::path& p : {file_, bak, fs::path(file_.string() + ".lock")})
        EXPECT_EQ(ownerOf(p), kOwner) << p;

    // A file and its folders made anew belong to the owner of the folder they are made in.
    const fs::path deeper = file_.parent_path() / "a" / "b" / "hm.prefs";
    // Neither "a" nor "b" exists yet, so this one update makes two folders and the file, and all
    // three are checked.
    prefs::updateTree(deeper, [](pt::ptree& t) { t.put("panel.xpos", "2"); });
    for (const fs::path& p : {deeper, deeper.parent_path(), deeper.parent_path().parent_path()})
        EXPECT_EQ(ownerOf(p), kOwner) << p;
}

// A writer that holds the lock and never lets go (stopped, hung) fails the update after a
// bounded wait instead of stopping the caller's window for good.
TEST_F(PrefsFileTest, ALockHeldByAnotherWriterFailsTheUpdateAndLeavesTheFile)
{
    // This also leaves the lock file behind, which the open below needs because it does not pass
    // O_CREAT.
    prefs::updateTree(file_, [](pt::ptree& t) { t.put("panel.xpos", "12"); });
    const std::string before = bytes(file_);
    fs::path lockPath = file_;
    lockPath += ".lock";
    const int holder = ::open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // An flock lock belongs to the open file description, so this descriptor shuts out another
    // open of the same file even within one process, as another program would.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::string message = "(no exception)";
    try {
        prefs::updateTree(file_, [](pt::ptree& t) { t.put("panel.xpos", "99"); });
    } catch (const std::system_error& e) {
        message = e.what();
    }
    ::close(holder);
    // The update really waits before it gives up, so this test takes about five seconds.
    EXPECT_NE(message.find("another program has held it for 5 s"), std::string::npos) << message;
    EXPECT_EQ(bytes(file_), before);
    // Closing the holder's descriptor dropped the lock, so the same edit now goes through; an
    // exception here would fail the test.
    prefs::updateTree(file_, [](pt::ptree& t) { t.put("panel.xpos", "99"); });
}

TEST_F(PrefsFileTest, AFileThatIsNoObjectIsKeptBesideTheNewOne)
{
    fs::path bak = file_;
    bak += ".bak";
    struct Case {
        std::string text;
        bool kept; // an object: its members stay, nothing is set aside
    };
    // The first five are valid JSON but no object, so they have no members to keep. The last is an
    // object behind a UTF-8 byte order mark and a space, and must be read as one.
    for (const Case& c : {Case{"[1, 2]", false}, Case{"[]", false}, Case{"\"x\"", false}, Case{"5", false},
                          Case{"null", false}, Case{"\xEF\xBB\xBF {\"installer\": {\"keep\": \"yes\"}}", true}}) {
        SCOPED_TRACE(c.text);
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << c.text;
        // A backup left from an earlier round would spoil the check for its existence below.
        fs::remove(bak);
        pt::ptree read;
        EXPECT_EQ(prefs::readTree(file_, read), c.kept);
        prefs::updateTree(file_, [](pt::ptree& t) { t.put("update.version", "2.0"); });
        pt::ptree tree;
        ASSERT_TRUE(prefs::readTree(file_, tree));
        EXPECT_EQ(tree.get<std::string>("update.version", ""), "2.0");
        // With the old members kept there are "installer" and "update", so 2; otherwise only the
        // new "update", so 1.
        EXPECT_EQ(tree.size(), c.kept ? 2u : 1u);
        EXPECT_EQ(fs::exists(bak), !c.kept);
        if (!c.kept) {
            EXPECT_EQ(bytes(bak), c.text);
        }
    }
}

// A settings file is small: one larger than that is no settings file, and an update
// sets it aside unread, as it does a file that does not parse.  No update writes one.
TEST_F(PrefsFileTest, AFileLargerThanASettingsFileIsKeptBesideTheNewOne)
{
    fs::path bak = file_;
    bak += ".bak";
    const std::string head = R"({"installer": {"keep": "yes"}, "pad": ")", tail = "\"}";
    // Pads the string so that the whole text has exactly `size` bytes. The size must be at least
    // that of head and tail together, since the unsigned subtraction would wrap below that.
    auto fileOf = [&](std::size_t size) { return head + std::string(size - head.size() - tail.size(), 'x') + tail; };
    fs::create_directories(file_.parent_path());
    // The limit itself is still allowed; one byte more is not.
    for (const std::size_t size : {prefs::kMaxFileBytes, prefs::kMaxFileBytes + 1, 3 * prefs::kMaxFileBytes}) {
        SCOPED_TRACE(size);
        std::ofstream(file_, std::ios::binary) << fileOf(size);
        pt::ptree read;
        EXPECT_EQ(prefs::readTree(file_, read), size <= prefs::kMaxFileBytes);
    }
    const std::string large = fileOf(prefs::kMaxFileBytes + 1);
    std::ofstream(file_, std::ios::binary) << large;
    prefs::updateTree(file_, [](pt::ptree& t) { t.put("update.version", "2.0"); });
    EXPECT_EQ(bytes(bak), large);
    pt::ptree tree;
    ASSERT_TRUE(prefs::readTree(file_, tree));
    EXPECT_EQ(tree.get<std::string>("update.version", ""), "2.0");
    // The large file held "installer" too, but it was set aside unread, so only the new member is
    // there.
    EXPECT_EQ(tree.size(), 1u);

    const std::string before = bytes(file_);
    // The value alone is as long as the limit, so with the key and quotes around it the text must
    // exceed it.
    EXPECT_ANY_THROW(
        prefs::updateTree(file_, [](pt::ptree& t) { t.put("update.long", std::string(prefs::kMaxFileBytes, 'x')); }));
    EXPECT_EQ(bytes(file_), before);

    // A sparse file of 3 GiB is set aside as it is, not copied onto the disk.
    fs::resize_file(file_, std::uintmax_t(3) << 30);
    prefs::updateTree(file_, [](pt::ptree& t) { t.put("update.version", "3.0"); });
    struct stat st {};
    ASSERT_EQ(::stat(bak.c_str(), &st), 0);
    // The backup keeps the full length of 3221225472 bytes. The cast comes before the shift
    // because 3 << 30 does not fit a 32-bit int.
    EXPECT_EQ(std::uintmax_t(st.st_size), std::uintmax_t(3) << 30);
    // st_blocks counts units of 512 bytes really allocated. A sparse file stays far below 16 MiB,
    // while a copy that wrote out the zeros would take about 3 GiB.
    EXPECT_LT(std::uintmax_t(st.st_blocks) * 512, std::uintmax_t(16) << 20);
    ASSERT_TRUE(prefs::readTree(file_, tree));
    EXPECT_EQ(tree.get<std::string>("update.version", ""), "3.0");
}

// Short values cost far more as a tree than as text: a file of more values than any
// settings need is counted before the tree is built and kept aside as a broken one.
TEST_F(PrefsFileTest, AFileOfMoreValuesThanSettingsNeedIsKeptBesideTheNewOne)
{
    fs::path bak = file_;
    bak += ".bak";
    // members(2) gives {"k0": 1, "k1": 1}: the keys differ, so n members are n values.
    const auto members = [](std::size_t n) {
        std::string text = "{";
        for (std::size_t i = 0; i < n; ++i)
            text += (i == 0 ? "\"k" : ", \"k") + std::to_string(i) + "\": 1";
        return text + "}";
    };
    // list(2) gives {"update": {"a": "b", "list": [1,1]}, "e": {}, "l": [ ]}. The members update,
    // a, list, e and l count five, so n entries make n + 5 values.
    const auto list = [](std::size_t n) {
        std::string text = R"({"update": {"a": "b", "list": [)";
        for (std::size_t i = 0; i < n; ++i)
            text += i == 0 ? "1" : ",1";
        return text + "]}, \"e\": {}, \"l\": [ ]}";
    };
    // The case with commas inside a string holds a single value, though a count of bare commas
    // would put it far over the limit.
    const struct {
        const char* name;
        std::string text;
        bool reads;
    } cases[] = {
        {"as many members as allowed", members(prefs::kMaxValues), true},
        {"one member more", members(prefs::kMaxValues + 1), false},
        // Five members besides the list's entries; the empty object and list hold none.
        {"a list that fills the count", list(prefs::kMaxValues - 5), true},
        {"a list one entry longer", list(prefs::kMaxValues - 4), false},
        {"commas and brackets inside strings", R"({"a": ")" + std::string(3 * prefs::kMaxValues, ',') + R"([{\""})",
         true},
        {"60000 short members", members(60000), false},
        {"a list of 500000 entries", list(500000), false},
    };
    fs::create_directories(file_.parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text must stay within the byte limit, or a refusal could come from its size and not
        // from the number of values.
        ASSERT_LE(c.text.size(), prefs::kMaxFileBytes);
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << c.text;
        fs::remove(bak);
        pt::ptree read;
        EXPECT_EQ(prefs::readTree(file_, read), c.reads);
        // Files that read are not updated here: those already at the limit have no room for
        // another member.
        if (c.reads)
            continue;
        prefs::updateTree(file_, [](pt::ptree& t) { t.put("update.version", "2.0"); });
        EXPECT_EQ(bytes(bak), c.text);
        pt::ptree tree;
        ASSERT_TRUE(prefs::readTree(file_, tree));
        EXPECT_EQ(tree.get<std::string>("update.version", ""), "2.0");
        EXPECT_EQ(tree.size(), 1u);
    }

    // What is written must read back: an update to more values is refused, the file kept.
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << members(prefs::kMaxValues);
    const std::string full = bytes(file_);
    // The file holds kMaxValues members, and the edit adds "update" and "version" inside it, so
    // the result would be two over.
    EXPECT_ANY_THROW(prefs::updateTree(file_, [](pt::ptree& t) { t.put("update.version", "2.0"); }));
    EXPECT_EQ(bytes(file_), full);
}

TEST_F(PrefsFileTest, AnUpdateReadsTheFileOnce)
{
    prefs::updateTree(file_, [](pt::ptree& t) { t.put("installer.keep", "yes"); });
    // The watch starts after the first update, so only the opens of the second are counted.
    test::FileOpens opens(file_.parent_path());
    ASSERT_TRUE(opens.watching());
    prefs::updateTree(file_, [](pt::ptree& t) { t.put("update.version", "2.0"); });
    EXPECT_EQ(opens.of("hm.prefs"), 1);
}

TEST_F(PrefsFileTest, AWriterKeepsTheOtherMembersAsWritten)
{
    struct Case {
        const char* file;
        const char* kept;
    };
    // The value's text must come back unchanged, while the space around the colon becomes ": ". A
    // property tree holds values as plain text without JSON types, so null, true or 1.5e3
    // rewritten from it would turn into strings. The brackets and quotes inside strings check that
    // the end of a member is not found too early.
    const Case cases[] = {
        {R"({"update":{"n":null,"b":true,"f":1.5e3,"e":{},"ea":[]},"other":{"panel":1}})",
         R"("update": {"n":null,"b":true,"f":1.5e3,"e":{},"ea":[]})"},
        {R"({"other":{"panel":1}, "update" : [1, "a]}", {"x": false}]})", R"("update": [1, "a]}", {"x": false}])"},
        {"\xEF\xBB\xBF { \"q\\\"k\" :\t-0.5 }", R"("q\"k": -0.5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << c.file;
        prefs::updateTree(file_, [](pt::ptree& t) {
            // One member goes and one comes, so the file has to be rewritten around the untouched
            // one. Where there is no "other", erase does nothing.
            t.erase("other");
            t.put("panel.xpos", "12");
        });
        const std::string text = bytes(file_);
        EXPECT_NE(text.find(c.kept), std::string::npos) << text;
        EXPECT_EQ(text.find("other"), std::string::npos) << text;
        pt::ptree tree;
        ASSERT_TRUE(prefs::readTree(file_, tree)) << text;
        EXPECT_EQ(tree.get<std::string>("panel.xpos", ""), "12");
        EXPECT_FALSE(fs::exists(dir_ / "user" / "hm.prefs.bak"));
    }
}

TEST_F(PrefsFileTest, AnUntouchedMemberKeepsItsTypesBesideAChangedOne)
{
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << R"({"update":{"n":null,"b":true},"panel":{"xpos":"1"}})";
    // Unlike the test above, the changed member is already in the file, so old text and a new
    // value of existing members must be combined.
    prefs::updateTree(file_, [](pt::ptree& t) { t.put("panel.xpos", "2"); });
    const std::string text = bytes(file_);
    EXPECT_NE(text.find(R"("update": {"n":null,"b":true})"), std::string::npos) << text;
    pt::ptree tree;
    ASSERT_TRUE(prefs::readTree(file_, tree));
    EXPECT_EQ(tree.get<std::string>("panel.xpos", ""), "2");
}

TEST_F(PrefsFileTest, AnIniFileKeepsWhatReadsAndTheLastOfARepeatedKey)
{
    fs::create_directories(file_.parent_path());
    const fs::path ini = dir_ / "user" / "settings.ini";
    // With and without the byte order mark some editors write first.
    for (const char* start : {"", "\xEF\xBB\xBF"}) {
        std::ofstream(ini, std::ios::binary) << start
                                             << "[Settings]\nPanelXPos = 40\nno equals sign\nPanelXPos=300\r\n"
                                                "; a note\nPanelYPos = 7\n[broken\nLost=1\n[Other]\nKey = a b \n";
        // If the mark stayed in front of "[Settings]", the first header would not be recognised
        // and its keys would be lost.
        const pt::ptree tree = prefs::readIni(ini);
        // The later 300 wins over 40, and the carriage return before the line's end is not part of
        // the value.
        EXPECT_EQ(tree.get<std::string>("Settings.PanelXPos", "lost"), "300");
        EXPECT_EQ(tree.get<std::string>("Settings.PanelYPos", "lost"), "7");
        EXPECT_EQ(tree.get<std::string>("Other.Key", "lost"), "a b");
        // Only PanelXPos and PanelYPos: the line without an equals sign, the note, and Lost=1
        // after the broken header add nothing to this section.
        EXPECT_EQ(tree.get_child("Settings").size(), 2u);
        // The broken header makes no section either, so Settings and Other are the only ones.
        EXPECT_EQ(tree.size(), 2u);
    }
}

} // namespace
} // namespace hm
