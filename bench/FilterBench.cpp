// hm-bench filter: one filter over a whole image on the fork-join pool.
//
//   hm-bench filter --list
//   hm-bench filter NAME [knob=value ...] [--size WxH] [--depth 8|16] [--workers N]
//                   [--reps R] [--in FILE --out FILE] [--vs copy]
//
// The graph is the registered filter over a photograph-like picture made in memory
// (6000 x 4000 by default), with a second picture and a mask for the filters that take
// them.  Prints the median of R renders (ms, and ns_per_pixel) and the process's peak
// resident memory.  With --in the image is read from FILE first and --size and --depth
// follow it; with --out the last render is written there, and total_ms is the read,
// the median render and the write together.  `copy` is the memory-bound reference: a
// plain copy of every tile.
//
// --vs copy renders copy on the same pool before each render and prints copy_ms and
// x_copy (ms over copy_ms): the ratio is taken between renders milliseconds apart, not
// minutes, as on a shared machine the speed drifts.

#include "Bench.h"
#include "FilterBench.h"

#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "tincture/nodes/filter/Copy.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/Submission.h"

#include <boost/make_shared.hpp>

#include <cstdio>
#include <stdexcept>

namespace hm::bench {

namespace {

const RegisterFilter copy("copy", [](const FilterInputs& in, FilterKnobs&) -> PixelNodePtr {
    return boost::make_shared<Copy>("copy", in.image);
});

// The options with their values taken out: the filter's name and its knob pairs.
std::vector<std::string> positional(const Args& args)
{
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) == 0)
            ++i;
        else
            rest.push_back(args[i]);
    }
    return rest;
}

ImagePtr render(util::fj::ForkJoinPool& pool, PixelPool& pixels, const PixelNodePtr& root)
{
    GraphRunnerContextPtr ctx(new GraphRunnerContext(pixels));
    auto task = boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("bench", root), ctx);
    pool.submit(task)->awaitInvoke();
    return task->getResultImage();
}

int filterBench(const Args& args)
{
    if (!args.empty() && args[0] == "--list") {
        for (const auto& [name, make] : filters())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    std::vector<std::string> rest = positional(args);
    if (rest.empty() || !filters().count(rest[0]))
        throw std::runtime_error("usage: filter NAME [knob=value ...] [--size WxH] [--depth 8|16] [--workers N] "
                                 "[--reps R] [--in FILE --out FILE] [--vs copy]; filter --list names the filters");
    const std::string name = rest[0];
    FilterKnobs knobs({rest.begin() + 1, rest.end()});
    const int workers = workerCount(option(args, "--workers", "8"));
    const int reps = positiveCount(option(args, "--reps", "3"), "--reps");
    const std::string in = option(args, "--in", "");
    const std::string out = option(args, "--out", "");
    const std::string vs = option(args, "--vs", "");
    if (!vs.empty() && vs != "copy")
        throw std::runtime_error("--vs wants copy");
    const bool pairedWithCopy = vs == "copy";

    auto pixels = makeMallocBufferAllocator();
    double readMs = 0;
    ImagePtr image;
    if (!in.empty()) {
        const auto start = std::chrono::steady_clock::now();
        image = readImage(*pixels, in);
        readMs = msSince(start);
    } else {
        const auto [width, height] = pictureSize(option(args, "--size", "6000x4000"), "--size");
        const std::string depth = option(args, "--depth", "8");
        if (depth != "8" && depth != "16")
            throw std::runtime_error("--depth wants 8 or 16");
        image = syntheticPicture(*pixels, width, height, depth == "16");
    }
    const int width = int(image->bounds().width()), height = int(image->bounds().height());
    const bool deep = image->colorMode() == ColorModeRGB16();
    const auto picture = [&pixels, width, height, deep](unsigned seed) {
        return [&pixels, width, height, deep, seed]() -> ConstPixelNodePtr {
            return boost::make_shared<ImageNode>(syntheticPicture(*pixels, width, height, deep, seed));
        };
    };
    const FilterInputs inputs{boost::make_shared<ImageNode>(image), picture(11), picture(23)};
    const PixelNodePtr root = filters()[name](inputs, knobs);
    knobs.checkAllRead();

    auto pool = boost::make_shared<util::fj::ForkJoinPool>(workers);
    pool->startWorkers();
    // The registered copy filter, over the same input; it reads no knobs.
    FilterKnobs noKnobs({});
    const PixelNodePtr reference = pairedWithCopy ? filters()["copy"](inputs, noKnobs) : PixelNodePtr();
    std::vector<double> times, referenceTimes;
    ImagePtr result;
    // The previous result is dropped before each render, so its memory is not counted twice.
    const auto timed = [&](const PixelNodePtr& graph) {
        result.reset();
        const auto start = std::chrono::steady_clock::now();
        result = render(*pool, *pixels, graph);
        return msSince(start);
    };
    for (int r = 0; r < reps; ++r) {
        if (pairedWithCopy)
            referenceTimes.push_back(timed(reference));
        times.push_back(timed(root));
    }
    pool->terminate();
    const double ms = median(times);
    print("ms", ms, "ms");
    if (pairedWithCopy) {
        print("copy_ms", median(referenceTimes), "ms");
        print("x_copy", ms / median(referenceTimes), "x");
    }
    print("ns_per_pixel", ms * 1e6 / (double(width) * height), "ns");
    if (!out.empty()) {
        const auto start = std::chrono::steady_clock::now();
        FullSizeRender::makeFileWriter(out)->write(result);
        const double writeMs = msSince(start);
        print("read_ms", readMs, "ms");
        print("write_ms", writeMs, "ms");
        print("total_ms", readMs + ms + writeMs, "ms");
    }
    print("peak_rss_mb", peakRssMb(), "MB");
    return 0;
}

const Register registerFilter("filter", filterBench);

} // namespace

} // namespace hm::bench
