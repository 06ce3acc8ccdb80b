#include "updater/impl/Extraction.h"

#include "updater/TestZip.h"
#include "updater/impl/QuotedPath.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace hm {
namespace {

namespace fs = std::filesystem;
using test::listTree;
using test::readFileBytes;
using test::TestZipEntry;
using test::writeFileBytes;
using test::writeTestZip;

std::uint64_t stagedSpace = 0;
std::uint64_t stagedProbe(const fs::path&) { return stagedSpace; }

int renameFlagsError = EINVAL;
int renameWithoutFlags(int, const char*, int, const char*, unsigned)
{
    errno = renameFlagsError;
    return -1;
}

// Whether a file below root (links not followed, hidden names included) holds bytes.
bool anyFileHolds(const fs::path& root, const std::string& bytes)
{
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && !e.is_symlink() && readFileBytes(e.path()) == bytes)
            return true;
    return false;
}

// A sandbox: the archive and a file outside in root, an installed destination below it.
class ExtractionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFileBytes(root() / "outside" / "sentinel", "keep me");
        writeFileBytes(dst() / "keep.txt", "old keep");
        writeFileBytes(dst() / "a.dll", "old a");
    }
    void TearDown() override
    {
        setFreeSpaceProbe(nullptr);
        setRenameCall(nullptr);
    }

    const fs::path& root() const { return scratch_.path(); }
    fs::path zip() const { return root() / "pkg.zip"; }
    fs::path dst() const { return root() / "inst" / "dst"; }

    // Nothing but dst's own entries in its parent: no extraction folder left behind.
    void expectNoLeftovers() const
    {
        for (const auto& e : fs::directory_iterator(dst().parent_path()))
            EXPECT_EQ(e.path(), dst()) << "left over: " << e.path();
    }

    static mode_t modeOf(const fs::path& p)
    {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    }

private:
    test::PackageScratch scratch_{"hm-extract"};
};

// Each entry needs its size in whole blocks of the destination, no fixed slack: many
// small files fit where their blocks do.
TEST_F(ExtractionTest, FreeSpaceBoundaryIsEachEntryInWholeBlocks)
{
    const std::uint64_t block = blockSizeFor(dst());
    writeTestZip(zip(), {{"a", std::string(100, 'a')}, {"b", std::string(block + 1, 'b')}, {"c", ""}});
    setFreeSpaceProbe(&stagedProbe);
    const auto before = listTree(root());

    const std::uint64_t needed = 4 * block;
    stagedSpace = needed - 1;
    try {
        extractZip(0, nullptr, zip(), dst(), false);
        FAIL() << "no OutOfSpace";
    } catch (const OutOfSpace& e) {
        EXPECT_EQ(e.bytesNeeded, needed);
        EXPECT_EQ(e.bytesFree, needed - 1);
        EXPECT_EQ(e.name, zip().string());
        EXPECT_EQ(std::string(e.what()), "There is not enough room on the disk for " + zip().string() + ": it needs "
                                             + byteCountText(needed) + ", and only " + byteCountText(needed - 1)
                                             + " are free in \"" + dst().parent_path().string() + "\".");
    }
    EXPECT_EQ(listTree(root()), before);

    stagedSpace = needed;
    ZipByteCounters counters;
    extractZip(0, &counters, zip(), dst(), false);
    EXPECT_EQ(readFileBytes(dst() / "a"), std::string(100, 'a'));
    EXPECT_FALSE(fs::exists(dst() / "keep.txt"));
    EXPECT_EQ(counters.total.load(), block + 101);
    EXPECT_EQ(counters.done.load(), block + 101);
    expectNoLeftovers();

    // Many files of just under a block each.
    std::vector<TestZipEntry> many;
    for (int i = 0; i < 600; ++i)
        many.push_back({"f" + std::to_string(i), std::string(block - 100, 'x')});
    writeTestZip(zip(), many);
    stagedSpace = 600 * block;
    extractZip(0, nullptr, zip(), dst(), false);
    EXPECT_EQ(readFileBytes(dst() / "f599"), std::string(block - 100, 'x'));
}

