/*
 * Runs graphs whose sole node is an ImageNode and checks that the image comes out sharing its
 * sample memory, then checks the node's printed text, its clone and its constructor's errors. The
 * run test needs a pixel pool, a started worker pool and a GraphRun, which hands back the result
 * image and records the progress. The description test works on the node directly and starts no
 * run.
 */
#include "tincture/CountingPixelPool.h"
#include "tincture/nodes/filter/PixelBuffer.h"
#include "tincture/nodes/filter/RunGraph.h"

#include "tincture/Image.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "util/fj/ForkJoinPool.h"
#include "util/log/PointerInserter.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <random>
#include <sstream>
#include <stdexcept>

namespace hm {
namespace {

TEST(ImageNodeTest, AGraphOfOnlyTheSourceServesTheImageAsIs)
{
    test::CountingPixelPool pixels;
    // Stopped before the pixel pool goes: workers may drop a run's last references late.
    struct Workers {
        Workers() { pool->startWorkers(); }
        // Locals are destroyed in reverse order, so declaring workers after pixels makes
        // terminate() run while the pixel pool still exists.
        ~Workers() { pool->terminate(); }
        boost::shared_ptr<util::fj::ForkJoinPool> pool = boost::make_shared<util::fj::ForkJoinPool>(3);
    } workers;
    util::fj::ForkJoinPool* pool = workers.pool.get();
    std::mt19937 rng(5);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const test::PixelBuffer in = test::randomPixels(rng, 530, 270, cm);
        // The size leaves partial tiles at the right and bottom: with 256-pixel tiles, 530 - 512 =
        // 18 columns and 270 - 256 = 14 rows remain.
        ImagePtr image = Image::createAtOrigin(pixels, {530, 270}, cm);
        test::fillImage(*image, in);
        auto node = boost::make_shared<ImageNode>(image);
        test::GraphRun run;
        const ImagePtr result = run(*pool, pixels, node);
        EXPECT_EQ(test::pixelsOf(*result).samples, in.samples);
        EXPECT_EQ(result->samples(), image->samples());  // served in place, not copied
        EXPECT_EQ(run.progress.first, 6);                 // 3 x 2 tiles, all counted done
        EXPECT_EQ(run.progress.second, 6);
        EXPECT_EQ(image->progress().tilesDone, 0);        // the run counted on its own view
    }
}

TEST(ImageNodeTest, DescriptionCloneAndRefusedImages)
{
    test::CountingPixelPool pixels;
    ImagePtr image = Image::createAtOrigin(pixels, {4, 4}, ColorModeRGB8());
    auto node = boost::make_shared<ImageNode>(image);
    std::ostringstream text, dot;
    node->print(text);
    node->printDotEdges(dot);
    std::ostringstream expected;
    expected << "ImageNode @" << logging::formatPointer(node.get()) << " (\"" << logging::formatPointer(image.get())
             << "\")";
    EXPECT_EQ(text.str(), expected.str());
    EXPECT_EQ(dot.str(), "");
    EXPECT_EQ(node->id(), "ImageNode");
    EXPECT_EQ(node->typeName(), "ImageNode");

    auto copy = boost::dynamic_pointer_cast<ImageNode>(node->clone());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), node.get());
    // The clone is a separate node but holds the same Image pointer, so cloning a graph does not
    // duplicate its pixels.
    EXPECT_EQ(copy->image, image);

    EXPECT_THROW(ImageNode(nullptr), std::invalid_argument);
    EXPECT_THROW(ImageNode(makeImage({{0, 0, 4, 4}, ColorModeRGB8(), 0}, {1, 1})), std::invalid_argument);
}

} // namespace
} // namespace hm
