// The preview pane's conversion through the monitor transform, as the after pane does
// it (copyImageToLabel until the picture is on the label), and the histogram's count
// (recalculate until the bins are back), both on the fork-join pool, offscreen;
// medians of R rounds.
//
//   hm-bench display [--size WxH] [--depth 8|16] [--workers N] [--reps R]
#include "Bench.h"
#include "OffscreenApp.h"

#include "orvane/gui/qt/HMHistogram.h"
#include "orvane/gui/qt/HMModuleHistogram.h"
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/MonitorTransform.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "util/fj/ForkJoinPool.h"
#include "util/log/Log.h"

#include <QEventLoop>

#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace hm::bench {
namespace {

// Milliseconds from start() until `signal` of `sender` arrives on the GUI thread.
template <class Sender, class Signal, class Start>
double timeUntil(Sender* sender, Signal signal, Start start)
{
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    const auto begin = std::chrono::steady_clock::now();
    start();
    loop.exec();
    return msSince(begin);
}

int displayBench(const Args& args)
{
    const auto [width, height] = pictureSize(option(args, "--size", "1600x1000"), "--size");
    const std::string depth = option(args, "--depth", "8");
    if (depth != "8" && depth != "16")
        throw std::runtime_error("--depth wants 8 or 16");
    const int workers = workerCount(option(args, "--workers", "8"));
    const int reps = positiveCount(option(args, "--reps", "9"), "--reps");

    OffscreenApp app;

    auto pixels = makeMallocBufferAllocator();
    auto pool = boost::make_shared<util::fj::ForkJoinPool>(workers);
    pool->startWorkers();
    const bool deep = depth == "16";
    const ImagePtr image = syntheticPicture(*pixels, width, height, deep);
    cmsHTRANSFORM transform = getTransform({}, deep ? 16 : 8);
    std::vector<double> convert, histogram;
    {
        ImageDisplay display(transform, *pixels, pool.get());
        HMModuleHistogram panel(nullptr, pool.get());
        panel.setImage(image);
        for (int r = 0; r < reps; ++r) {
            convert.push_back(timeUntil(&display, &ImageDisplay::pictureSet,
                                        [&] { display.copyImageToLabel(image, false); }));
            histogram.push_back(timeUntil(panel.histogram, &HMHistogram::binsChanged, [&] { panel.recalculate(); }));
        }
    }
    if (transform)
        cmsDeleteTransform(transform);
    pool->terminate();
    // The first picture of a size takes fresh memory; later ones reuse the last one.
    print("convert_first_ms", convert.front(), "ms");
    print("convert_ms", median(convert), "ms");
    print("histogram_ms", median(histogram), "ms");
    return 0;
}

const Register reg("display", displayBench);

} // namespace
} // namespace hm::bench
