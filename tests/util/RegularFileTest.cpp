/*
 * Checks that files opened or read by name are taken only when they are regular: a folder or a
 * FIFO is refused, and no call waits on a FIFO without a writer. Each test works in a temporary
 * folder of its own that the fixture makes and removes. The throwing calls are checked by their
 * full message, the others by their error code or empty result. The FIFO test puts several readers
 * through one table, so covering another reader takes one more row.
 */
#include "util/RegularFile.h"

#include "FifoWithoutWriter.h"
#include "MessageOf.h"
#include "util/log/FileBackEnd.h"
#include "util/log/LoggingSetup.h"
#include "util/prefs/PrefsFile.h"
#include "util/readWholeFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace hm::util {
namespace {

using test::messageOf;

class RegularFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hm-regular-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal. A failure here is fatal, and gtest then
        // skips the test body.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_F(RegularFileTest, ARegularFileIsReadThroughABlockingDescriptorThatClosesOnExec)
{
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything below opens it.
    std::ofstream(path("a.txt"), std::ios::binary) << "abc";
    const FileDescriptor fd = openRegularFile(path("a.txt"), O_RDONLY);
    ASSERT_TRUE(fd);
    // O_NONBLOCK must not stay set on the descriptor the caller gets, or later reads and writes
    // could behave differently from those on a plain open.
    EXPECT_EQ(::fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(readWholeFile(path("a.txt")), "abc");
    // The size limit is inclusive: the three bytes of "abc" pass a limit of 3 and throw at a limit
    // of 2.
    EXPECT_EQ(readRegularFile(path("a.txt"), 3).size(), 3u);
    EXPECT_THROW(readRegularFile(path("a.txt"), 2), FileTooLarge);
}

TEST_F(RegularFileTest, AFolderOrAMissingFileIsRefusedInASentenceNamingIt)
{
    std::error_code error;
    EXPECT_FALSE(openRegularFile(dir_, O_RDONLY, error));
    EXPECT_EQ(error, RegularFileError::notRegular);
    EXPECT_TRUE(missingOrNotRegular(error));
    EXPECT_EQ(messageOf([&] { readWholeFile(dir_); }), "cannot open \"" + dir_ + "\": not a regular file");

    // A missing path keeps the system's own error and is not reported as notRegular;
    // missingOrNotRegular accepts both, for callers that treat them alike.
    EXPECT_EQ(openRegularStream(path("none"), "rb", error), nullptr);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(missingOrNotRegular(error));
    EXPECT_EQ(messageOf([&] { readWholeFile(path("none")); }),
              "cannot open \"" + path("none") + "\": No such file or directory");
}

// Every reader of a named file in this area, on a FIFO that nothing writes to: each
// returns at once, and refuses it or passes it over as a missing file.
TEST_F(RegularFileTest, NoReaderWaitsOnAFifo)
{
    // Each call checks its own result, since the readers refuse in different ways: error code,
    // exception, false or an empty result. The loop below only adds the check that the call
    // returns.
    const struct Case {
        const char* name;
        std::function<void(const std::string&)> call;
    } cases[] = {
        {"openRegularFile",
         [](const std::string& p) {
             std::error_code error;
             EXPECT_FALSE(openRegularFile(p, O_RDONLY, error));
             EXPECT_EQ(error, RegularFileError::notRegular);
         }},
        {"openRegularFile for update",
         [](const std::string& p) {
             EXPECT_EQ(messageOf([&] { openRegularFile(p, O_RDWR); }),
                       "cannot open \"" + p + "\": not a regular file");
         }},
        {"openRegularStream",
         [](const std::string& p) {
             std::error_code error;
             EXPECT_EQ(openRegularStream(p, "rb", error), nullptr);
             EXPECT_EQ(error, RegularFileError::notRegular);
         }},
        {"readWholeFile",
         [](const std::string& p) {
             EXPECT_EQ(messageOf([&] { readWholeFile(p); }), "cannot open \"" + p + "\": not a regular file");
         }},
        {"hm.ini at start-up",
         [this](const std::string& p) {
             // Passed over as a missing file: logging stays off.
             logging::setupLogging(p, path(""), false);
             EXPECT_FALSE(logging::FileBackEnd::instance().isOpen());
         }},
        {"hm.prefs",
         [](const std::string& p) {
             boost::property_tree::ptree tree;
             EXPECT_FALSE(prefs::readTree(p, tree));
         }},
        {"settings.ini", [](const std::string& p) { EXPECT_TRUE(prefs::readIni(p).empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::FifoWithoutWriter fifo(path("pipe"));
        EXPECT_TRUE(test::returnsWithoutWaiting(fifo.path, [&] { c.call(fifo.path); }));
    }
}

} // namespace
} // namespace hm::util
