// The stylet library of the stylets folder, which the editor starts with: it loads
// cleanly, every look is complete, together the looks use every filter element, and
// every look renders at both depths and answers each of its knobs.

#include "tincture/NumberVal.h"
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

// A picture-like image: smooth colour ramps through every hue with a little noise,
// tones 16 .. 235 (so that stretching and clipping looks have work to do).
test::PixelBuffer syntheticPhoto(int width, int height)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    test::PixelBuffer b(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double phase = 6.2832 * (double(x) / width + c / 3.0);
                const double tone = 0.5 + 0.3 * std::sin(phase) + 0.2 * (double(y) / height - 0.5);
                const int level = static_cast<int>(16 + 219 * tone) + noise(rng);
                b.samples[(std::size_t(y) * width + x) * 3 + c] = static_cast<std::uint32_t>(std::clamp(level, 0, 255));
            }
    return b;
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

    // The look over the synthetic photo in mode cm, with these knob values.
    test::PixelBuffer render(const std::string& id, const KnobGroupVector& groups, const ColorMode& cm)
    {
        test::PixelBuffer in = photo;
        if (cm == ColorModeRGB16())
            for (std::uint32_t& s : in.samples)
                s = static_cast<std::uint32_t>(level8To16(static_cast<std::int32_t>(s)));
        return run(look(id)->buildGraph(groups, source(in, cm))->root());
    }

    static int worstDifference(const test::PixelBuffer& a, const test::PixelBuffer& b)
    {
        int worst = 0;
        for (std::size_t i = 0; i < a.samples.size(); ++i)
            worst = std::max(worst, std::abs(static_cast<int>(a.samples[i]) - static_cast<int>(b.samples[i])));
        return worst;
    }

    static inline std::unique_ptr<test::StyletEngine> library;
    // Several tiles each way, with partial tiles at the right and bottom edges.
    const test::PixelBuffer photo = syntheticPhoto(300, 200);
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

TEST_F(StyletLibraryTest, EveryLookRendersAlikeAtBothDepths)
{
    for (const std::string& id : library->availableIds()) {
        const KnobGroupVector defaults = look(id)->knobGroups();
        const test::PixelBuffer out8 = render(id, defaults, ColorModeRGB8());
        const test::PixelBuffer out16 = render(id, defaults, ColorModeRGB16());
        if (id == "basics")
            EXPECT_LE(worstDifference(out8, photo), 1) << id;  // neutral at its defaults
        else
            EXPECT_NE(out8.samples, photo.samples) << id;
        EXPECT_LE(test::PixelFilterTest::worstReducedDifference(out8, out16), 2) << id;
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
        KnobGroupVector groups = look(m.look)->knobGroups();
        if (!atDefaults.count(m.look))
            atDefaults[m.look] = render(m.look, groups, ColorModeRGB8());
        boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(groups[0].find(m.knob)))->value = m.value;
        EXPECT_NE(render(m.look, groups, ColorModeRGB8()).samples, atDefaults[m.look].samples) << m.look << " " << m.knob;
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
