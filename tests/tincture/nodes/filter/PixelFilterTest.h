#pragma once
// A fixture for filters over pixels made in code: an image source from a pixel buffer,
// a graph run returning the result's pixels, and one row of pixels through a filter.

#include "tincture/nodes/filter/PixelBuffer.h"
#include "tincture/nodes/filter/RunGraph.h"

#include "tincture/Image.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/ImageNode.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <utility>
#include <vector>

namespace hm::test {

class PixelFilterTest : public FilterGraphTest {
protected:
    boost::shared_ptr<ImageNode> source(const PixelBuffer& b, const ColorMode& cm)
    {
        ImagePtr image = Image::createAtOrigin(pixels, {b.width, b.height}, cm);
        fillImage(*image, b);
        return boost::make_shared<ImageNode>(image);
    }

    PixelBuffer run(const PixelNodePtr& root) { return pixelsOf(*GraphRun{}(*pool, pixels, root)); }

    // One row of pixels through the filter made by `make`.
    std::vector<std::uint32_t> runRow(const ColorMode& cm, std::vector<std::uint32_t> samples,
                                      const std::function<PixelNodePtr(ConstPixelNodePtr)>& make)
    {
        PixelBuffer in(static_cast<int>(samples.size() / 3), 1);
        in.samples = std::move(samples);
        return run(make(source(in, cm))).samples;
    }

    // One random image as an 8-bit source and as the same levels carried to 16 bits.
    std::pair<boost::shared_ptr<ImageNode>, boost::shared_ptr<ImageNode>> sourcesAtBothDepths(unsigned seed, int width,
                                                                                             int height)
    {
        std::mt19937 rng(seed);
        const PixelBuffer in8 = randomPixels(rng, width, height, ColorModeRGB8());
        PixelBuffer in16 = in8;
        for (std::uint32_t& s : in16.samples)
            s = static_cast<std::uint32_t>(level8To16(static_cast<std::int32_t>(s)));
        return {source(in8, ColorModeRGB8()), source(in16, ColorModeRGB16())};
    }

    // Runs `root` (a filter over an image of several tiles) with 1 and with 8 workers and
    // expects both results to equal `expected`, the whole image filtered at once.
    void expectTiledEqualsReference(const PixelNodePtr& root, const PixelBuffer& expected)
    {
        for (int workers : {1, 8}) {
            const PixelBuffer got = pixelsOf(*runOnWorkers(workers, root));
            ASSERT_EQ(got.width, expected.width);
            ASSERT_EQ(got.height, expected.height);
            for (int y = 0; y < got.height; ++y)
                for (int x = 0; x < got.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(got.at(x, y)[c], expected.at(x, y)[c])
                            << "at (" << x << ", " << y << ") channel " << c << " with " << workers << " workers";
        }
    }

    // The largest difference between an 8-bit result and the 16-bit one reduced to 8 bits.
    static int worstReducedDifference(const PixelBuffer& out8, const PixelBuffer& out16)
    {
        int worst = 0;
        for (std::size_t i = 0; i < out8.samples.size(); ++i) {
            const int reduced = static_cast<int>((out16.samples[i] * 255 + 16384) / 32768);
            worst = std::max(worst, std::abs(reduced - static_cast<int>(out8.samples[i])));
        }
        return worst;
    }
};

} // namespace hm::test
