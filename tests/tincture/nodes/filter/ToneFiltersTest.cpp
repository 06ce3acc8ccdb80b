/*
 * Runs curves, levels, gradient and gradient map through the checks they have in common. The small
 * factories at the top build each filter with uneven settings over a given source, so that the
 * same filter can be tried at both depths and in different runs. The tests compare tiled runs with
 * the whole image, 16-bit results with 8-bit ones, and concurrent runs with runs made alone, and
 * they expect a failure message for a colour mode the filters do not handle.
 */
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/NodeGraph.h"
#include "tincture/PointListVal.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "tincture/nodes/filter/Curves.h"
#include "tincture/nodes/filter/Gradient.h"
#include "tincture/nodes/filter/GradientMap.h"
#include "tincture/nodes/filter/Levels.h"
#include "tincture/nodes/filter/defaultKnob.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/Submission.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace hm {
namespace {

Knob num(const char* name, double v) { return defaultKnob(name, -1e9, 1e9, 0, 0, v); }
Knob points(std::vector<PointListVal::Point> p) { return Knob("curve", "", PointListVal(std::move(p))); }

boost::shared_ptr<Curves> curves(ConstPixelNodePtr src)
{
    // The curves differ on purpose: an S shape, one that lifts black to 20, a straight line and
    // one that falls from 255 to 0. Channels mixed up by the filter would therefore show.
    return boost::make_shared<Curves>(CurvesParams{"curves", points({{0, 0}, {70, 50}, {190, 220}, {255, 255}}),
                                                   points({{0, 20}, {128, 140}, {255, 255}}),
                                                   points({{0, 0}, {255, 255}}), points({{0, 255}, {255, 0}}),
                                                   num("amount", 0.8)},
                                      std::move(src));
}

boost::shared_ptr<Levels> levels(ConstPixelNodePtr src)
{
    // Two entries, with indices 0 and 3, go into one filter, so one channel's settings differ from
    // the rest. They cover midtones above and below 1.
    const LevelsChannelDef master{0, num("inputlight", 230), num("inputdark", 15), num("midtone", 1.4),
                                  num("outputlight", 250), num("outputdark", 5)};
    const LevelsChannelDef blue{3, num("inputlight", 255), num("inputdark", 40), num("midtone", 0.7),
                                num("outputlight", 255), num("outputdark", 0)};
    return boost::make_shared<Levels>(LevelsParams{"levels", {master, blue}, num("amount", 0.9)}, std::move(src));
}

GradientDef warmRamp()
{
    GradientDef def;
    // Each string lists three points with x from 0 to 4096, and some carry a suffix, so that plain
    // points are not the only kind in use.
    const char* channels[] = {"0,20;2048,230;4096,255:80", "0,10;1500,120^30;4096,240:80", "0,90;2048,30;4096,180"};
    for (int k = 0; k < 3; ++k)
        def.setGradient(k, Curve(channels[k], GradientDef::kXScale, GradientDef::kYScale));
    return def;
}

boost::shared_ptr<Gradient> gradient(ConstPixelNodePtr src)
{
    // Fields not set here keep their defaults.
    GradientParams p;
    p.name = "gradient";
    p.gradientDef = warmRamp();
    p.centerx = defaultKnob("centerx", 0, 1, 0, 100, 30);
    p.aspectfit = defaultKnob("aspectfit", 0, 1, 0, 100, 100);
    p.scale = defaultKnob("scale", 0, 3, 0, 300, 70);
    return boost::make_shared<Gradient>(p, std::move(src));
}

boost::shared_ptr<GradientMap> gradientMap(ConstPixelNodePtr src)
{
    // The definition is passed behind a shared pointer to const, so several holders can read the
    // same one; Gradient above takes it by value in its parameters.
    return boost::make_shared<GradientMap>("map", std::move(src), boost::make_shared<const GradientDef>(warmRamp()));
}

class ToneFiltersTest : public test::PixelFilterTest {};

TEST_F(ToneFiltersTest, TiledRunsMatchTheWholeImage)
{
    std::mt19937 rng(23);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const test::PixelBuffer in = test::randomPixels(rng, 523, 300, cm);  // 3 x 2 tiles, the right ones 11 wide
        const auto src = source(in, cm);
        const bool wide = cm == ColorModeRGB16();
        // The helper's pixel type is a template argument and has to match the source's depth,
        // hence the branch. Taking the filter as auto keeps its concrete type for the helper.
        auto check = [&](const auto& filter, const char* name) {
            const std::string what = std::string(name) + (wide ? " RGB16" : " RGB8");
            if (wide)
                expectTiledRunsMatchWholeImage<RGB16>(filter, in, what);
            else
                expectTiledRunsMatchWholeImage<RGB8>(filter, in, what);
        };
        check(curves(src), "curves");
        check(levels(src), "levels");
        check(gradient(src), "gradient");
        check(gradientMap(src), "gradientmap");
    }
}

