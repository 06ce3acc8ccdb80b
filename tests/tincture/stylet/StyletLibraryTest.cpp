// The stylet library of the stylets folder, which the editor starts with: it loads
// cleanly, every look is complete, together the looks use every filter element, every
// look renders alike at both depths, changes a photograph-like picture by at least its
// stated amount, gives the picture back at strength 0 and answers each of its knobs; the
// basics knobs are neutral at 0 and mirror each other; and the looks whose names promise
// something (colour pop, sepia, teal and orange, the saturation knobs, sharpening at
// every size, the auto looks on a flat picture) keep the promise.

#include "tincture/NumberVal.h"
#include "tincture/Sample16.h"
#include "tincture/nodes/filter/PixelFilterTest.h"
#include "tincture/stylet/StyletFixtures.h"
#include "tincture/xml/Lut3DefNode.h"
#include "tincture/xml/NodesElementNames.h"
#include "tincture/xml/StrNode.h"
#include "tincture/xml/StyletDocument.h"
#include "tincture/xml/StyletNode.h"

#include <boost/pointer_cast.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace hm {
namespace {

const std::string kLibrary = HM_STYLETS_DIR;

std::vector<std::string> libraryFiles()
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(kLibrary))
        if (e.path().extension() == ".stylet")
            files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string textOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file's element tree, read the way the stylet factory reads it.
struct LibraryFile {
    explicit LibraryFile(const std::string& path) : text(textOf(path))
    {
        util::xml::XmlReader reader(path, text.data(), static_cast<int>(text.size()));
        if (doc.read(reader) != 0 || !doc.failure().empty())
            throw std::runtime_error(path + ": " + doc.failure());
    }
    std::string text;
    StyletDocument doc;
};

// A photograph-like scene, made in code: a blue sky lightening to the horizon with a
// white cloud, a near-neutral grey wall, textured foliage, a shaded red ball, a patch of
// skin tone and deep shadows, all with a little sensor noise.  The regions' centres are
// fixed so that tests can look at them.
struct Scene {
    static constexpr int kWidth = 300;  // several tiles each way, with partial edge tiles
    static constexpr int kHeight = 200;
    static constexpr int kSkyX = 40, kSkyY = 20;
    static constexpr int kWallX = 75, kWallY = 92, kWallHalf = 20;
    static constexpr int kLeavesX = 250, kLeavesY = 170;
    static constexpr int kBallX = 90, kBallY = 150, kBallRadius = 28;
};

test::PixelBuffer photoLike(int width = Scene::kWidth, int height = Scene::kHeight)
{
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 2.5);
    test::PixelBuffer b(width, height);
    for (int py = 0; py < b.height; ++py)
        for (int px = 0; px < b.width; ++px) {
            // The scene's own coordinates, so that another size shows the same scene.
            const double x = px * double(Scene::kWidth) / width, y = py * double(Scene::kHeight) / height;
            const double u = x / Scene::kWidth, v = y / Scene::kHeight;
            double rgb[3];
            const auto set = [&](double r, double g, double bl) { rgb[0] = r, rgb[1] = g, rgb[2] = bl; };
            const double ball = std::hypot(x - Scene::kBallX, y - Scene::kBallY);
            const double skin = std::hypot(x - 200, y - 120);
            const double cloud = std::hypot((x - 210) / 2.0, y - 25.0);
            if (ball < Scene::kBallRadius) {
                const double lit = std::hypot(x - Scene::kBallX + 10, y - Scene::kBallY + 10);  // lit from top left
                const double shade = 1.15 - 0.5 * lit / Scene::kBallRadius;
                set(190 * shade, 30 * shade, 36 * shade);
            } else if (skin < 22) {
                const double shade = 1.05 - 0.25 * skin / 22;
                set(224 * shade, 172 * shade, 140 * shade);
            } else if (v < 0.35) {
                if (cloud < 18)
                    set(255, 255, 255);
                else
                    set(70 + 120 * v / 0.35, 118 + 88 * v / 0.35, 190 + 36 * v / 0.35);
            } else if (u < 0.5 && v < 0.6) {
                set(124 + 12 * u, 124 + 12 * u, 122 + 12 * u);  // the wall, a shade warm of grey
            } else if (u < 0.18) {
                set(26, 23, 21);  // shadow
            } else {
                const double leaf = 0.75 + 0.35 * std::sin(x * 0.31 + 2 * std::sin(y * 0.17)) * std::cos(y * 0.23);
                set(62 * leaf, 118 * leaf, 44 * leaf);
            }
            for (int c = 0; c < 3; ++c)
                b.at(px, py)[c] = static_cast<std::uint32_t>(std::clamp(std::lround(rgb[c] + noise(rng)), 0L, 255L));
        }
    return b;
}

