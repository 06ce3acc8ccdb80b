// Whatever goes wrong while a writer works, the file it would replace stays as it was
// and no temporary file is left behind.

#include "MessageOf.h"
#include "tincture/Image.h"
#include "tincture/JPEGWriter.h"
#include "tincture/PNGWriter.h"
#include "util/ReplacingFile.h"
#include "tincture/TIFFWriter.h"
#include "tincture/io/IoFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <utility>
#include <grp.h>
#include <sched.h>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace hm::test {

namespace {

enum class Format { JPEG, PNG, TIFF };

struct FormatCase {
    Format format;
    const char* name;
};

const FormatCase kFormats[] = {{Format::JPEG, "photo.jpg"}, {Format::PNG, "photo.png"}, {Format::TIFF, "photo.tif"}};

std::unique_ptr<FileWriter> writerFor(Format f, const std::string& path)
{
    switch (f) {
    case Format::JPEG: return std::make_unique<JPEGWriter>(path);
    case Format::PNG: return std::make_unique<PNGWriter>(path);
    case Format::TIFF: return std::make_unique<TIFFWriter>(path);
    }
    return nullptr;
}

// The staged failures: a disk that fills after `bytesLeft` bytes (or a process killed
// there), a failing sync, a failing rename, a file system without unnamed files.
long bytesLeft = 0;
ssize_t fillingWrite(int fd, const void* data, std::size_t size)
{
    if (bytesLeft <= 0) {
        errno = ENOSPC;
        return -1;
    }
    const std::size_t n = std::min<std::size_t>(size, std::size_t(bytesLeft));
    bytesLeft -= long(n);
    return ::write(fd, data, n);
}
ssize_t dyingWrite(int fd, const void* data, std::size_t size)
{
    if (bytesLeft <= 0)
        ::raise(SIGKILL);
    return fillingWrite(fd, data, size);
}
int failingFsync(int) { return errno = EIO, -1; }
int failingRename(const char*, const char*) { return errno = EXDEV, -1; }
int openWithoutTmpfile(const char* path, int flags, mode_t mode)
{
    if ((flags & O_TMPFILE) == O_TMPFILE)
        return errno = EOPNOTSUPP, -1;
    return ::open(path, flags, mode);
}

// What others could see of the folder while the file was written: the entries and
// their permission bits, taken at the first write.
std::string watchedFolder;
std::vector<std::pair<std::string, mode_t>> seenWhileWriting;
ssize_t watchingWrite(int fd, const void* data, std::size_t size)
{
    if (seenWhileWriting.empty())
        for (const auto& e : std::filesystem::directory_iterator(watchedFolder)) {
            struct stat st;
            ::lstat(e.path().c_str(), &st);
            seenWhileWriting.emplace_back(e.path().filename().string(), st.st_mode & 07777);
        }
    return ::write(fd, data, size);
}

// A writer killed after the link of its new file, before the rename.
int killedRename(const char*, const char*)
{
    ::raise(SIGKILL);
    return -1;
}
// A writer still at work: it says so on heldReady and renames once heldGo says so.
int heldReady = -1;
int heldGo = -1;
int heldRename(const char* from, const char* to)
{
    char c = 1;
    if (::write(heldReady, &c, 1) != 1 || ::read(heldGo, &c, 1) != 1)
        return errno = EIO, -1;
    return std::rename(from, to);
}

// Another program at work on the file while the new one is written: runs once, at the
// first write.
std::function<void()> whileWriting;
ssize_t changingWrite(int fd, const void* data, std::size_t size)
{
    if (whileWriting)
        std::exchange(whileWriting, nullptr)();
    return ::write(fd, data, size);
}

struct StagedCalls {
    explicit StagedCalls(const ReplacingFile::SystemCalls& calls) { ReplacingFile::setSystemCalls(calls); }
    ~StagedCalls() { ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls()); }
};

// The two ways the new file is made: unnamed, or under a hidden name where the file
// system has no unnamed files.
struct NewFileCase {
    const char* name;
    int (*open)(const char*, int, mode_t);
    bool unnamed;
};
const NewFileCase kNewFiles[] = {{"unnamed", ReplacingFile::defaultSystemCalls().open, true}, {"hidden name", openWithoutTmpfile, false}};

