/*
 * Tests an automatic contrast stretch. The graph runs the picture through Histogram to AutoLevels,
 * which turns the counts into tables, and Lut then applies these tables to the same picture.
 * Renders are checked against hand-worked rows, and tiled runs against referenceAutoLevels, which
 * counts the whole picture at once and builds its tables from prefix sums. Further tests read the
 * counts back from a finished run, feed the graph wrong sources, and compare the printed form of
 * nodes without sources.
 */
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/nodes/filter/AutoLevels.h"
#include "tincture/nodes/filter/Histogram.h"
#include "tincture/nodes/filter/Invert.h"
#include "tincture/nodes/filter/Lut.h"
#include "tincture/nodes/filter/defaultKnob.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cmath>
#include <random>
#include <string>

namespace hm {
namespace {

using test::PixelBuffer;

Knob num(const char* name, double v) { return defaultKnob(name, -1e9, 1e9, 0, 0, v); }

// image -> Histogram -> AutoLevels, and Lut(image, AutoLevels): the graph a stylet builds.
PixelNodePtr autoLevels(const ConstPixelNodePtr& image, std::int32_t type, double shadows, double highlights)
{
    AutoLevelsParams p;
    p.name = "levels";
    p.mode = type;
    p.shadows = num("shadows", shadows);
    p.highlights = num("highlights", highlights);
    // The picture is read twice, once to be counted and once to be mapped; both must come from the
    // same node or the tables would not fit the samples.
    auto histogram = boost::make_shared<Histogram>("histogram", image);
    return boost::make_shared<Lut>("lut", image, boost::make_shared<AutoLevels>(p, histogram));
}

// The contract's table of one channel (or the three summed), from prefix sums: min is
// the first bucket whose prefix exceeds pix * s, max the first from min whose prefix
// reaches pix less pix * h (both rounded down to whole samples); min .. max stretch
// over the full scale, and a range of one level keeps every level.
std::vector<std::uint32_t> referenceTable(const std::vector<std::int64_t>& counts, std::int64_t pix, double s,
                                          double h, int full)
{
    const std::int64_t n = static_cast<std::int64_t>(counts.size());
    std::vector<std::int64_t> prefix(counts.size());
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < n; ++i)
        prefix[i] = sum += counts[i];
    // The fractions are narrowed to float first, which can cost a sample: 0.01 becomes slightly
    // less, so of 180000 samples 1799 are clipped, not 1800. The long double product keeps that
    // difference, where a float product would round to 1800.
    const auto shadowMax = static_cast<std::int64_t>(static_cast<long double>(pix) * float(s));
    const auto highlightMin = pix - static_cast<std::int64_t>(static_cast<long double>(pix) * float(h));
    std::int64_t min = 0;
    // With no shadow clipping this skips the empty buckets and stops at the darkest level in use.
    // The bound n - 1 keeps min inside the table whatever the counts.
    while (min < n - 1 && prefix[min] <= shadowMax)
        ++min;
    // Starting from min keeps the range from turning around when the clipped shares overlap.
    std::int64_t max = min;
    while (max < n - 1 && prefix[max] < highlightMin)
        ++max;
    std::vector<std::uint32_t> table(counts.size(), static_cast<std::uint32_t>(full - 1));
    // Stretching a single level would send it to 0 and turn a flat picture black, so the table
    // maps each level to itself.
    if (max == min) {
        for (std::int64_t v = 0; v < n; ++v)
            table[v] = static_cast<std::uint32_t>(v);
        return table;
    }
    // The + 1 counts levels, not steps. For 10 to 12 the scale is 256 / 3, so 10, 11 and 12 go to
    // 0, 85 and 170, while 13 and upward keep the 255 filled in above.
    const float scale = float(full) / float(max - min + 1);
    for (std::int64_t v = 0; v <= max; ++v)
        table[v] = v < min ? 0 : static_cast<std::uint32_t>(std::floor(float(v - min) * scale));
    return table;
}

PixelBuffer referenceAutoLevels(const PixelBuffer& in, int maxValue, bool perChannel, double s, double h)
{
    const int full = maxValue + 1;
    std::array<std::vector<std::int64_t>, 3> counts;
    for (auto& c : counts)
        c.assign(full, 0);
    // Samples above the top level count in the last bucket; the lookup at the end applies the same
    // limit, which also keeps it inside the table.
    for (std::size_t i = 0; i < in.samples.size(); ++i)
        ++counts[i % 3][std::min<std::uint32_t>(in.samples[i], maxValue)];
    const std::int64_t pixels = std::int64_t(in.width) * in.height;
    std::array<std::vector<std::uint32_t>, 3> tables;
    if (perChannel) {
        for (int c = 0; c < 3; ++c)
            tables[c] = referenceTable(counts[c], pixels, s, h, full);
    } else {
        std::vector<std::int64_t> all(full);
        for (int v = 0; v < full; ++v)
            all[v] = counts[0][v] + counts[1][v] + counts[2][v];
        // Each pixel adds three counts to the summed buckets, so the total that the clipping
        // fractions apply to is three times the pixels.
        tables[0] = tables[1] = tables[2] = referenceTable(all, 3 * pixels, s, h, full);
    }
    PixelBuffer out = in;
    for (std::size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = tables[i % 3][std::min<std::uint32_t>(in.samples[i], maxValue)];
    return out;
}

class AutoLevelsTest : public test::PixelFilterTest {};

TEST_F(AutoLevelsTest, WorkedValues)
{
    struct Case {
        const char* what;
        ColorMode cm;
        std::int32_t type;
        double s, h;
        std::vector<std::uint32_t> in;
        std::vector<std::uint32_t> expected;
    };
    // In the quarter case one of four pixels may go at each end. The prefix is 1 at level 0, 2 at
    // 100 and 3 at 200, so min is 100 and max 200; 200 then maps to 100 * 256 / 101, rounded down
    // to 253.
    const Case cases[] = {
        {"min 10, max 12: 256 / 3 a step; a flat channel stays", ColorModeRGB8(), AutoLevels::COLOR, 0, 0,
         {10, 0, 200, 11, 0, 200, 12, 0, 200}, {0, 0, 200, 85, 0, 200, 170, 0, 200}},
        {"a quarter clipped at each end", ColorModeRGB8(), AutoLevels::COLOR, 0.25, 0.25,
         {0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255}, {0, 0, 0, 0, 0, 0, 253, 253, 253, 255, 255, 255}},
        {"contrast: one range for all channels", ColorModeRGB8(), AutoLevels::CONTRAST, 0, 0,
         {10, 11, 12, 12, 12, 12}, {0, 85, 170, 170, 170, 170}},
        {"tone works as contrast", ColorModeRGB8(), AutoLevels::TONE, 0, 0, {10, 11, 12, 12, 12, 12},
         {0, 85, 170, 170, 170, 170}},
        {"an unknown type works as colour", ColorModeRGB8(), 7, 0, 0, {10, 0, 200, 11, 0, 200, 12, 0, 200},
         {0, 0, 200, 85, 0, 200, 170, 0, 200}},
        {"16-bit: 32769 / 3 a step", ColorModeRGB16(), AutoLevels::COLOR, 0, 0, {1000, 5, 5, 1001, 5, 5, 1002, 5, 5},
         {0, 5, 5, 10923, 5, 5, 21846, 5, 5}},
        {"16-bit samples above 32768 count and map as 32768", ColorModeRGB16(), AutoLevels::COLOR, 0, 0,
         {0, 0, 0, 32768, 32768, 32768, 40000, 65535, 32769}, {0, 0, 0, 32768, 32768, 32768, 32768, 32768, 32768}},
        // A picture of fewer samples than one over a clipping fraction clips none of them
        // at either end: its darkest and brightest samples are the range.
    };
    for (const Case& c : cases)
        EXPECT_EQ(runRow(c.cm, c.in, [&](ConstPixelNodePtr s) { return autoLevels(s, c.type, c.s, c.h); }),
                  c.expected)
            << c.what;
}

// A picture with no spread left to stretch (flat, or flat but for what the clipping
// takes) comes back as it is, at both depths and in both types.
TEST_F(AutoLevelsTest, NoSpreadLeavesThePictureAsItIs)
{
    const auto flat = [](int w, int h, std::array<std::uint32_t, 3> rgb) {
        PixelBuffer b(w, h);
        for (std::size_t i = 0; i < b.samples.size(); ++i)
            b.samples[i] = rgb[i % 3];
        return b;
    };
    // One black pixel in 1200 is within the 0.005 clipped at the dark end, so min and max both
    // fall on 250. The table is then the identity, and the dot stays black.
    PixelBuffer dotted = flat(40, 30, {250, 250, 250});
    dotted.at(17, 11)[0] = dotted.at(17, 11)[1] = dotted.at(17, 11)[2] = 0;
    const struct {
        const char* what;
        PixelBuffer in;
        bool greyToo;  // flat also with the three channels taken together
    } cases[] = {
        {"all white", flat(40, 30, {255, 255, 255}), true},
        {"grey 250 with one black dot", dotted, true},
        {"a flat colour", flat(40, 30, {200, 40, 40}), false},
        {"1 x 1 grey", flat(1, 1, {90, 90, 90}), true},
        {"1 x 1 colour", flat(1, 1, {90, 160, 30}), false},
    };
    for (const auto& c : cases)
        for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
            PixelBuffer in = c.in;
            if (cm == ColorModeRGB16())
                for (std::uint32_t& v : in.samples)
                    v = static_cast<std::uint32_t>(level8To16(static_cast<std::int32_t>(v)));
            const auto src = source(in, cm);
            EXPECT_EQ(run(autoLevels(src, AutoLevels::COLOR, 0.005, 0.005)).samples, in.samples) << c.what;
            // A colour such as 200, 40, 40 is flat in each channel but spans 40 to 200 once the
            // channels are summed, so CONTRAST would stretch it.
            if (c.greyToo) {
                EXPECT_EQ(run(autoLevels(src, AutoLevels::CONTRAST, 0.005, 0.005)).samples, in.samples) << c.what;
            }
        }
}

TEST_F(AutoLevelsTest, TiledRunsOfEveryWorkerCountMatchTheWholeImage)
{
    std::mt19937 rng(21);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        // 600 x 300: 3 x 2 tiles with partial edge tiles; levels spread over the middle
        // of the range, so the stretch moves every sample.
        PixelBuffer in(600, 300);
        const int max = static_cast<int>(cm.maxValue);
        std::uniform_int_distribution<int> level(max / 6, max * 4 / 5);
        for (std::uint32_t& s : in.samples)
            s = static_cast<std::uint32_t>(level(rng));
        auto src = source(in, cm);
        struct Setting {
            std::int32_t type;
            double s, h;
        };
        for (const Setting& t : {Setting{AutoLevels::COLOR, 0.01, 0.02}, Setting{AutoLevels::CONTRAST, 0.05, 0.0}}) {
            // The render has to merge the counts of six tiles before a table can be built; the
            // reference has no tiles, so a tile lost or counted twice can show up as a shifted
            // range.
            const PixelBuffer expected = referenceAutoLevels(in, max, t.type == AutoLevels::COLOR, t.s, t.h);
            expectEveryWorkerCountGives(autoLevels(src, t.type, t.s, t.h), expected,
                                        "type " + std::to_string(t.type));
        }
    }
}

