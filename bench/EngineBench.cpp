// hm-bench engine: whole graph runs on the fork-join pool over a 6000 x 4000 photo.
//
//   hm-bench engine [--workers N] [--reps R] [--chain K] [--width W] [--height H]
//                   [--only copy|scale]
//
// Graphs, each in RGB8 and RGB16:
//  - copy_chain: the image source and K copies (a graph whose kernels do nearly
//    nothing, so the engine's own cost shows).  Besides the wall time it times the same
//    tile copies done one after another on one thread (kernel_ms) and prints
//    scheduler_share = 1 - kernel_ms / (wall_ms * workers): the part of the workers'
//    time not spent in the kernels (with one worker: the scheduler's own share).
//  - scale_preview: the image source scaled to 1200 x 800, as the editor's preview.
//    peak_memory_ratio is the pixel pool's peak during the run over the input
//    image's own bytes (the input counts, so 1.0 means nothing else was held);
//    kernel_ms is its output tiles scaled one after another on one thread.
// Each figure is the best of R runs.  tiles_per_s counts every tile of the run.

#include "Bench.h"

#include "tincture/BackedTile.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/NodeGraph.h"
#include "tincture/PixelPool.h"
#include "tincture/RefTile.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "tincture/nodes/filter/Copy.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/Scale.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/Submission.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>

namespace {

using namespace hm;
using Clock = std::chrono::steady_clock;
using hm::bench::msSince;

// The heap pool with a high-water mark of the bytes it holds.
class PeakPixelPool : public PixelPool {
public:
    void* allocate(std::size_t size, std::uintptr_t hint) override
    {
        void* p = heap_.allocate(size, hint);
        const std::uint64_t now = heap_.totalBytes();
        std::uint64_t peak = peak_.load(std::memory_order_relaxed);
        while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
        return p;
    }
    void deallocate(void* p, std::size_t size) override { heap_.deallocate(p, size); }
    std::uint64_t totalBytes() const override { return heap_.totalBytes(); }

    void resetPeak() { peak_.store(heap_.totalBytes(), std::memory_order_relaxed); }
    std::uint64_t peak() const { return peak_.load(std::memory_order_relaxed); }

private:
    MallocBufferAllocator heap_;
    std::atomic<std::uint64_t> peak_{0};
};

struct RunFigures {
    double wallMs = 1e300;
    int tiles = 0;
    double peakRatio = 0;
};

ImagePtr photo(PixelPool& pixels, int w, int h, const ColorMode& cm)
{
    ImagePtr image = Image::createAtOrigin(pixels, {w, h}, cm);
    std::mt19937 rng(17);
    const std::size_t rowBytes = std::size_t(w) * cm.bytesPerPixel;
    std::vector<std::uint8_t> row(rowBytes);
    for (int y = 0; y < h; ++y) {
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<std::uint8_t>(rng());
        if (cm == ColorModeRGB16())
            for (std::size_t i = 1; i < rowBytes; i += 2)
                row[i] &= 0x3F;  // keep 16-bit samples inside 0 .. 32768
        std::memcpy(image->pixelAt(0, y), row.data(), rowBytes);
    }
    return image;
}

RunFigures runGraph(util::fj::ForkJoinPool& pool, PeakPixelPool& pixels, const PixelNodePtr& root, int reps,
                    std::uint64_t inputBytes)
{
    RunFigures best;
    for (int r = 0; r < reps; ++r) {
        pixels.resetPeak();
        const auto start = Clock::now();
        GraphRunnerContextPtr ctx(new GraphRunnerContext(pixels));
        auto task = boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("bench", root), ctx);
        pool.submit(task)->awaitInvoke();
        ImagePtr result = task->getResultImage();
        const double ms = msSince(start);
        best.wallMs = std::min(best.wallMs, ms);
        best.tiles = task->progress().first;
        best.peakRatio = double(pixels.peak()) / double(inputBytes);
    }
    return best;
}