// Runs body in a forked child and returns its wait status.
int statusOfChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = -1;
    if (child > 0)
        ::waitpid(child, &status, 0);
    return status;
}

constexpr uid_t kNobody = 65534;
constexpr int kCannotDropRights = 77;

// Runs body in a child as the unprivileged user nobody; the child's exit code.
int exitCodeAsNobody(const std::function<int()>& body)
{
    const int status = statusOfChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            return kCannotDropRights;
        return body();
    });
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct WriterSafety : ::testing::Test {
    boost::shared_ptr<MallocBufferAllocator> pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
    ImagePtr picture = makeGradientRGB8(*pool, 300, 200);

    // A first version of the file, written normally; returns its bytes.
    Bytes original(const FormatCase& k)
    {
        writerFor(k.format, scratch.path(k.name))->write(makeGradientRGB8(*pool, 64, 64));
        return readBytes(scratch.path(k.name));
    }
    // The size the picture takes in the format.
    std::size_t encodedSize(Format f)
    {
        const std::string path = scratch.path("size.probe");
        writerFor(f, path)->write(picture);
        const std::size_t size = readBytes(path).size();
        std::filesystem::remove(path);
        return size;
    }
    void expectUntouched(const FormatCase& k, const Bytes& before)
    {
        EXPECT_EQ(readBytes(scratch.path(k.name)), before) << k.name;
        for (const std::string& entry : scratch.entries())
            EXPECT_TRUE(std::any_of(std::begin(kFormats), std::end(kFormats),
                                    [&](const FormatCase& f) { return entry == f.name; }))
                << k.name << ": " << entry << " left behind";
    }
    // Nothing in the folder but these entries.
    void expectOnly(std::vector<std::string> names, const std::string& context)
    {
        std::sort(names.begin(), names.end());
        EXPECT_EQ(scratch.entries(), names) << context;
    }
};

} // namespace

TEST_F(WriterSafety, AFailureHalfWayLeavesTheOriginalAndSaysWhy)
{
    const struct {
        const char* name;
        ssize_t (*write)(int, const void*, std::size_t);
        int (*fsync)(int);
        int (*rename)(const char*, const char*);
        const char* message;
    } stages[] = {
        {"disk full half-way", fillingWrite, ::fsync, std::rename, "cannot write \"%s\": the disk is full"},
        {"sync fails", ::write, failingFsync, std::rename, "cannot sync \"%s\""},
        {"rename fails", ::write, ::fsync, failingRename, "cannot replace \"%s\""},
    };
    for (const NewFileCase& n : kNewFiles)
        for (const FormatCase& k : kFormats)
            for (const auto& stage : stages) {
                const Bytes before = original(k);
                bytesLeft = long(encodedSize(k.format) / 2);
                StagedCalls staged({n.open, stage.write, stage.fsync, stage.rename});
                const std::string path = scratch.path(k.name);
                char expected[512];
                std::snprintf(expected, sizeof expected, stage.message, path.c_str());
                const std::string message = messageOf([&] { writerFor(k.format, path)->write(picture); });
                EXPECT_TRUE(contains(message, expected)) << n.name << ", " << stage.name << ": " << message;
                expectUntouched(k, before);
            }
}

