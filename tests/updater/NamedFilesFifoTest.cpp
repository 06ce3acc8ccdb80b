// Every file the installer and the updater open by name (packages, downloads, archives,
// the package list, the registry's values), as a FIFO that nothing writes to: refused
// at once.

#include "FifoWithoutWriter.h"
#include "MessageOf.h"
#include "downloader/impl/DownloadFile.h"
#include "updater/impl/Extraction.h"
#include "updater/impl/FileDigest.h"
#include "updater/impl/PackageDb.h"
#include "updater/impl/Registry.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace hm {
namespace {

namespace fs = std::filesystem;

class NamedFilesFifoTest : public ::testing::Test {
protected:
    // The test has nowhere to work without its folder, so a failed mkdtemp ends it here; the call
    // writes the chosen name over the X's, which is why pattern is a writable array.
    void SetUp() override
    {
        char pattern[] = "/tmp/hm-fifo-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // With an error code, a removal that fails is ignored instead of throwing out of the
        // teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path dir_;
};

TEST_F(NamedFilesFifoTest, NoneWaitsOnAFifo)
{
    const auto notRegular = [](const std::string& message) {
        EXPECT_NE(message.find("not a regular file"), std::string::npos) << message;
    };
    // The calls are stored and run later in the loop below, while notRegular, which they capture
    // by reference, is still in scope.
    const struct Case {
        const char* name;
        std::function<void(const fs::path& fifo)> call;
    } cases[] = {
        {"package.zip", [&](const fs::path& fifo) { notRegular(test::messageOf([&] { sha1OfFile(fifo); })); }},
        {"download.part",
         [&](const fs::path& fifo) { notRegular(test::messageOf([&] { DownloadFile::create(fifo); })); }},
        {"archive.zip",
         [&](const fs::path& fifo) {
             notRegular(test::messageOf([&] { unzipFile(0, nullptr, fifo, dir_ / "out"); }));
             // The refusal has to come before the output folder is made.
             EXPECT_FALSE(fs::exists(dir_ / "out"));
         }},
        {"packages.db",
         [&](const fs::path& fifo) {
             notRegular(test::messageOf([&] { PackageDb::openUntrusted(fifo.wstring()); }));
             notRegular(test::messageOf([&] { PackageDb::open(fifo.wstring(), true); }));
         }},
        {"key/@",
         [&](const fs::path&) {
             RegistryKey key;
             ASSERT_EQ(key.open(dir_, "key", RegistryView::View64), 0);
             // Starting from "old" shows that the failed read empties the caller's string as well
             // as returning ENOENT.
             std::string value = "old";
             EXPECT_EQ(key.defaultValue(value), ENOENT);
             EXPECT_EQ(value, "");
         }},
    };
    // The "key/@" case needs its parent folder before a FIFO can be made there.
    fs::create_directories(dir_ / "key");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::FifoWithoutWriter fifo((dir_ / c.name).string());
        // The call runs inside the wait check, so a blocked open is told apart from a wrong
        // message.
        EXPECT_TRUE(test::returnsWithoutWaiting(fifo.path, [&] { c.call(fifo.path); }));
    }
}

} // namespace
} // namespace hm