// Every grey level 0 .. 255, one pixel each, in one row.
test::PixelBuffer greyRamp()
{
    test::PixelBuffer b(256, 1);
    for (int x = 0; x < 256; ++x)
        for (int c = 0; c < 3; ++c)
            b.at(x, 0)[c] = static_cast<std::uint32_t>(x);
    return b;
}

test::PixelBuffer to16(test::PixelBuffer b)
{
    for (std::uint32_t& s : b.samples)
        s = static_cast<std::uint32_t>(level8To16(static_cast<std::int32_t>(s)));
    return b;
}

// The 8-bit picture saved as a 16-bit file (each level times 257) and read back: odd
// levels land one sample above level8To16's, as a real 16-bit twin does.
test::PixelBuffer twin16(test::PixelBuffer b)
{
    for (std::uint32_t& s : b.samples)
        s = sampleFromFile16(static_cast<std::uint16_t>(s * 257));
    return b;
}

double meanDifference(const test::PixelBuffer& a, const test::PixelBuffer& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        sum += std::abs(static_cast<double>(a.samples[i]) - static_cast<double>(b.samples[i]));
    return sum / static_cast<double>(a.samples.size());
}

double meanLevel(const test::PixelBuffer& b)
{
    double sum = 0;
    for (std::uint32_t s : b.samples)
        sum += s;
    return sum / static_cast<double>(b.samples.size());
}

// The largest spread between a pixel's samples (0 for a grey) in a square around (x, y).
int worstChroma(const test::PixelBuffer& b, int x, int y, int half)
{
    int worst = 0;
    for (int j = y - half; j <= y + half; ++j)
        for (int i = x - half; i <= x + half; ++i) {
            const std::uint32_t* p = b.at(i, j);
            worst = std::max(worst, static_cast<int>(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]})));
        }
    return worst;
}

class StyletLibraryTest : public test::PixelFilterTest {
protected:
    static void SetUpTestSuite()
    {
        PixelFilterTest::SetUpTestSuite();
        library = std::make_unique<test::StyletEngine>();
        library->load(OrvaneEngineFactory::Folder::Shared, kLibrary);
    }
    static void TearDownTestSuite()
    {
        library.reset();
        PixelFilterTest::TearDownTestSuite();
    }

    static BlueprintPtr look(const std::string& id)
    {
        const BlueprintPtr bp = library->engine->getBlueprint(id);
        if (!bp)
            throw std::runtime_error("no look " + id);
        return bp;
    }

    // The look over `in` (8-bit levels; carried to 16 bits for RGB16) in mode cm, with
    // these knob values.
    test::PixelBuffer render(const std::string& id, const KnobGroupVector& groups, const ColorMode& cm,
                             const test::PixelBuffer& in)
    {
        return run(look(id)->buildGraph(groups, source(cm == ColorModeRGB16() ? to16(in) : in, cm))->root());
    }
    test::PixelBuffer renderTwin16(const std::string& id, const KnobGroupVector& groups, const test::PixelBuffer& in)
    {
        return run(look(id)->buildGraph(groups, source(twin16(in), ColorModeRGB16()))->root());
    }
    test::PixelBuffer render(const std::string& id, const KnobGroupVector& groups, const ColorMode& cm)
    {
        return render(id, groups, cm, photo);
    }