TEST_F(AutoLevelsTest, SixteenBitLevelsReducedMatchEightBitOnes)
{
    auto [src8, src16] = sourcesAtBothDepths(9, 520, 300);
    for (std::int32_t type : {AutoLevels::COLOR, AutoLevels::CONTRAST})
        EXPECT_LE(worstReducedDifference(run(autoLevels(src8, type, 0.1, 0.1)), run(autoLevels(src16, type, 0.1, 0.1))),
                  2)
            << type;
}

TEST_F(AutoLevelsTest, HistogramCountsEveryTileOnce)
{
    // 300 x 300 of one colour over four tiles.
    PixelBuffer in(300, 300);
    for (std::size_t i = 0; i < in.samples.size(); ++i)
        in.samples[i] = i % 3 == 0 ? 7 : i % 3 == 1 ? 0 : 255;
    auto src = source(in, ColorModeRGB8());
    auto histogram = boost::make_shared<Histogram>("histogram", src);
    auto levels = boost::make_shared<AutoLevels>(AutoLevelsParams{"levels"}, histogram);
    for (int workers : {1, 8}) {
        test::GraphRun run;
        runOnWorkers(workers, boost::make_shared<Lut>("lut", src, levels), run);
        // The counts belong to the run, so they are read from the histogram node of that run with
        // its context and not from the node built above.
        const auto counted = run.nodeOfRun<Histogram>();
        ASSERT_TRUE(counted);
        const HistogramBuckets b = counted->buckets(*run.context);
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(b[c].size(), 256u);
            const int value = c == 0 ? 7 : c == 1 ? 0 : 255;
            for (int v = 0; v < 256; ++v)
                EXPECT_EQ(b[c][v], v == value ? 90000 : 0) << c << " " << v;
        }
        // Asking again must not add the tiles a second time.
        EXPECT_EQ(counted->buckets(*run.context), b) << "asked again";
    }

    // Tiles are known by their corner. The second add for {0, 256} is refused and leaves the sums
    // alone, so channel 2 ends at 3 + 3 = 6, not 9. The sum taken before the first tile shows that
    // asking early does not freeze the result.
    HistogramContext context(32769);
    std::array<std::vector<std::int32_t>, 3> counts{std::vector<std::int32_t>(32769, 1),
                                                    std::vector<std::int32_t>(32769, 2),
                                                    std::vector<std::int32_t>(32769, 3)};
    EXPECT_EQ(context.sum()[2][32768], 0);
    EXPECT_TRUE(context.add({0, 256}, counts));
    EXPECT_FALSE(context.add({0, 256}, counts));
    EXPECT_TRUE(context.add({256, 0}, counts));
    EXPECT_EQ(context.sum()[2][32768], 6);
    EXPECT_EQ(context.tileCount(), 2u);
}