TEST_F(ExtractionTest, HostileEntriesAreRefusedByNameAndChangeNothing)
{
    const std::string longName(256, 'n');
    const std::string absolute = (root() / "outside" / "abs").string();
    struct Case {
        std::vector<TestZipEntry> entries;
        std::string named;  // in the error
    } cases[] = {
        {{{"ok", "x"}, {"../outside/evil", "x"}}, "../outside/evil"},
        {{{"a/../../../outside/evil", "x"}}, "a/../../../outside/evil"},
        {{{"..\\outside\\evil", "x"}}, "..\\outside\\evil"},
        {{{absolute, "x"}}, absolute},
        {{{"C:evil", "x"}}, "C:evil"},
        {{{"c:\\evil", "x", 0}}, "c:\\evil"},
        {{{longName, "x"}}, std::string(255, 'n')},
        {{{"twice", "1"}, {"twice", "2"}}, "twice"},
        {{{"d", "file"}, {"d/x", "x"}}, "d/x"},
        {{{"l", "/etc", 0120777}}, "l"},
        {{{"sub/l", "../../outside", 0120777}}, "sub/l"},
        {{{"sub/l", "x/../../..", 0120777}}, "sub/l"},
        // a link that stays inside, then an entry that would be written through it
        {{{"up", ".", 0120777}, {"up.lnk/evil", "../outside/x", 0120777}}, "up.lnk/evil"},
        {{{"up.lnk/f", "x"}, {"up", ".", 0120777}}, "up"},
        // links are written as <name>.lnk
        {{{"f.lnk", "file"}, {"f", "t", 0120777}}, "f"},
        {{{"lib/x.so.1", "t", 0120777}, {"lib/x.so.2", "t", 0120777}}, "lib/x.so.2"},
        // the applier's own hidden names, removed once the batch is recorded
        {{{"a", "x"}, {".a.hm-copy", "y"}}, ".a.hm-copy"},
        {{{"d/.hm-unzip-1/f", "x"}}, "d/.hm-unzip-1/f"},
    };
    const auto before = listTree(root());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        writeTestZip(zip(), c.entries);
        const auto withZip = listTree(root());
        for (bool files : {false, true}) {
            try {
                extractZip(0, nullptr, zip(), dst(), files);
                ADD_FAILURE() << "not refused";
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find(quotedText(c.named)), std::string::npos) << e.what();
            }
            EXPECT_EQ(listTree(root()), withZip);
        }
        fs::remove(zip());
        EXPECT_EQ(listTree(root()), before);
    }
}

TEST_F(ExtractionTest, BothModesPutEveryKindOfEntryInPlace)
{
    writeTestZip(zip(), {
                            {"a.dll", "new a"},
                            {"a.old", "not a backup"},
                            {"bin/tool", "#!/bin/sh\n", 0104777},
                            {"doc.txt", "doc", 0100666},
                            {"dos.txt", "dos", 0},
                            {"empty/", "", 040755},
                            {"lib/libx.so.1", "libx.so.1.2", 0120777},
                            {"lib/libx.so.1.2", "code"},
                        });
    for (bool files : {false, true}) {
        SCOPED_TRACE(files ? "files" : "folder");
        SetUp();
        writeFileBytes(dst() / "lib" / "stale", "old lib");
        extractZip(0, nullptr, zip(), dst(), files);

        EXPECT_EQ(readFileBytes(dst() / "a.dll"), "new a");
        EXPECT_EQ(readFileBytes(dst() / "a.old"), "not a backup");
        EXPECT_EQ(fs::exists(dst() / "keep.txt"), files);
        // a top-level folder is replaced as a whole in both modes
        EXPECT_FALSE(fs::exists(dst() / "lib" / "stale"));
        EXPECT_EQ(fs::read_symlink(dst() / "lib" / "libx.so.lnk"), "libx.so.1.2");
        EXPECT_EQ(readFileBytes(dst() / "lib" / "libx.so.lnk"), "code");
        EXPECT_TRUE(fs::is_directory(dst() / "empty"));
        EXPECT_EQ(modeOf(dst() / "bin" / "tool"), 0755u);
        EXPECT_EQ(modeOf(dst() / "doc.txt"), 0644u);
        EXPECT_EQ(modeOf(dst() / "dos.txt"), 0644u);
        EXPECT_EQ(listTree(root() / "outside"), std::vector<std::string>{"sentinel file keep me"});
        expectNoLeftovers();
        fs::remove_all(dst());
    }
}

