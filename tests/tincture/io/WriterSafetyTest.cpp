// Whatever goes wrong while a writer works, the file it would replace stays as it was
// and no temporary file is left behind.

#include "tincture/Image.h"
#include "tincture/JPEGWriter.h"
#include "tincture/PNGWriter.h"
#include "tincture/ReplacingFile.h"
#include "tincture/TIFFWriter.h"
#include "tincture/io/IoFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The staged failures: a disk that fills after `bytesLeft` bytes, a failing sync, a
// failing rename.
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
int failingFsync(int) { return errno = EIO, -1; }
int failingRename(const char*, const char*) { return errno = EXDEV, -1; }

struct StagedCalls {
    explicit StagedCalls(const ReplacingFile::SystemCalls& calls) { ReplacingFile::setSystemCalls(calls); }
    ~StagedCalls() { ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls()); }
};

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
            EXPECT_TRUE(entry.rfind("photo.", 0) == 0) << k.name << ": " << entry << " left behind";
    }
};

} // namespace

TEST_F(WriterSafety, AFailureHalfWayLeavesTheOriginal)
{
    ReplacingFile::SystemCalls full = ReplacingFile::defaultSystemCalls();
    full.write = fillingWrite;
    ReplacingFile::SystemCalls noSync = ReplacingFile::defaultSystemCalls();
    noSync.fsync = failingFsync;
    ReplacingFile::SystemCalls noRename = ReplacingFile::defaultSystemCalls();
    noRename.rename = failingRename;
    const struct {
        const char* name;
        ReplacingFile::SystemCalls calls;
    } stages[] = {{"disk full half-way", full}, {"sync fails", noSync}, {"rename fails", noRename}};

    for (const FormatCase& k : kFormats)
        for (const auto& stage : stages) {
            const Bytes before = original(k);
            bytesLeft = long(encodedSize(k.format) / 2);
            StagedCalls staged(stage.calls);
            EXPECT_THROW(writerFor(k.format, scratch.path(k.name))->write(picture), std::exception)
                << k.name << ", " << stage.name;
            expectUntouched(k, before);
        }
}

// A real short write from the kernel: a file size limit in a child process.
TEST_F(WriterSafety, AFileSizeLimitLeavesTheOriginal)
{
    for (const FormatCase& k : kFormats) {
        const Bytes before = original(k);
        const rlim_t limit = encodedSize(k.format) / 2;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit r{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &r);
            int code = 1;
            try {
                writerFor(k.format, scratch.path(k.name))->write(picture);
            } catch (const std::exception&) {
                code = 0;
            }
            ::_exit(code);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << k.name << " did not fail";
        expectUntouched(k, before);
    }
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
        {kFormats[0], deep, "cm.mode == ColorMode::RGB8 || cm.mode == ColorMode::Mask"},
        {kFormats[1], maskImage, "cm == ColorModeRGB8() || cm == ColorModeRGB16()"},
        {kFormats[2], maskImage, "cm == ColorModeRGB8() || cm == ColorModeRGB16()"},
    };
    for (const auto& k : cases) {
        const Bytes before = original(k.format);
        try {
            writerFor(k.format.format, scratch.path(k.format.name))->write(k.image);
            ADD_FAILURE() << k.format.name << " accepted the image";
        } catch (const std::logic_error& e) {
            EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
        }
        expectUntouched(k.format, before);
    }
}

// The writers that carry the old file's metadata over must be able to read it.
TEST_F(WriterSafety, WritingOverAFileOfAnotherFormatFailsAndKeepsIt)
{
    const struct {
        Format format;
        const char* name;
        Bytes garbage;
    } cases[] = {{Format::JPEG, "odd.jpg", {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'}},
                 {Format::TIFF, "odd.tif", {'n', 'o', 't', ' ', 't', 'i', 'f', 'f'}}};
    for (const auto& k : cases) {
        const std::string path = scratch.path(k.name);
        writeBytes(path, k.garbage);
        EXPECT_THROW(writerFor(k.format, path)->write(makeGradientRGB8(*pool, 8, 8)), std::exception) << k.name;
        EXPECT_EQ(readBytes(path), k.garbage) << k.name;
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{k.name});
        std::filesystem::remove(path);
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

} // namespace hm::test