TEST_F(AutoLevelsTest, WrongSourcesFailInPreflight)
{
    PixelBuffer in(10, 10);
    auto src = source(in, ColorModeRGB8());
    auto notHistogram = boost::make_shared<AutoLevels>(AutoLevelsParams{"levels"}, src);
    struct Case {
        const char* what;
        PixelNodePtr root;
        const char* message;
    };
    // Each graph breaks at another link: Lut without a table source, Lut over a node that makes no
    // tables, and AutoLevels over a plain picture. The last one sits a level deeper, so the check
    // must reach past the root.
    const Case cases[] = {
        {"no lutsource", boost::make_shared<Lut>("lut", src, nullptr), "srcs[1]"},
        {"lutsource without tables", boost::make_shared<Lut>("lut", src, boost::make_shared<Invert>("inv", src)),
         "lutSrc"},
        {"levels over no histogram", boost::make_shared<Lut>("lut", src, notHistogram), "must be a histogram"},
    };
    for (const Case& c : cases)
        EXPECT_NE(failureOf(c.root).find(c.message), std::string::npos) << c.what << ": " << failureOf(c.root);
}

TEST_F(AutoLevelsTest, Descriptions)
{
    PixelBuffer in(1, 1);
    auto src = source(in, ColorModeRGB8());
    auto histogram = boost::make_shared<Histogram>("h", nullptr);
    std::ostringstream os;
    histogram->print(os);
    EXPECT_EQ(os.str(), "Histogram(\"h\", src=(null))");
    AutoLevelsParams p{"a"};
    p.mode = AutoLevels::TONE;
    // Empties the stream so that the next check sees the text of one node only.
    os.str("");
    AutoLevels(p, nullptr).print(os);
    EXPECT_NE(os.str().find("histogram=(null), type=TONE)"), std::string::npos) << os.str();
    os.str("");
    Lut("l", nullptr, nullptr).print(os);
    EXPECT_EQ(os.str(), "Lut(\"l\", src=(null), lutsrc=(null))");
}

} // namespace
} // namespace hm