// A real short write from the kernel: a file size limit in a child process.
TEST_F(WriterSafety, AFileSizeLimitLeavesTheOriginalAndSaysWhy)
{
    for (const FormatCase& k : kFormats) {
        const Bytes before = original(k);
        const rlim_t limit = encodedSize(k.format) / 2;
        const std::string path = scratch.path(k.name);
        const int status = statusOfChild([&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit r{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &r);
            const std::string message = messageOf([&] { writerFor(k.format, path)->write(picture); });
            return contains(message, "cannot write \"" + path + "\": the file size limit is reached") ? 0 : 1;
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << k.name << " did not fail as expected";
        expectUntouched(k, before);
    }
}

// Until it takes the old file's place, the new file has no name others could open; a
// killed writer leaves nothing behind (where a hidden name is needed, nothing others
// may read).
TEST_F(WriterSafety, APrivateFileStaysPrivateWhileWrittenAndAfterAKill)
{
    for (const NewFileCase& n : kNewFiles)
        for (const FormatCase& k : kFormats) {
            const std::string path = scratch.path(k.name);
            original(k);
            ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
            watchedFolder = scratch.dir;
            seenWhileWriting.clear();
            StagedCalls watching({n.open, watchingWrite, ::fsync, std::rename});
            writerFor(k.format, path)->write(picture);
            ASSERT_FALSE(seenWhileWriting.empty());
            for (const auto& [name, mode] : seenWhileWriting)
                if (name != k.name) {
                    EXPECT_EQ(mode & 077, 0u) << n.name << ": " << name << " readable while written";
                    EXPECT_FALSE(n.unnamed) << name << " has a name while written";
                }
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << n.name << ", " << k.name;

            const Bytes before = readBytes(path);
            bytesLeft = long(encodedSize(k.format) / 2);
            StagedCalls dying({n.open, dyingWrite, ::fsync, std::rename});
            const int status = statusOfChild([&] {
                writerFor(k.format, path)->write(picture);
                return 0;
            });
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << n.name << ", " << k.name;
            EXPECT_EQ(readBytes(path), before) << n.name << ", " << k.name;
            for (const std::string& entry : scratch.entries()) {
                ASSERT_EQ(::lstat(scratch.path(entry).c_str(), &st), 0);
                if (entry != k.name) {
                    EXPECT_EQ(st.st_mode & 077, 0u) << n.name << ": " << entry << " left readable";
                    EXPECT_FALSE(n.unnamed) << entry << " left behind";
                }
                std::filesystem::remove(scratch.path(entry));
            }
        }
}

// A writer killed between the link and the rename leaves its complete new file under a
// hidden name.  The next write into the folder removes it, and nothing else: not the
// file of a writer still at work, not a name of ours that is a link or another user's,
// not a name of someone else's.
TEST_F(WriterSafety, TheNextWriteIntoTheFolderRemovesWhatAKilledWriterLeft)
{
    const FormatCase& photo = kFormats[0];
    const Bytes before = original(photo);
    const auto newEntries = [&](const std::vector<std::string>& known) {
        std::vector<std::string> found;
        for (const std::string& e : scratch.entries())
            if (e != photo.name && std::find(known.begin(), known.end(), e) == known.end())
                found.push_back(e);
        return found;
    };
    const ReplacingFile::SystemCalls plain = ReplacingFile::defaultSystemCalls();
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t working = ::fork();
    if (working == 0) {
        heldReady = ready[1];
        heldGo = go[0];
        ReplacingFile::setSystemCalls({plain.open, plain.write, plain.fsync, heldRename});
        writerFor(photo.format, scratch.path(photo.name))->write(picture);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the writer at work did not reach its rename";
    const std::vector<std::string> atWork = newEntries({});
    ASSERT_EQ(atWork.size(), 1u);

    const int killed = statusOfChild([&] {
        ReplacingFile::setSystemCalls({plain.open, plain.write, plain.fsync, killedRename});
        writerFor(photo.format, scratch.path(photo.name))->write(picture);
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL);
    const std::vector<std::string> leftover = newEntries(atWork);
    ASSERT_EQ(leftover.size(), 1u);
    EXPECT_EQ(leftover[0].rfind(".photo.jpg.", 0), 0u) << leftover[0];

    // Ours by name but not to remove: a link, and (as root) another user's file.
    std::string link = leftover[0];
    link[link.size() - 5] = link[link.size() - 5] == '0' ? '1' : '0';
    ASSERT_EQ(::symlink(photo.name, scratch.path(link).c_str()), 0);
    std::vector<std::string> kept = {atWork[0], link, ".notes.txt.1a2b3c.tmp", ".x.1-2-3-4.tmp"};
    if (::geteuid() == 0) {
        std::string theirs = leftover[0];
        theirs[theirs.size() - 6] = theirs[theirs.size() - 6] == '0' ? '1' : '0';
        writeBytes(scratch.path(theirs), {1});
        ASSERT_EQ(::chown(scratch.path(theirs).c_str(), kNobody, kNobody), 0);
        kept.push_back(theirs);
    }
    writeBytes(scratch.path(".notes.txt.1a2b3c.tmp"), {2});
    writeBytes(scratch.path(".x.1-2-3-4.tmp"), {3});

    PNGWriter(scratch.path("other.png")).write(picture);
    std::vector<std::string> left = newEntries({"other.png"});
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    EXPECT_EQ(readBytes(scratch.path(photo.name)), before);

    ASSERT_EQ(::write(go[1], &c, 1), 1);
    int status = -1;
    ::waitpid(working, &status, 0);
    ::close(ready[0]);
    ::close(go[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(readBytes(scratch.path(photo.name)), before);
    EXPECT_FALSE(std::filesystem::exists(scratch.path(atWork[0])));
}

// A writer in another pid namespace (a container or sandbox that shares the folder and
// the host name), its new file named for the whole write: its pid and start time mean
// nothing to the next write into the folder, which must leave its file alone.
TEST_F(WriterSafety, AWriterInAnotherPidNamespaceKeepsItsNewFile)
{
    constexpr int kNoNamespace = 77;
    const FormatCase& photo = kFormats[0];
    for (const NewFileCase& n : kNewFiles) {
        const Bytes before = original(photo);
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t outer = ::fork();
        if (outer == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(kNoNamespace);
            const pid_t inner = ::fork();
            if (inner == 0) {
                // Pid 1, with the /proc of its namespace, as in a container.
                if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
                    ::_exit(kNoNamespace);
                heldReady = ready[1];
                heldGo = go[0];
                ReplacingFile::setSystemCalls({n.open, ::write, ::fsync, heldRename});
                try {
                    writerFor(photo.format, scratch.path(photo.name))->write(picture);
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "%s\n", e.what());
                    ::_exit(1);
                }
                ::_exit(0);
            }
            int status = -1;
            ::waitpid(inner, &status, 0);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 2);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char c = 0;
        const bool atRename = ::read(ready[0], &c, 1) == 1;
        if (atRename)
            PNGWriter(scratch.path("other.png")).write(picture);
        const bool told = atRename && ::write(go[1], &c, 1) == 1;
        ::close(ready[0]);
        ::close(go[1]);
        int status = -1;
        ::waitpid(outer, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace)
            GTEST_SKIP() << "no new pid namespace may be made here";
        ASSERT_TRUE(atRename && told) << n.name << ": the writer did not reach its rename";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << n.name << ": its write failed";
        EXPECT_TRUE(readBytes(scratch.path(photo.name)) != before) << n.name << ": the old file is still there";
        expectOnly({photo.name, "other.png"}, n.name);
        std::filesystem::remove(scratch.path("other.png"));
    }
}

// The hidden name of the new file fits however long the file's own name is.
TEST_F(WriterSafety, AFileOfTheLongestNameIsReplaced)
{
    const std::string path = scratch.path(std::string(NAME_MAX - 4, 'n') + ".jpg");
    JPEGWriter(path).write(makeGradientRGB8(*pool, 8, 8));
    JPEGWriter(path).write(picture);
    EXPECT_EQ(readJPEGFile(path, *pool)->bounds(), picture->bounds());
    expectOnly({std::string(NAME_MAX - 4, 'n') + ".jpg"}, "longest name");
}

TEST_F(WriterSafety, ModesAreCheckedBeforeAnyFileIsTouched)
{
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 2047};
    ImagePtr maskImage = Image::createAtOrigin(*pool, {8, 8}, mask);
    ImagePtr deep = Image::createAtOrigin(*pool, {8, 8}, ColorModeRGB16());
    const struct {
        FormatCase format;
        ImagePtr image;
        const char* message;
    } cases[] = {
        {kFormats[0], deep, "the picture has 16-bit samples and JPEG holds 8"},
        {kFormats[1], maskImage, "cm == ColorModeRGB8() || cm == ColorModeRGB16()"},
        {kFormats[2], maskImage, "cm == ColorModeRGB8() || cm == ColorModeRGB16()"},
    };
    for (const auto& k : cases) {
        const Bytes before = original(k.format);
        try {
            writerFor(k.format.format, scratch.path(k.format.name))->write(k.image);
            ADD_FAILURE() << k.format.name << " accepted the image";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
        }
        expectUntouched(k.format, before);
    }
}

// A file with nothing to carry over is simply replaced; only a file of the format that
// cannot be read fails the write (its metadata would be lost).
TEST_F(WriterSafety, AnEmptyFileOrOneOfAnotherFormatIsReplaced)
{
    const Bytes pixels(8 * 8 * 3, 128);
    const Bytes others[] = {{}, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}, encodeJPEG(8, 8, pixels),
                            encodePNG(8, 8, pixels)};
    ImagePtr (*const readers[])(const std::string&, PixelPool&) = {readJPEGFile, readPNGFile, readTIFFFile};
    for (const FormatCase& k : kFormats)
        for (const Bytes& old : others) {
            const std::string path = scratch.path(k.name);
            writeBytes(path, old);
            writerFor(k.format, path)->write(picture);
            EXPECT_EQ(readers[int(k.format)](path, *pool)->bounds(), picture->bounds()) << k.name;
            expectOnly({k.name}, k.name);
            std::filesystem::remove(path);
        }
}

TEST_F(WriterSafety, ADamagedFileOfTheFormatFailsTheWriteAndIsKept)
{
    const struct {
        Format format;
        const char* name;
        Bytes damaged;
        const char* message;
    } cases[] = {
        {Format::JPEG, "cut.jpg", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01}, "JPEG error reading the segments"},
        {Format::TIFF, "cut.tif", {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F}, "cannot read the TIFF tags"},
    };
    for (const auto& k : cases) {
        const std::string path = scratch.path(k.name);
        writeBytes(path, k.damaged);
        const std::string message = messageOf([&] { writerFor(k.format, path)->write(picture); });
        EXPECT_TRUE(contains(message, k.message) && contains(message, path)) << message;
        EXPECT_EQ(readBytes(path), k.damaged) << k.name;
        expectOnly({k.name}, k.name);
        std::filesystem::remove(path);
    }
}

// A plain write would refuse these; so does every writer, root included, whose rights
// would let it through.
TEST_F(WriterSafety, RefusesReadOnlyFilesAndBrokenLinks)
{
    const struct {
        const char* name;
        void (*make)(const std::string& path, const std::string& folder);
        const char* message;
    } cases[] = {
        {"read-only", [](const std::string& path, const std::string&) { ::chmod(path.c_str(), 0444); },
         "the file is read-only"},
        {"link to nothing",
         [](const std::string& path, const std::string& folder) {
             std::filesystem::remove(path);
             std::filesystem::create_symlink(folder + "/missing", path);
         },
         "it is a symbolic link to a missing file"},
        {"loop of links",
         [](const std::string& path, const std::string& folder) {
             std::filesystem::remove(path);
             std::filesystem::create_symlink(folder + "/loop", path);
             std::filesystem::create_symlink(path, folder + "/loop");
         },
         "it is a loop of symbolic links"},
    };
    for (const FormatCase& k : kFormats)
        for (const auto& c : cases) {
            const std::string path = scratch.path(k.name);
            original(k);
            c.make(path, scratch.dir);
            const std::vector<std::string> entries = scratch.entries();
            struct stat before;
            ASSERT_EQ(::lstat(path.c_str(), &before), 0);
            const std::string message = messageOf([&] { writerFor(k.format, path)->write(picture); });
            EXPECT_TRUE(contains(message, "cannot write \"" + path + "\": " + c.message)) << c.name << ": " << message;
            struct stat after;
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
            EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
            EXPECT_EQ(scratch.entries(), entries) << c.name;
            for (const std::string& entry : entries)
                std::filesystem::remove(scratch.path(entry));
        }
}

// A write bound to the file that was read (its resolved path and stamp) replaces that
// file only: one another program replaced, rewrote, removed or put a link in the place
// of, before the write or while the new file is written, keeps what that program left,
// and the folder gains nothing.  Unchanged, it is written as ever.
TEST_F(WriterSafety, AWriteBoundToTheFileThatWasReadReplacesThatFileOnly)
{
    enum When { Before, WhileWriting };
    const auto replace = [](const std::string& path, const std::string& other) {
        std::filesystem::copy_file(other, path + ".new");
        std::filesystem::rename(path + ".new", path);
    };
    const auto rewrite = [](const std::string& path, const std::string& other) { writeBytes(path, readBytes(other)); };
    const auto link = [](const std::string& path, const std::string& other) {
        std::filesystem::remove(path);
        std::filesystem::create_symlink(other, path);
    };
    const auto remove = [](const std::string& path, const std::string&) { std::filesystem::remove(path); };
    const char* const changed = " was changed or replaced by another program since it was opened";
    const struct {
        const char* name;
        When when;
        std::function<void(const std::string& path, const std::string& other)> change;
        const char* message;  // empty: written
        bool gone;            // no file left at the path
    } cases[] = {
        {"replaced", Before, replace, changed, false},
        {"replaced while written", WhileWriting, replace, changed, false},
        {"rewritten while written", WhileWriting, rewrite, changed, false},
        {"a link put in its place", Before, link, changed, false},
        {"removed while written", WhileWriting, remove, " was removed by another program since it was opened", true},
        {"unchanged", Before, nullptr, "", false},
    };
    const StagedCalls staged({ReplacingFile::defaultSystemCalls().open, changingWrite, ::fsync, std::rename});
    for (const FormatCase& k : kFormats)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ", " + c.name);
            const std::string path = scratch.path(k.name);
            const Bytes before = original(k);
            const std::string other = scratch.path("other");
            const Bytes otherBytes(before.begin(), before.begin() + std::ptrdiff_t(before.size() / 2));
            writeBytes(other, otherBytes);
            const std::unique_ptr<FileWriter> writer = writerFor(k.format, path);
            writer->replaceOnly(ReplacingFile::targetOf(path), util::stampRegularFile(path));
            if (c.change && c.when == Before)
                c.change(path, other);
            if (c.change && c.when == WhileWriting)
                whileWriting = [&] { c.change(path, other); };

            const std::string message = messageOf([&] { writer->write(picture); });
            whileWriting = nullptr;
            if (*c.message == '\0') {
                EXPECT_EQ(message, "(no exception)");
                EXPECT_NE(readBytes(path), before);
            } else if (c.gone) {
                EXPECT_EQ(message, "\"" + path + "\"" + c.message);
                EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
            } else {
                EXPECT_EQ(message, "\"" + path + "\"" + c.message);
                EXPECT_EQ(readBytes(path), otherBytes);
            }
            EXPECT_EQ(readBytes(other), otherBytes);
            expectOnly(c.gone ? std::vector<std::string>{"other"}
                                          : std::vector<std::string>{"other", k.name},
                       c.name);
            std::filesystem::remove(path);
            std::filesystem::remove(other);
        }
}