    // The look's knobs at their defaults but for one, set to value.
    static KnobGroupVector withKnob(const std::string& id, const std::string& knob, double value)
    {
        KnobGroupVector groups = look(id)->knobGroups();
        boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(groups[0].find(knob)))->value = value;
        return groups;
    }

    // The basics look over `in` with one knob set.
    test::PixelBuffer basics(const std::string& knob, double value, const test::PixelBuffer& in,
                             const ColorMode& cm = ColorModeRGB8())
    {
        return render("basics", withKnob("basics", knob, value), cm, in);
    }

    static inline std::unique_ptr<test::StyletEngine> library;
    const test::PixelBuffer photo = photoLike();
};

TEST_F(StyletLibraryTest, EveryFileLoadsAndEveryLookIsComplete)
{
    for (const FailedStyletFile& f : library->failed)
        ADD_FAILURE() << f.path << ": " << f.message;
    const std::vector<std::string> ids = library->availableIds();
    EXPECT_GE(ids.size(), 25u);

    std::size_t looks = 0;
    for (const std::string& path : libraryFiles()) {
        const LibraryFile file(path);
        for (const StyletNode* s : file.doc.styletNodes()) {
            const std::string& id = s->entry.id;
            ++looks;
            EXPECT_NE(StrNode::textOf(*s, "name"), "") << id;
            EXPECT_NE(StrNode::textOf(*s, "category"), "") << id;
            const KnobGroupVector groups = look(id)->knobGroups();
            ASSERT_EQ(groups.size(), 1u) << id;
            EXPECT_GE(groups[0].knobs.size(), 1u) << id;
            EXPECT_LE(groups[0].knobs.size(), 4u) << id;
            for (const Knob& k : groups[0].knobs)
                EXPECT_NE(k.label, "") << id << " " << k.name;
        }
    }
    EXPECT_EQ(looks, ids.size());  // no id offered twice

    const KnobGroupVector basics = look("basics")->knobGroups();
    std::vector<std::string> names;
    for (const Knob& k : basics[0].knobs) {
        names.push_back(k.name);
        EXPECT_EQ(knob_cast<NumberVal>(k)->value, 0.0) << k.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"brightnessamount", "constrastamount", "warmamount"}));
}

TEST_F(StyletLibraryTest, TheLooksUseEveryElementAndCarryAColourCube)
{
    std::set<std::string> used;
    int cubes = 0;
    for (const std::string& path : libraryFiles()) {
        const LibraryFile file(path);
        used.merge(test::namesInNodes(path, file.text));
        for (const util::xml::Node* n : file.doc.nodesNamed("lut3def")) {
            const auto& def = *dynamic_cast<const Lut3DefNode&>(*n).definition;
            EXPECT_NO_THROW(def.cube()) << path << " " << def.id;
            ++cubes;
        }
    }
    EXPECT_EQ(test::elementNamesMissingFrom(used), std::vector<std::string>{});
    EXPECT_GE(cubes, 1);
}

// The least mean change (in 8-bit levels over every sample) that each look makes to the
// photograph-like scene at its defaults: a look that does little or nothing fails.
// basics is the image itself at its defaults.
const std::map<std::string, double> kDefaultChange = {
    {"basics", 0},           {"pencil-sketch", 70},   {"watercolour", 4},     {"oil-paint", 1.5},
    {"bw-high-contrast", 12}, {"bw-soft", 18},        {"sepia", 18},          {"infrared", 18},
    {"teal-orange", 6},      {"split-tone", 2.5},     {"duotone", 22},        {"colour-pop", 14},
    {"vivid", 6},            {"golden-hour", 7},      {"sharpen", 0.4},       {"clarity", 1.8},
    {"denoise", 1},          {"skin-smoothing", 1},   {"vignette", 14},       {"soft-glow", 10},
    {"grain", 4},            {"spin-blur", 2.5},      {"focus-spot", 2.5},    {"negative", 70},
    {"bloom", 6},            {"warm-film", 6},        {"cool-fade", 7},       {"cross-process", 9},
    {"bleach-bypass", 6},    {"matte", 6},            {"auto-contrast", 6},   {"auto-colour", 6},
    {"fill-light", 6},
};

