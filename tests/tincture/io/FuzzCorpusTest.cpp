// The fuzzers' seed corpus through the readers of the normal build: every file is read
// or refused with an exception, never a crash.  Under the sanitizers this also checks
// the readers' memory use on each seed.  The stylet, recipe and colour-cube seeds go
// through the fuzz targets' own bodies.

#include "FuzzBodies.h"
#include "tincture/Image.h"
#include "tincture/io/IoFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace hm::test {

namespace {

using Reader = ImagePtr (*)(const Bytes&, PixelPool&);

void replay(const char* format, Reader reader, int expectReadable)
{
    const std::filesystem::path dir = std::filesystem::path(HM_TEST_DATA_DIR) / "fuzz" / format;
    auto pool = makeMallocBufferAllocator();
    int files = 0, read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        ++files;
        try {
            ImagePtr image = reader(readBytes(entry.path().string()), *pool);
            EXPECT_FALSE(image->bounds().empty()) << entry.path();
            ++read;
        } catch (const std::exception& e) {
            EXPECT_STRNE(e.what(), "") << entry.path();
        }
    }
    EXPECT_GE(files, 3) << dir;
    EXPECT_EQ(read, expectReadable) << dir;
}

// The seed folder of the format, and for stylets also the library itself, which is
// not copied into the seeds so that they never fall behind it.
void replayBody(const char* format, int (*body)(const std::uint8_t*, std::size_t),
                const std::filesystem::path& more = {})
{
    const std::filesystem::path dir = std::filesystem::path(HM_TEST_DATA_DIR) / "fuzz" / format;
    int files = 0;
    for (const std::filesystem::path& folder : {dir, more})
        if (!folder.empty())
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                ++files;
                const Bytes bytes = readBytes(entry.path().string());
                EXPECT_EQ(body(bytes.data(), bytes.size()), 0) << entry.path();
            }
    EXPECT_GE(files, 3) << dir;
}

} // namespace

TEST(FuzzCorpus, StyletFiles) { replayBody("stylet", fuzz::styletFile, HM_STYLETS_DIR); }
TEST(FuzzCorpus, RecipeTexts) { replayBody("recipe", fuzz::recipeText); }
TEST(FuzzCorpus, ColorCubes) { replayBody("cube", fuzz::colorCube); }
TEST(FuzzCorpus, JPEG) { replay("jpeg", readJPEGBytes, 4); }
TEST(FuzzCorpus, PNG) { replay("png", readPNGBytes, 4); }
TEST(FuzzCorpus, TIFF) { replay("tiff", readTIFFBytes, 4); }

} // namespace hm::test