TEST_F(ToneFiltersTest, SixteenBitResultsReducedTo8BitsStayWithin2Levels)
{
    // Both sources show the same picture, so what is left between the results is rounding, and 2
    // levels of 8 bits are allowed for it.
    const auto [src8, src16] = sourcesAtBothDepths(29, 96, 80);
    EXPECT_LE(worstReducedDifference(run(curves(src8)), run(curves(src16))), 2) << "curves";
    EXPECT_LE(worstReducedDifference(run(levels(src8)), run(levels(src16))), 2) << "levels";
    EXPECT_LE(worstReducedDifference(run(gradient(src8)), run(gradient(src16))), 2) << "gradient";
    EXPECT_LE(worstReducedDifference(run(gradientMap(src8)), run(gradientMap(src16))), 2) << "gradientmap";
}

TEST_F(ToneFiltersTest, OtherColorModesFailThePreflight)
{
    const ColorMode mask{ColorMode::Mask, 2, 2, 0, 0x7FF};
    auto src = boost::make_shared<ImageNode>(Image::createAtOrigin(pixels, {10, 10}, mask));
    // Building the filters over a mask source must succeed; the unsupported mode is reported when
    // the graph is run.
    const std::pair<const char*, PixelNodePtr> cases[] = {
        {"Curves", curves(src)}, {"Levels", levels(src)}, {"Gradient", gradient(src)}, {"GradientMap", gradientMap(src)}};
    for (const auto& [name, node] : cases) {
        const std::string failure = failureOf(node);
        // The message names the filter, so each one has to report the failure itself.
        EXPECT_NE(failure.find(std::string(name) + " preflight can't handle the color mode 5"), std::string::npos)
            << failure;
    }
}

// Preview and thumbnail runs preflight clones of one filter at the same time: the
// clones share the curve knobs' points and the gradient map's definition, and each
// gradient clone evaluates its copy of the definition.  Every run must give the
// result of a run on its own.
TEST_F(ToneFiltersTest, ConcurrentRunsPreflightClonesOfOneFilter)
{
    const auto [src8, src16] = sourcesAtBothDepths(31, 300, 40);
    // Both depths are mixed, and filters of the same depth share one source node, so concurrent
    // runs also meet there.
    const std::vector<PixelNodePtr> roots = {curves(src16), gradient(src16), gradientMap(src16), curves(src8),
                                             gradient(src8), gradientMap(src8), levels(src16)};
    std::vector<test::PixelBuffer> alone;
    // The references are made one after another, before the pool below starts.
    for (const PixelNodePtr& root : roots)
        alone.push_back(run(root));

    const test::StartedPool threads(8);
    for (int round = 0; round < 3; ++round) {
        std::vector<boost::shared_ptr<GraphRunnerTask>> tasks;
        std::vector<boost::shared_ptr<util::fj::Submission>> submissions;
        // Each of the 7 roots goes in twice, giving 14 runs for 8 threads, so two runs of the same
        // filter can overlap. Each run has its own graph and context.
        for (int copy = 0; copy < 2; ++copy)
            for (const PixelNodePtr& root : roots)
                tasks.push_back(boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("g", root),
                                                                    GraphRunnerContextPtr(new GraphRunnerContext(pixels))));
        // Submitted once all the tasks exist, so that building them does not spread out the runs.
        for (const auto& task : tasks)
            submissions.push_back(threads.pool->submit(task));
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            // The result image may be read only after the run has finished.
            submissions[i]->awaitInvoke();
            // The tasks repeat the order of the roots, so the index modulo 7 finds the reference:
            // run 9 is the second copy of root 2, the 16-bit gradient map.
            EXPECT_EQ(test::pixelsOf(*tasks[i]->getResultImage()).samples, alone[i % roots.size()].samples)
                << "round " << round << " run " << i;
        }
    }
}

} // namespace
} // namespace hm