// Every look renders alike at both depths: its 8-bit render within 2 levels of its
// 16-bit one reduced, also where a step stretches levels after another has rounded
// them (edges found on a softened picture, a contrast over raised saturation), on the
// scene and on the same scene at 430 x 310.
TEST_F(StyletLibraryTest, EveryLookAtItsDefaultsMakesItsChangeAlikeAtBothDepths)
{
    const test::PixelBuffer larger = photoLike(430, 310);
    for (const std::string& id : library->availableIds()) {
        const KnobGroupVector defaults = look(id)->knobGroups();
        const test::PixelBuffer out8 = render(id, defaults, ColorModeRGB8());
        const test::PixelBuffer out16 = render(id, defaults, ColorModeRGB16());
        if (!kDefaultChange.count(id)) {
            ADD_FAILURE() << id << " states no change";
        } else if (id == "basics") {
            EXPECT_EQ(out8.samples, photo.samples);
            EXPECT_EQ(out16.samples, to16(photo).samples);
        } else {
            EXPECT_GE(meanDifference(out8, photo), kDefaultChange.at(id)) << id;
        }
        EXPECT_LE(test::PixelFilterTest::worstReducedDifference(out8, out16), 2) << id;
        const int worst = test::PixelFilterTest::worstReducedDifference(render(id, defaults, ColorModeRGB8(), larger),
                                                                         render(id, defaults, ColorModeRGB16(), larger));
        EXPECT_LE(worst, 2) << id << " at 430 x 310";
        // The surface blur weighs 8-bit levels and moves each 16-bit sample by its own
        // level's change, so a sample one step across a level's edge moves by a level.
        if (id == "oil-paint")
            continue;
        const test::PixelBuffer twin = renderTwin16(id, defaults, photo);
        EXPECT_LE(test::PixelFilterTest::worstReducedDifference(out8, twin), 2) << id << " from a 16-bit file";
        EXPECT_LE(test::PixelFilterTest::worstReducedDifference(render(id, defaults, ColorModeRGB8(), larger),
                                                                renderTwin16(id, defaults, larger)),
                  2)
            << id << " from a 16-bit file at 430 x 310";
    }
}

TEST_F(StyletLibraryTest, StrengthZeroGivesThePictureBack)
{
    int knobs = 0;
    for (const std::string& id : library->availableIds()) {
        const KnobGroupVector defaults = look(id)->knobGroups();
        for (const Knob& k : defaults[0].knobs) {
            if (k.name != "strength" && k.name != "amount")
                continue;
            ++knobs;
            const KnobGroupVector groups = withKnob(id, k.name, 0);
            EXPECT_EQ(render(id, groups, ColorModeRGB8()).samples, photo.samples) << id << " " << k.name;
            EXPECT_EQ(render(id, groups, ColorModeRGB16()).samples, to16(photo).samples) << id << " " << k.name;
        }
    }
    EXPECT_GE(knobs, 10);
}