TEST_F(WriterSafety, RefusesAnotherUsersFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    for (const FormatCase& k : kFormats) {
        // As root, which the kernel would let through.
        const std::string path = scratch.path(k.name);
        const Bytes before = original(k);
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        const std::string expected = "cannot write \"" + path + "\": the file belongs to another user";
        const std::string message = messageOf([&] { writerFor(k.format, path)->write(picture); });
        EXPECT_TRUE(contains(message, expected)) << message;
        expectUntouched(k, before);
        std::filesystem::remove(path);

        // As a user without rights, in a folder everybody may write.
        const std::string shared = scratch.path("shared");
        std::filesystem::create_directory(shared);
        ASSERT_EQ(::chmod(scratch.dir.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
        const std::string theirs = shared + "/" + k.name;
        writerFor(k.format, theirs)->write(picture);
        const Bytes kept = readBytes(theirs);
        const int code = exitCodeAsNobody([&] {
            const std::string m = messageOf([&] { writerFor(k.format, theirs)->write(picture); });
            return contains(m, "cannot write \"" + theirs + "\": the file belongs to another user") ? 0 : 1;
        });
        if (code == kCannotDropRights)
            GTEST_SKIP() << "cannot run a child as an unprivileged user";
        EXPECT_EQ(code, 0) << k.name;
        EXPECT_EQ(readBytes(theirs), kept) << k.name;
        EXPECT_EQ(std::filesystem::directory_iterator(shared)->path(), theirs);
        std::filesystem::remove_all(shared);
    }
}

TEST_F(WriterSafety, TheNewFileKeepsPermissionsAndLinks)
{
    for (const FormatCase& k : kFormats) {
        original(k);
        const std::string path = scratch.path(k.name);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        const std::string link = scratch.path(std::string("link-") + k.name);
        ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);

        writerFor(k.format, link)->write(picture);
        struct stat st;
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << k.name;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << k.name;
        EXPECT_EQ(scratch.entries(), (std::vector<std::string>{std::string("link-") + k.name, k.name}));
        std::filesystem::remove(link);
        std::filesystem::remove(path);
    }

    const mode_t mask = ::umask(022);
    ::umask(mask);
    const std::string fresh = scratch.path("fresh.png");
    PNGWriter(fresh).write(picture);
    struct stat st;
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// What a viewer or a desktop keeps beside the bytes (a rating, tags) stays with the
// picture, with both unnamed and hidden new files.  A hard link is another name of the
// old file: it keeps the old picture.
TEST_F(WriterSafety, TheNewFileKeepsTheExtendedAttributes)
{
    const std::string rating = "4";
    const std::string tags = std::string("holiday\0sea", 11);
    for (const NewFileCase& how : kNewFiles)
        for (const FormatCase& k : kFormats) {
            SCOPED_TRACE(std::string(how.name) + " " + k.name);
            ReplacingFile::SystemCalls calls = ReplacingFile::defaultSystemCalls();
            calls.open = how.open;
            const StagedCalls staged(calls);
            original(k);
            const std::string path = scratch.path(k.name);
            if (::setxattr(path.c_str(), "user.rating", rating.data(), rating.size(), 0) != 0)
                GTEST_SKIP() << "the file system keeps no user attributes: " << std::strerror(errno);
            ASSERT_EQ(::setxattr(path.c_str(), "user.xdg.tags", tags.data(), tags.size(), 0), 0);
            const std::string link = scratch.path("hard-link");
            ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
            const Bytes before = readBytes(path);

            writerFor(k.format, path)->write(picture);
            char value[32];
            const ssize_t n = ::getxattr(path.c_str(), "user.rating", value, sizeof value);
            EXPECT_EQ(n >= 0 ? std::string(value, std::size_t(n)) : std::string("(none)"), rating);
            const ssize_t m = ::getxattr(path.c_str(), "user.xdg.tags", value, sizeof value);
            EXPECT_EQ(m >= 0 ? std::string(value, std::size_t(m)) : std::string("(none)"), tags);
            EXPECT_NE(readBytes(path), before);
            EXPECT_EQ(readBytes(link), before);
            std::filesystem::remove(link);
            std::filesystem::remove(path);
        }
}

// The group where the process may set it; the owner where it may (root).
TEST_F(WriterSafety, TheNewFileKeepsItsGroupAndOwner)
{
    const bool root = ::geteuid() == 0;
    gid_t group = kNobody;
    if (!root) {
        std::vector<gid_t> groups(std::size_t(std::max(::getgroups(0, nullptr), 0)));
        groups.resize(std::size_t(std::max(::getgroups(int(groups.size()), groups.data()), 0)));
        const auto other = std::find_if(groups.begin(), groups.end(), [](gid_t g) { return g != ::getegid(); });
        if (other == groups.end())
            GTEST_SKIP() << "the user belongs to no second group";
        group = *other;
    }
    // Root keeps another user's file only when it is writable for others.
    const uid_t owner = root ? kNobody : ::geteuid();
    for (const FormatCase& k : kFormats) {
        const std::string path = scratch.path(k.name);
        original(k);
        ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
        writerFor(k.format, path)->write(picture);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, group) << k.name;
        EXPECT_EQ(st.st_uid, owner) << k.name;
        EXPECT_EQ(st.st_mode & 07777, 0666u) << k.name;
    }
}

} // namespace hm::test
