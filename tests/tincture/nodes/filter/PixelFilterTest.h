#pragma once
// A fixture for filters over pixels made in code: an image source from a pixel buffer,
// a graph run returning the result's pixels, one row of pixels through a filter, the
// preflighted run context of a graph, and the check that tiled runs with 1 and 8
// workers equal the filter's row kernel over the whole image.

#include "tincture/nodes/filter/PixelBuffer.h"
#include "tincture/nodes/filter/RunGraph.h"

#include "tincture/BackedTile.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/ImageNode.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <random>
#include <string>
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

    // A run context of its own in which the graph of `root` is numbered and preflighted
    // (the filters' contexts can then be read back).
    GraphRunnerContextPtr preflighted(const PixelNodePtr& root)
    {
        NodeGraph graph("preflighted", root);
        GraphRunnerContextPtr ctx(new GraphRunnerContext(pixels));
        ctx->enumerateNodes(graph);
        ctx->preflight(graph);
        return ctx;
    }

    // The whole image through a row-kernel filter in one pass, without tiles: preflight
    // in a run context of its own, then the filter's row kernel over every image row.
    // The filter's source must be an image at the origin holding `in`.
    template <class Px, class X>
    PixelBuffer wholeImageRows(const boost::shared_ptr<X>& filter, const PixelBuffer& in)
    {
        using Sample = typename Px::Sample;
        const GraphRunnerContextPtr ctx = preflighted(filter);
        const auto state = filter->template rowState<Px>(*ctx);
        const std::vector<Sample> src(in.samples.begin(), in.samples.end());
        std::vector<Sample> dst(src.size());
        const std::size_t stride = std::size_t(in.width) * 3;
        for (int y = 0; y < in.height; ++y)
            filter->template runRow<Px>(state, {dst.data() + y * stride, {src.data() + y * stride}, in.width, 0, y});
        PixelBuffer out(in.width, in.height);
        std::copy(dst.begin(), dst.end(), out.samples.begin());
        return out;
    }

    // Runs the filter over `in` (take an image of several tiles with partial edge tiles)
    // with 1 and with 8 workers; both must equal wholeImageRows pixel for pixel.
    template <class Px, class X>
    void expectTiledRunsMatchWholeImage(const boost::shared_ptr<X>& filter, const PixelBuffer& in,
                                        const std::string& what)
    {
        expectEveryWorkerCountGives(filter, wholeImageRows<Px>(filter, in), what);
    }

    // A neighbourhood kernel's result over the whole image at once, as one tile: the
    // reference that tiled runs must equal.
    PixelBuffer wholeImage(const PixelBuffer& in, const ColorMode& cm,
                           const std::function<void(const Image& src, const Tile& dst)>& kernel)
    {
        ImagePtr image = Image::createAtOrigin(pixels, {in.width, in.height}, cm);
        fillImage(*image, in);
        ImagePtr out = Image::createAtOrigin(pixels, {in.width, in.height}, cm);
        BackedTile tile(pixels, TileId(1, 0), image->bounds(), cm);
        kernel(*image, tile);
        out->copyFrom(tile);
        return pixelsOf(*out);
    }

    // Runs a fresh graph from `make` on pools of 1 and of 8 workers (tiles finish in other
    // orders); each result must equal `expected` pixel for pixel (a tiled run against a
    // whole-image reference; the first difference is reported).
    void expectEveryWorkerCountGives(const std::function<PixelNodePtr()>& make, const PixelBuffer& expected,
                                     const std::string& what, GraphRun run = {})
    {
        for (const int workers : {1, 8}) {
            const PixelBuffer got = pixelsOf(*runOnWorkers(workers, make(), run));
            ASSERT_EQ(got.width, expected.width) << what;
            ASSERT_EQ(got.height, expected.height) << what;
            const auto diff = std::mismatch(got.samples.begin(), got.samples.end(), expected.samples.begin());
            if (diff.first != got.samples.end()) {
                const auto i = static_cast<int>((diff.first - got.samples.begin()) / 3);
                ADD_FAILURE() << what << ", " << workers << " workers: first difference at (" << i % got.width
                              << ", " << i / got.width << "): " << *diff.first << " instead of " << *diff.second;
            }
        }
    }
    void expectEveryWorkerCountGives(const PixelNodePtr& root, const PixelBuffer& expected, const std::string& what)
    {
        expectEveryWorkerCountGives([&] { return root; }, expected, what);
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