// The copy chain's kernels alone, one tile after another: every tile of every copy is
// allocated and copied as the run does, the last copy writing into a result image.
double copyKernelsMs(PixelPool& pixels, const Image& input, int chain, int reps)
{
    double best = 1e300;
    const ColorMode cm = input.colorMode();
    for (int r = 0; r < reps; ++r) {
        const auto start = Clock::now();
        ImagePtr result = makeBackedImage(pixels, input.bounds(), cm, {1, 1});
        for (int i = 0; i < input.tileCount(); ++i) {
            TilePtr previous = input.imageTileFor(pixels, TileId(1, i));
            for (int k = 0; k < chain; ++k) {
                TilePtr next = k + 1 == chain ? result->imageTileFor(pixels, TileId(2 + k, i))
                                              : TilePtr(new BackedTile(pixels, TileId(2 + k, i), previous->bounds, cm));
                if (cm == ColorModeRGB8())
                    next->copyRGB8From(*previous);
                else
                    next->copyRGB16From(*previous);
                previous = next;
            }
        }
        best = std::min(best, msSince(start));
    }
    return best;
}

// The scale graph's kernels alone, one output tile after another.
double scaleKernelsMs(PixelPool& pixels, const Image& input, int w, int h, int reps)
{
    double best = 1e300;
    const ColorMode cm = input.colorMode();
    for (int r = 0; r < reps; ++r) {
        const auto start = Clock::now();
        ImagePtr result = makeBackedImage(pixels, {0, 0, w, h}, cm, {1, 1});
        const ScaleContext c(result->bounds(), input.bounds());
        for (int i = 0; i < result->tileCount(); ++i) {
            TilePtr tile = result->imageTileFor(pixels, TileId(2, i));
            if (cm == ColorModeRGB8())
                Scale::run<RGB8>(c, input, *tile);
            else
                Scale::run<RGB16>(c, input, *tile);
        }
        best = std::min(best, msSince(start));
    }
    return best;
}

int engineBench(const hm::bench::Args& args)
{
    const int workers = hm::bench::workerCount(hm::bench::option(args, "--workers", "8"));
    const int reps = hm::bench::positiveCount(hm::bench::option(args, "--reps", "3"), "--reps");
    const int chain = hm::bench::positiveCount(hm::bench::option(args, "--chain", "6"), "--chain");
    const int width = hm::bench::positiveCount(hm::bench::option(args, "--width", "6000"), "--width");
    const int height = hm::bench::positiveCount(hm::bench::option(args, "--height", "4000"), "--height");
    const std::string only = hm::bench::option(args, "--only", "");  // "copy" or "scale"

    auto pool = boost::make_shared<util::fj::ForkJoinPool>(workers);
    pool->startWorkers();
    PeakPixelPool pixels;
    hm::bench::print("workers", workers, "");

    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const std::string mode = cm == ColorModeRGB8() ? "rgb8" : "rgb16";
        const std::uint64_t before = pixels.totalBytes();
        ImagePtr input = photo(pixels, width, height, cm);
        const std::uint64_t inputBytes = pixels.totalBytes() - before;
        auto source = boost::make_shared<ImageNode>(input);

        if (only != "scale") {
        PixelNodePtr node = source;
        for (int k = 0; k < chain; ++k)
            node = boost::make_shared<Copy>("copy" + std::to_string(k), node);
        const RunFigures copies = runGraph(*pool, pixels, node, reps, inputBytes);
        const double kernelMs = copyKernelsMs(pixels, *input, chain, reps);
        const std::string c = "copy_chain_" + mode;
        hm::bench::print(c + "_wall_ms", copies.wallMs, "ms");
        hm::bench::print(c + "_tiles_per_s", copies.tiles / (copies.wallMs / 1000.0), "tiles/s");
        hm::bench::print(c + "_kernel_ms", kernelMs, "ms");
        hm::bench::print(c + "_scheduler_share", std::max(0.0, 1.0 - kernelMs / (copies.wallMs * workers)), "");
        }
        if (only == "copy")
            continue;

        auto scale = boost::make_shared<Scale>(ScaleParams{"SC", 1200, 800}, source);
        const RunFigures scaled = runGraph(*pool, pixels, scale, reps, inputBytes);
        const std::string s = "scale_preview_" + mode;
        hm::bench::print(s + "_wall_ms", scaled.wallMs, "ms");
        hm::bench::print(s + "_tiles_per_s", scaled.tiles / (scaled.wallMs / 1000.0), "tiles/s");
        hm::bench::print(s + "_kernel_ms", scaleKernelsMs(pixels, *input, 1200, 800, reps), "ms");
        hm::bench::print(s + "_peak_memory_ratio", scaled.peakRatio, "x input");
    }
    pool->terminate();
    return 0;
}

const hm::bench::Register registerEngine("engine", engineBench);

} // namespace