TEST_F(ExtractionTest, AnEmptyArchiveSaysSoAndEmptiesOnlyAFolderDestination)
{
    // What Python's zipfile writes for no entries: the end record alone, at offset 0.
    writeFileBytes(zip(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    const auto installed = listTree(dst());
    for (bool files : {true, false}) {
        SCOPED_TRACE(files ? "files" : "folder");
        testing::internal::CaptureStdout();
        std::string error;
        try {
            extractZip(0, nullptr, zip(), dst(), files);
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "NOTE: zip file " + quotedPath(zip()) + " empty!\n");
        EXPECT_EQ(error, "");
        EXPECT_TRUE(fs::is_directory(dst()));
        EXPECT_EQ(listTree(dst()), files ? installed : std::vector<std::string>{});
        expectNoLeftovers();
    }
}

TEST_F(ExtractionTest, AFlippedByteFailsThePackageAndLeavesTheDestination)
{
    const std::string data(4000, 'Q');
    writeTestZip(zip(), {{"good", "fine"}, {"bad", data, 0100644, true}});
    std::string bytes = readFileBytes(zip());
    const auto at = bytes.find(data);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1234] ^= 0x20;
    writeFileBytes(zip(), bytes);
    const auto before = listTree(root());
    for (bool files : {false, true}) {
        try {
            extractZip(0, nullptr, zip(), dst(), files);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "the entry \"bad\" of the archive " + quotedPath(zip())
                                                 + " is damaged: its data does not match its checksum (zip error -105)");
        }
        EXPECT_EQ(listTree(root()), before);
    }
}

