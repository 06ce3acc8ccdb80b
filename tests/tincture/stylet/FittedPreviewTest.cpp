// Every look of the stylet library over a real photograph of 17.9 megapixels: the preview
// that the editor shows (the photograph fitted to a pane, then the look) matches the file
// that Finish writes (the look at full size) scaled down to the pane.  Both are softened
// by a Gaussian of 1.5 pixels first, so that detail finer than the pane cannot count; a
// look passes when its mean difference stays within the larger of 0.9 levels and 15 % of
// what the look changes (grain, random in every render, is compared by its strength and
// the mean level instead).  Both pictures go through the engine's own scaler, so the
// scalers add no difference of their own.  Each look's figures are printed.

#include "tincture/Engine.h"
#include "tincture/FullSizeRender.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/NodeGraph.h"
#include "tincture/NumberVal.h"
#include "tincture/OrvaneEngineFactory.h"
#include "tincture/RecipePackage.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/PixelBuffer.h"
#include "tincture/nodes/filter/Scale.h"
#include "util/fj/Submission.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace hm {
namespace {

// Installed by scripts/install-deps.sh (Debian's mate-backgrounds, GPL-2+).
const std::string kPhotograph = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// The widths of two panes the editor fits the photograph to, a large and a small one.
constexpr int kPaneWidths[] = {1280, 800};

ImagePtr runJob(Engine& engine, const GraphRunnerTaskPtr& task)
{
    const auto submission = engine.submit(task);
    if (!submission)
        throw std::runtime_error("the engine refused the job");
    submission->awaitInvoke();
    return task->getResultImage();
}

// The image scaled by the engine's Scale node, as the editor scales its input.
ImagePtr scaled(Engine& engine, const ImagePtr& image, int width, int height)
{
    const auto scale =
        boost::make_shared<Scale>(ScaleParams{"SC", width, height}, boost::make_shared<ImageNode>(image));
    return runJob(engine, boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("Scaled Image", scale),
                                                              engine.newGraphRunnerContext()));
}

// The samples as floats, softened by a Gaussian of sigma 1.5 (edge pixels repeated).
std::vector<float> softened(const test::PixelBuffer& b)
{
    constexpr int kReach = 5;
    float weights[2 * kReach + 1];
    float total = 0;
    for (int i = -kReach; i <= kReach; ++i)
        total += weights[i + kReach] = std::exp(-float(i * i) / (2 * 1.5f * 1.5f));
    for (float& w : weights)
        w /= total;
    const std::size_t row = std::size_t(b.width) * 3;
    std::vector<float> across(b.samples.size()), out(b.samples.size(), 0.0f);
    std::vector<float> padded(row + 6 * kReach);
    for (int y = 0; y < b.height; ++y) {
        const std::uint32_t* in = &b.samples[y * row];
        for (std::size_t j = 0; j < padded.size(); ++j) {
            const std::ptrdiff_t x = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(j / 3) - kReach, 0, b.width - 1);
            padded[j] = float(in[x * 3 + j % 3]);
        }
        float* dst = &across[y * row];
        for (int i = 0; i <= 2 * kReach; ++i)
            for (std::size_t j = 0; j < row; ++j)
                dst[j] += weights[i] * padded[j + 3 * i];
    }
    for (int y = 0; y < b.height; ++y) {
        float* dst = &out[y * row];
        for (int i = -kReach; i <= kReach; ++i) {
            const float* src = &across[std::clamp(y + i, 0, b.height - 1) * row];
            for (std::size_t j = 0; j < row; ++j)
                dst[j] += weights[i + kReach] * src[j];
        }
    }
    return out;
}

// The grain's strength: the root mean square of the picture less its softened self.
double grainOf(const test::PixelBuffer& b, const std::vector<float>& soft)
{
    double sum = 0;
    for (std::size_t i = 0; i < soft.size(); ++i)
        sum += (double(b.samples[i]) - soft[i]) * (double(b.samples[i]) - soft[i]);
    return std::sqrt(sum / double(soft.size()));
}

double meanOf(const std::vector<float>& a)
{
    double sum = 0;
    for (const float v : a)
        sum += v;
    return sum / double(a.size());
}

double meanDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(double(a[i]) - double(b[i]));
    return sum / double(a.size());
}