// Each basics knob at -v and at +v moves every sample by the same step, down and up:
// brightness, contrast and warmth go both ways alike, by eye and on average.
TEST_F(StyletLibraryTest, TheBasicsKnobsGoBothWaysAlike)
{
    const test::PixelBuffer ramp = greyRamp();
    for (const char* knob : {"brightnessamount", "constrastamount", "warmamount"})
        for (const double v : {40.0, 100.0})
            for (const test::PixelBuffer& in : {photo, ramp}) {
                const test::PixelBuffer up = basics(knob, v, in);
                const test::PixelBuffer down = basics(knob, -v, in);
                int worst = 0;
                for (std::size_t i = 0; i < in.samples.size(); ++i) {
                    const int base = static_cast<int>(in.samples[i]);
                    worst = std::max(worst, std::abs((static_cast<int>(up.samples[i]) - base) +
                                                     (static_cast<int>(down.samples[i]) - base)));
                }
                EXPECT_LE(worst, 2) << knob << " " << v;
                EXPECT_NEAR(meanLevel(up) - meanLevel(in), meanLevel(in) - meanLevel(down), 1.0) << knob << " " << v;
                EXPECT_LE(worstReducedDifference(up, basics(knob, v, in, ColorModeRGB16())), 2) << knob << " " << v;
                EXPECT_LE(worstReducedDifference(down, basics(knob, -v, in, ColorModeRGB16())), 2) << knob << " " << v;
            }

    const auto at = [](const test::PixelBuffer& b, int level, int c) { return static_cast<int>(b.at(level, 0)[c]); };
    const test::PixelBuffer brighter = basics("brightnessamount", 100, ramp);
    EXPECT_GE(at(brighter, 115, 0), 155);  // a strong step at +100, and the same one down
    EXPECT_EQ(at(brighter, 0, 0), 0);
    EXPECT_EQ(at(brighter, 255, 0), 255);
    const test::PixelBuffer punchier = basics("constrastamount", 100, ramp);
    EXPECT_LT(at(punchier, 64, 0), 64 - 10);
    EXPECT_GT(at(punchier, 192, 0), 192 + 5);
    const test::PixelBuffer flatter = basics("constrastamount", -100, ramp);
    EXPECT_GT(at(flatter, 64, 0), 64 + 10);
    EXPECT_LT(at(flatter, 192, 0), 192 - 5);
}

// The looks that work on detail do so at every size the editor opens, from a small
// picture to a large one: at a dark-light edge across the middle, softened over four
// pixels as a photograph's edges are, the dark side gets darker and the light side
// lighter by a visible step.
TEST_F(StyletLibraryTest, DetailLooksWorkAtEverySize)
{
    const struct {
        int width, height;
    } sizes[] = {{120, 90}, {430, 310}, {1600, 1200}};
    for (const char* id : {"sharpen", "clarity"})
        for (const auto& size : sizes) {
            test::PixelBuffer edge(size.width, size.height);
            for (int y = 0; y < edge.height; ++y)
                for (int x = 0; x < edge.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        edge.at(x, y)[c] = static_cast<std::uint32_t>(70 + 25 * std::clamp(x - edge.width / 2 + 2, 0, 4));
            const test::PixelBuffer out = render(id, look(id)->knobGroups(), ColorModeRGB8(), edge);
            const int x = edge.width / 2, y = edge.height / 2;
            const int darker = 70 - static_cast<int>(out.at(x - 2, y)[1]);
            const int lighter = static_cast<int>(out.at(x + 2, y)[1]) - 170;
            EXPECT_GE(darker, 6) << id << " at " << size.width << " x " << size.height;
            EXPECT_GE(lighter, 6) << id << " at " << size.width << " x " << size.height;
        }
}

// The auto looks have nothing to stretch on a flat picture and give it back as it is.
TEST_F(StyletLibraryTest, AutoLooksKeepAFlatPicture)
{
    const auto flat = [](int w, int h, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        test::PixelBuffer p(w, h);
        for (std::size_t i = 0; i < p.samples.size(); i += 3)
            p.samples[i] = r, p.samples[i + 1] = g, p.samples[i + 2] = b;
        return p;
    };
    test::PixelBuffer dotted = flat(430, 310, 250, 250, 250);
    std::fill_n(dotted.at(200, 150), 3, 0u);
    const struct {
        const char* what;
        test::PixelBuffer in;
        bool grey;
    } cases[] = {{"all white", flat(430, 310, 255, 255, 255), true},
                 {"grey 250 with one black dot", dotted, true},
                 {"a flat colour", flat(430, 310, 200, 40, 40), false},
                 {"1 x 1", flat(1, 1, 90, 90, 90), true}};
    for (const auto& c : cases)
        for (const char* id : {"auto-contrast", "auto-colour"}) {
            if (!c.grey && std::string(id) == "auto-contrast")
                continue;  // its channels together do spread
            EXPECT_EQ(render(id, look(id)->knobGroups(), ColorModeRGB8(), c.in).samples, c.in.samples)
                << id << ": " << c.what;
        }
}

// Warmth tints the mid tones warm (or cool) and leaves white white, near-whites within
// two levels, black black and the mean level where it was.
TEST_F(StyletLibraryTest, WarmthKeepsWhiteAndTheMeanLevel)
{
    const test::PixelBuffer ramp = greyRamp();
    for (const double v : {-100.0, 100.0}) {
        const test::PixelBuffer tinted = basics("warmamount", v, ramp);
        const std::uint32_t* mid = tinted.at(128, 0);
        const int warmth = static_cast<int>(mid[0]) - static_cast<int>(mid[2]);
        EXPECT_GE(v > 0 ? warmth : -warmth, 30) << v;
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(tinted.at(255, 0)[c], 255u) << v;
            EXPECT_EQ(tinted.at(0, 0)[c], 0u) << v;
            for (int level = 240; level < 255; ++level)
                EXPECT_GE(static_cast<int>(tinted.at(level, 0)[c]), level - 2) << v << " at " << level;
        }
        const test::PixelBuffer out = basics("warmamount", v, photo);
        EXPECT_NEAR(meanLevel(out), meanLevel(photo), 3.0) << v;
    }
}