TEST_F(ExtractionTest, AFullDiskFailsThePackageAndRemovesTheExtraction)
{
    // A file-size limit stands in for a full disk; a child keeps it from the test.
    writeTestZip(zip(), {{"small", "s"}, {"big", std::string(1 << 20, 'b')}});
    const auto before = listTree(root());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {64 << 10, 64 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            extractZip(0, nullptr, zip(), dst(), true);
        } catch (const std::system_error& e) {
            _exit(e.code().value() == EFBIG && std::string(e.what()).find("/big\"") != std::string::npos ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(listTree(root()), before);
}

// As on network file systems: renameat2 knows neither of its flags.  Every kind of
// replacement still works, and each old entry stays on the disk until old removes it.
TEST_F(ExtractionTest, WithoutRenameFlagsOldEntriesStayUntilRemoved)
{
    setRenameCall(&renameWithoutFlags);
    writeFileBytes(root() / "download", "new copy");
    writeTestZip(zip(), {{"a.dll", "new a"}, {"fresh.txt", "new"}});
    const fs::path installed = root() / "inst";
    for (int err : {EINVAL, ENOSYS, EOPNOTSUPP}) {
        SCOPED_TRACE(err);
        renameFlagsError = err;
        SetUp();
        OldEntries old;
        extractZip(0, nullptr, zip(), dst(), true, -1, &old);
        EXPECT_EQ(readFileBytes(dst() / "a.dll"), "new a");
        EXPECT_EQ(readFileBytes(dst() / "fresh.txt"), "new");
        EXPECT_EQ(readFileBytes(dst() / "keep.txt"), "old keep");
        EXPECT_TRUE(anyFileHolds(installed, "old a"));

        const int fd = ::open((root() / "download").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        replaceFileWithCopy(fd, dst() / "keep.txt", &old);
        ::close(fd);
        EXPECT_EQ(readFileBytes(dst() / "keep.txt"), "new copy");
        EXPECT_TRUE(anyFileHolds(installed, "old keep"));
        old.removeAll();
        EXPECT_EQ(listTree(dst()), (std::vector<std::string>{"a.dll file new a", "fresh.txt file new",
                                                             "keep.txt file new copy"}));
        expectNoLeftovers();

        extractZip(0, nullptr, zip(), dst(), false, -1, &old);
        EXPECT_FALSE(fs::exists(dst() / "keep.txt"));
        EXPECT_TRUE(anyFileHolds(installed, "new copy"));
        old.removeAll();
        EXPECT_FALSE(anyFileHolds(installed, "new copy"));
        expectNoLeftovers();
    }
}

// Old copies go from the folders they were left in, even when the path of those leads
// elsewhere by then: nothing is removed through a link.
TEST_F(ExtractionTest, OldEntriesGoFromTheFolderTheyWereLeftIn)
{
    writeFileBytes(root() / "download", "new copy");
    writeTestZip(zip(), {{"a.dll", "new a"}, {"sub/b.txt", "new b"}});
    OldEntries old;
    extractZip(0, nullptr, zip(), dst(), true, -1, &old);
    const int fd = ::open((root() / "download").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    replaceFileWithCopy(fd, dst() / "keep.txt", &old);
    ::close(fd);
    // The same hidden names, with the same content, where the path now leads.
    const fs::path inst = dst().parent_path(), moved = root() / "moved", other = root() / "other";
    fs::copy(inst, other, fs::copy_options::recursive);
    const std::vector<std::string> before = listTree(other);
    ASSERT_GT(before.size(), 4u);
    fs::rename(inst, moved);
    fs::create_directory_symlink(other, inst);

    old.removeAll();
    EXPECT_EQ(listTree(other), before);
    EXPECT_EQ(listTree(moved), (std::vector<std::string>{"dst folder", "dst/a.dll file new a", "dst/keep.txt file new copy",
                                                         "dst/sub folder", "dst/sub/b.txt file new b"}));
}

TEST_F(ExtractionTest, ACopyReplacesTheFileAndKeepsOnlyOwnerExecute)
{
    const fs::path target = dst() / "tool";
    writeFileBytes(target, "old");
    fs::permissions(target, fs::perms(0777));
    // what a killed copy left
    writeFileBytes(dst() / ".tool.hm-copy", "half");
    writeFileBytes(root() / "download", "new tool");
    const int fd = ::open((root() / "download").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    replaceFileWithCopy(fd, target);
    replaceFileWithCopy(fd, dst() / "fresh");
    ::close(fd);
    EXPECT_EQ(readFileBytes(target), "new tool");
    EXPECT_EQ(readFileBytes(dst() / "fresh"), "new tool");
    EXPECT_EQ(modeOf(target), 0755u);
    EXPECT_EQ(modeOf(dst() / "fresh"), 0644u);
    EXPECT_FALSE(fs::exists(dst() / ".tool.hm-copy"));
}

} // namespace
} // namespace hm

namespace hm {
namespace {

// What is wrong with an archive is said in words, never as an assertion of the code.
TEST_F(ExtractionTest, ABadArchiveIsNamedInWords)
{
    // The general purpose flag's bit 0, in the local header and the central directory.
    auto encrypted = [](std::string bytes) {
        for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
            const auto at = bytes.find(sig);
            bytes[at + (sig[2] == 3 ? 6 : 8)] |= 1;
        }
        return bytes;
    };
    auto truncated = [](std::string bytes) { return bytes.substr(0, bytes.size() / 2); };
    auto corrupt = [](std::string bytes) {
        const auto at = bytes.find("PK\x03\x04") + 30 + 1;  // into the deflated data of "a"
        for (std::size_t i = 0; i < 8; ++i)
            bytes[at + i] = static_cast<char>(0xff);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string (*make)(std::string);
        std::string error;  // after the archive's quoted path
    } const cases[] = {
        {"a web page", [](std::string) { return std::string("<!DOCTYPE html><html>Not found</html>"); },
         " is not a zip archive"},
        {"cut short", truncated, " is not a zip archive"},
        {"encrypted", encrypted, ": it is encrypted"},
        {"corrupt data", corrupt, " is damaged: "},
    };
    writeTestZip(zip(), {{"a", std::string(3000, 'a')}, {"b", "b"}});
    const std::string good = readFileBytes(zip());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFileBytes(zip(), c.make(good));
        const auto before = listTree(root());
        std::string error;
        try {
            extractZip(0, nullptr, zip(), dst(), false);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_NE(error.find(quotedPath(zip())), std::string::npos) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(error.find("ASSERT"), std::string::npos) << error;
        EXPECT_EQ(listTree(root()), before);
    }
}

// Unpacking into a file, or a link to a folder, where the contents should go: refused
// before anything is unpacked, so that no extraction folder stays beside it, and in words
// that say which it is.
TEST_F(ExtractionTest, AFileWhereTheContentsGoIsRefusedWithNothingLeft)
{
    writeTestZip(zip(), {{"a", "a"}});
    const struct {
        const char* name;
        void (*make)(const fs::path& dst, const fs::path& outside);
        const char* why;
    } cases[] = {
        {"file", [](const fs::path& dst, const fs::path&) { writeFileBytes(dst, "a file"); }, " is a file, not a folder"},
        {"link to a folder", [](const fs::path& dst, const fs::path& outside) { fs::create_directory_symlink(outside, dst); },
         " is a symbolic link, which is not followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dst());
        c.make(dst(), root() / "outside");
        const auto before = listTree(root());
        std::string error;
        try {
            extractZip(0, nullptr, zip(), dst(), true);
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "its destination " + quotedPath(dst()) + c.why);
        EXPECT_EQ(listTree(root()), before);
        expectNoLeftovers();
    }
}

TEST(ByteCountText, RoundsIntoTheNextUnitAtItsBoundary)
{
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {(1u << 20) - 52, "1023.9 KiB"},
        {(1u << 20) - 51, "1.0 MiB"},
        {(1u << 20) - 1, "1.0 MiB"},
        {1u << 20, "1.0 MiB"},
        {(std::uint64_t(1) << 30) - 1, "1.0 GiB"},
        {std::uint64_t(16) << 20, "16.0 MiB"},
        {~std::uint64_t(0), "16.0 EiB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(byteCountText(c.bytes), c.text) << c.bytes;
}

} // namespace
} // namespace hm