// Looks with random grain: no two renders draw the same grains, so these are compared by
// what the eye takes from grain, its strength and the picture's mean level.
const std::set<std::string> kGrainy = {"grain", "warm-film"};

// An engine with a worker per processor, stopped on every path.
struct EngineOnAllCores {
    EngineOnAllCores() : engine(boost::make_shared<Engine>(boost::make_shared<MallocBufferAllocator>(), -1)) {}
    ~EngineOnAllCores() { engine->shutdownNow(); }
    EnginePtr engine;
};

struct Look {
    std::string id;
    RecipePackagePtr recipe;
};

TEST(FittedPreviewTest, EveryLooksPreviewMatchesItsFullRenderScaledDown)
{
    ASSERT_TRUE(std::filesystem::exists(kPhotograph))
        << kPhotograph << " is missing: scripts/install-deps.sh installs it (mate-backgrounds)";
    const EngineOnAllCores library;
    Engine* engine = library.engine.get();
    for (const FailedStyletFile& f : OrvaneEngineFactory::loadAllStylets(*engine, HM_STYLETS_DIR,
                                                                        OrvaneEngineFactory::Folder::Shared))
        ADD_FAILURE() << f.path << ": " << f.message;

    // Every look at its defaults; basics, neutral there, with its knobs at 60.
    std::vector<Look> looks;
    for (const BlueprintEntry& e : *engine->availableBlueprints()) {
        const BlueprintPtr bp = engine->getBlueprint(e.id);
        KnobGroupVector groups = bp->knobGroups();
        if (e.id == "basics")
            for (const Knob& k : groups[0].knobs)
                boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(k))->value = 60;
        looks.push_back({e.id, RecipePackage::ofStylet(bp, groups)});
    }
    ASSERT_GE(looks.size(), 25u);

    const ImagePtr input = FullSizeRender::imageFromFile(*engine, kPhotograph);
    const Rect full = input->bounds();
    const Point fullSize{std::int32_t(full.width()), std::int32_t(full.height())};

    struct Pane {
        int width, height;
        ImagePtr picture;           // the input fitted to the pane
        std::vector<float> before;  // softened
    };
    std::vector<Pane> panes;
    for (const int width : kPaneWidths) {
        const int height = int(std::lround(double(width) * double(full.height()) / double(full.width())));
        const ImagePtr picture = scaled(*engine, input, width, height);
        panes.push_back({width, height, picture, softened(test::pixelsOf(*picture))});
    }

    for (const Look& look : looks) {
        const ImagePtr file = FullSizeRender::render(*engine, *look.recipe, input);
        for (const Pane& pane : panes) {
            const ImagePtr preview =
                runJob(*engine, FullSizeRender::renderTask(*engine, *look.recipe, pane.picture, fullSize));
            const test::PixelBuffer shownPixels = test::pixelsOf(*preview);
            const test::PixelBuffer writtenPixels = test::pixelsOf(*scaled(*engine, file, pane.width, pane.height));
            const std::vector<float> shown = softened(shownPixels);
            const std::vector<float> written = softened(writtenPixels);
            const double change = meanDifference(written, pane.before);
            const double allowance = std::max(0.9, 0.15 * change);
            const std::string where = look.id + " at " + std::to_string(pane.width) + "x" + std::to_string(pane.height);
            if (kGrainy.count(look.id)) {
                const double grain = grainOf(shownPixels, shown), fileGrain = grainOf(writtenPixels, written);
                const double level = std::abs(meanOf(shown) - meanOf(written));
                std::printf("%-18s %4dx%-4d mean level %6.2f allowance %5.2f, grain %5.2f against %5.2f\n",
                            look.id.c_str(), pane.width, pane.height, level, allowance, grain, fileGrain);
                EXPECT_LE(level, allowance) << where;
                // Grain this strong clips at full size, which takes up to a quarter of it
                // (of the unclipped grain that the preview shows).
                EXPECT_NEAR(grain, fileGrain, 0.25 * grain) << where;
                continue;
            }
            const double difference = meanDifference(shown, written);
            std::printf("%-18s %4dx%-4d difference %6.2f allowance %5.2f (change %6.2f)\n", look.id.c_str(),
                        pane.width, pane.height, difference, allowance, change);
            EXPECT_LE(difference, allowance) << where;
        }
    }
}

} // namespace
} // namespace hm