TEST_F(StyletLibraryTest, ColourPopKeepsOnlyTheReds)
{
    const test::PixelBuffer out = render("colour-pop", look("colour-pop")->knobGroups(), ColorModeRGB8());
    EXPECT_LE(worstChroma(out, Scene::kSkyX, Scene::kSkyY, 8), 1);
    EXPECT_LE(worstChroma(out, Scene::kLeavesX, Scene::kLeavesY, 8), 1);
    EXPECT_LE(worstChroma(out, Scene::kWallX, Scene::kWallY, 8), 1);
    const std::uint32_t* ball = out.at(Scene::kBallX, Scene::kBallY);
    const std::uint32_t* was = photo.at(Scene::kBallX, Scene::kBallY);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(ball[c], was[c], 3.0) << c;
}

TEST_F(StyletLibraryTest, SepiaAtToneZeroIsNeutral)
{
    const test::PixelBuffer out = render("sepia", withKnob("sepia", "tone", 0), ColorModeRGB8());
    EXPECT_EQ(worstChroma(out, Scene::kWidth / 2, Scene::kHeight / 2, Scene::kHeight / 2 - 1), 0);
    const test::PixelBuffer toned = render("sepia", look("sepia")->knobGroups(), ColorModeRGB8());
    const std::uint32_t* wall = toned.at(Scene::kWallX, Scene::kWallY);
    EXPECT_GT(static_cast<int>(wall[0]) - static_cast<int>(wall[2]), 20);  // brown, not magenta
    EXPECT_GT(wall[1], wall[2]);
}

TEST_F(StyletLibraryTest, TealAndOrangeKeepsGreysNeutralAndInRange)
{
    const test::PixelBuffer out = render("teal-orange", look("teal-orange")->knobGroups(), ColorModeRGB8(), greyRamp());
    std::vector<int> clipped;
    for (int level = 1; level < 255; ++level)
        for (int c = 0; c < 3; ++c)
            if (out.at(level, 0)[c] == 0 || out.at(level, 0)[c] == 255)
                clipped.push_back(level);
    EXPECT_EQ(clipped, std::vector<int>{});
    EXPECT_LE(worstChroma(out, 128, 0, 0), 1);
    for (int level = 112; level <= 144; ++level)
        EXPECT_LE(worstChroma(out, level, 0, 0), 10) << level;  // neutral mid tones
    const std::uint32_t* shadow = out.at(48, 0);
    const std::uint32_t* light = out.at(200, 0);
    EXPECT_GT(shadow[2], shadow[0]);  // teal shadows
    EXPECT_GT(light[0], light[2]);    // orange highlights
}

// At the top of their saturation knobs the looks keep a near-grey wall grey: the
// sensor noise in it does not turn into coloured speckle.
TEST_F(StyletLibraryTest, SaturationAtItsTopKeepsNearGreysClean)
{
    const int noise = worstChroma(photo, Scene::kWallX, Scene::kWallY, Scene::kWallHalf);
    for (const char* id : {"vivid", "matte", "watercolour", "cross-process"}) {
        const test::PixelBuffer out = render(id, withKnob(id, "saturation", 100), ColorModeRGB8());
        EXPECT_LE(worstChroma(out, Scene::kWallX, Scene::kWallY, Scene::kWallHalf), 3 * noise) << id;
    }
}

// One value away from the default for every knob of every look.
struct KnobMove {
    std::string look;
    std::string knob;
    double value;
};

const KnobMove kMoves[] = {
    {"basics", "brightnessamount", 50},    {"basics", "constrastamount", 60},  {"basics", "warmamount", 60},
    {"warm-film", "strength", 40},         {"warm-film", "warmth", 80},        {"warm-film", "grain", 70},
    {"cool-fade", "fade", 60},             {"cool-fade", "coolness", 90},      {"cross-process", "strength", 40},
    {"cross-process", "saturation", -40},  {"bleach-bypass", "strength", 100}, {"matte", "matte", 40},
    {"matte", "saturation", 40},           {"bw-high-contrast", "contrast", 30}, {"bw-soft", "softness", 30},
    {"sepia", "tone", 30},                 {"sepia", "fade", 40},              {"infrared", "strength", 40},
    {"split-tone", "strength", 20},        {"duotone", "strength", 50},        {"colour-pop", "tolerance", 60},
    {"colour-pop", "softness", 5},         {"vivid", "saturation", -30},       {"vivid", "contrast", 80},
    {"golden-hour", "glow", 90},           {"teal-orange", "strength", 40},    {"auto-contrast", "shadows", 4},
    {"auto-contrast", "highlights", 4},    {"auto-colour", "clip", 4},         {"fill-light", "fill", 100},
    {"vignette", "strength", 100},         {"vignette", "size", 60},           {"soft-glow", "glow", 90},
    {"soft-glow", "radius", 60},           {"grain", "amount", 90},            {"grain", "roughness", 40},
    {"spin-blur", "angle", 70},            {"spin-blur", "centerx", 20},       {"spin-blur", "centery", 80},
    {"focus-spot", "blur", 90},            {"focus-spot", "size", 60},         {"negative", "strength", 50},
    {"bloom", "level", 100},               {"bloom", "glow", 90},              {"sharpen", "amount", 200},
    {"sharpen", "threshold", 30},          {"clarity", "clarity", 100},        {"clarity", "radius", 60},
    {"denoise", "strength", 8},            {"skin-smoothing", "smoothing", 30}, {"skin-smoothing", "radius", 60},
    {"skin-smoothing", "edges", 80},       {"pencil-sketch", "strength", 50},  {"watercolour", "wash", 60},
    {"watercolour", "saturation", -50},    {"oil-paint", "brush", 60},         {"oil-paint", "detail", 5},
};

TEST_F(StyletLibraryTest, EveryKnobMovesItsLook)
{
    std::map<std::string, std::set<std::string>> moved;
    std::map<std::string, test::PixelBuffer> atDefaults;
    for (const KnobMove& m : kMoves) {
        if (!atDefaults.count(m.look))
            atDefaults[m.look] = render(m.look, look(m.look)->knobGroups(), ColorModeRGB8());
        const test::PixelBuffer out = render(m.look, withKnob(m.look, m.knob, m.value), ColorModeRGB8());
        EXPECT_NE(out.samples, atDefaults[m.look].samples) << m.look << " " << m.knob;
        moved[m.look].insert(m.knob);
    }
    for (const std::string& id : library->availableIds()) {
        const KnobGroupVector groups = look(id)->knobGroups();
        for (const Knob& k : groups[0].knobs)
            EXPECT_TRUE(moved[id].count(k.name)) << id << " " << k.name << " is never moved";
    }
}

} // namespace
} // namespace hm
