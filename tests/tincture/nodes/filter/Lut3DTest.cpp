/*
 * Checks the colour cube lookup from its Base64 PNG payload to the finished pixels. Helpers build
 * cubes of 33 vertices per axis, encode them into a Lut3Def and put a Lut3D node over a source; a
 * run then decodes the cube and interpolates the pixels in it. Results are compared with
 * hand-worked vertices, with interpolate(), a separate calculation in plain steps, and with
 * Lut3D::mapPixel. The last tests cover the decoded cube kept by the definition, its sharing by
 * clones, and the errors that bad payloads give.
 */
#include "tincture/nodes/filter/CubePayload.h"
#include "tincture/nodes/filter/PixelFilterTest.h"

#include "tincture/nodes/filter/Lut3D.h"
#include "tincture/nodes/filter/Lut3Def.h"
#include "tincture/nodes/filter/PngReadError.h"
#include "tincture/nodes/filter/decodeColorCube.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>

namespace hm {
namespace {

using test::PixelBuffer;

// The fixed seed gives the same cube in repeated runs, so a failure can be reproduced; the cast
// keeps the low byte of the random number.
ColorCube randomCube(unsigned seed)
{
    std::mt19937 rng(seed);
    ColorCube cube;
    for (std::uint8_t& v : cube.cells)
        v = static_cast<std::uint8_t>(rng());
    return cube;
}

// A smooth cube (a colour grade): steep random cubes make every rounding visible.
ColorCube gradeCube()
{
    ColorCube cube;
    // An axis has 33 vertices, 0 to 32, because its 32 cells need a vertex at both ends.
    for (int r = 0; r < 33; ++r)
        for (int g = 0; g < 33; ++g)
            for (int b = 0; b < 33; ++b) {
                std::uint8_t* v = cube.at(r, g, b);
                // The sums can pass 255 and would wrap in the byte cast without the clamp: r = g =
                // 32 gives 6 * 32 + 2 * 32 = 256, which would be stored as 0.
                v[0] = static_cast<std::uint8_t>(std::min(255, 6 * r + 2 * g));
                v[1] = static_cast<std::uint8_t>(std::min(255, 255 - 7 * g + b));
                v[2] = static_cast<std::uint8_t>(std::min(255, (r * b) / 4 + 3 * g));
            }
    return cube;
}

Lut3DefPtr defOf(const ColorCube& cube, const std::string& id = "grade")
{
    return boost::make_shared<const Lut3Def>(id, "png", 32, test::base64(test::cubePng(cube)));
}

// A null provider is accepted here; the error comes later, when the graph is run.
PixelNodePtr lut3(ConstPixelNodePtr src, boost::shared_ptr<const Lut3DProvider> provider)
{
    return boost::make_shared<Lut3D>(Lut3DParams{"cube", std::move(provider)}, std::move(src));
}

// Tetrahedral interpolation as a walk: the axes sorted by falling fraction, one step
// each, every step adding its fraction times the difference it crosses.
std::array<std::uint32_t, 3> interpolate(const ColorCube& cube, const std::uint32_t* px)
{
    int cell[3], frac[3];
    for (int c = 0; c < 3; ++c) {
        // A cell is 8 levels wide. The top level 255 gives cell 31 and fraction 7, so a step to
        // the next vertex reaches index 32 at most, the last one of the cube.
        cell[c] = int(px[c]) / 8;
        frac[c] = int(px[c]) % 8;
    }
    int order[3] = {0, 1, 2};
    // Axes with the same fraction f may be walked in either order: f * (v1 - v0) + f * (v2 - v1) =
    // f * (v2 - v0), so the vertex between them cancels out. For the pixel (8, 0, 7) the fractions
    // are 0, 0 and 7; blue goes first and the other two steps add nothing.
    std::stable_sort(order, order + 3, [&](int a, int b) { return frac[a] > frac[b]; });
    int at[3] = {cell[0], cell[1], cell[2]};
    int sum[3] = {0, 0, 0};
    for (int axis : order) {
        const std::uint8_t* before = cube.at(at[0], at[1], at[2]);
        ++at[axis];
        const std::uint8_t* after = cube.at(at[0], at[1], at[2]);
        for (int c = 0; c < 3; ++c)
            sum[c] += frac[axis] * (after[c] - before[c]);
    }
    const std::uint8_t* v0 = cube.at(cell[0], cell[1], cell[2]);
    // The sums are in eighths of a level. Adding 4 before the shift rounds to the nearest level
    // with halves going up, also below zero: -4 gives 0 and -5 gives -1.
    std::array<std::uint32_t, 3> out;
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint32_t>(v0[c] + ((sum[c] + 4) >> 3));
    return out;
}

class Lut3DTest : public test::PixelFilterTest {};

TEST_F(Lut3DTest, WorkedValues)
{
    const ColorCube cube = randomCube(1);
    const auto def = defOf(cube);
    const auto v = [&](int r, int g, int b, int c) { return std::int32_t(cube.at(r, g, b)[c]); };
    // Four pixels in one row. (8, 16, 248) lies exactly on vertex (1, 2, 31). White has fraction 7
    // on all three axes, so its steps add up to 7 times the difference between opposite corners of
    // the last cell. (8, 0, 7) moves along blue alone.
    const std::vector<std::uint32_t> in = {8, 16, 248, 255, 255, 255, 8, 0, 7, 0, 0, 0};
    const std::vector<std::uint32_t> out = runRow(ColorModeRGB8(), in, [&](ConstPixelNodePtr s) { return lut3(s, def); });
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out[c], std::uint32_t(v(1, 2, 31, c))) << "multiples of 8 give their vertex";
        EXPECT_EQ(out[3 + c], std::uint32_t(v(31, 31, 31, c) + ((7 * (v(32, 32, 32, c) - v(31, 31, 31, c)) + 4) >> 3)))
            << "white";
        EXPECT_EQ(out[6 + c], std::uint32_t(v(1, 0, 0, c) + ((7 * (v(1, 0, 1, c) - v(1, 0, 0, c)) + 4) >> 3)))
            << "(8, 0, 7)";
        EXPECT_EQ(out[9 + c], std::uint32_t(v(0, 0, 0, c))) << "black";
    }

    // Every vertex holds (12, 200, 99), so the result must not depend on the input pixel. In 16
    // bits the level 99 is 12721.69 before rounding, and (99 * 32768 + 127) / 255 gives 12722.
    ColorCube flat;
    for (std::size_t i = 0; i < flat.cells.size(); ++i)
        flat.cells[i] = std::uint8_t(i % 3 == 0 ? 12 : i % 3 == 1 ? 200 : 99);
    const auto flatDef = defOf(flat);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const std::vector<std::uint32_t> got =
            runRow(cm, {0, 77, 255, 13, 14, 15}, [&](ConstPixelNodePtr s) { return lut3(s, flatDef); });
        // A level v of the cube is v * 32768 / 255 in 16 bits, rounded.
        const auto level = [&](std::uint32_t v) { return cm == ColorModeRGB16() ? (v * 32768 + 127) / 255 : v; };
        const std::uint32_t r = level(12), g = level(200), b = level(99);
        EXPECT_EQ(got, (std::vector<std::uint32_t>{r, g, b, r, g, b})) << cm;
    }
}

TEST_F(Lut3DTest, TiledRunsOfEveryWorkerCountMatchTheWholeImage)
{
    const ColorCube cube = randomCube(2);
    std::mt19937 rng(4);
    const PixelBuffer in = test::randomPixels(rng, 600, 300, ColorModeRGB8());
    PixelBuffer expected(in.width, in.height);
    // The reference comes from interpolate() and not from Lut3D, so a mistake in the node's
    // arithmetic can't hide in both sides of the comparison.
    for (std::size_t i = 0; i < in.samples.size(); i += 3) {
        const auto px = interpolate(cube, &in.samples[i]);
        std::copy(px.begin(), px.end(), &expected.samples[i]);
    }
    const auto node = lut3(source(in, ColorModeRGB8()), defOf(cube));
    expectEveryWorkerCountGives(node, expected, "random cube");
    expectEveryWorkerCountGives(node->clone(), expected, "clone");
}

TEST_F(Lut3DTest, SixteenBitPixelsAreInterpolatedNatively)
{
    auto [src8, src16] = sourcesAtBothDepths(8, 300, 280);
    const auto def = defOf(gradeCube());
    const PixelBuffer out8 = run(lut3(src8, def));
    const PixelBuffer out16 = run(lut3(src16, def));
    EXPECT_LE(worstReducedDifference(out8, out16), 2);
    // Steps finer than a byte survive: 16-bit inputs one apart mostly map apart.
    const std::vector<std::uint32_t> fine =
        runRow(ColorModeRGB16(), {16000, 9000, 3000, 16040, 9000, 3000, 40000, 0, 65535, 32768, 0, 32768},
               [&](ConstPixelNodePtr s) { return lut3(s, def); });
    // The first two pixels differ by 40 in red, less than a third of an 8-bit level (about 128.5),
    // so going through 8 bits could merge them.
    EXPECT_NE(fine[0], fine[3]);
    EXPECT_EQ(std::vector<std::uint32_t>(fine.begin() + 6, fine.begin() + 9),
              std::vector<std::uint32_t>(fine.begin() + 9, fine.end()))
        << "beyond 32768 reads as 32768";
}

// The row kernel goes 16 pixels at a time where it can: rows of every length around
// its steps, at both depths and with 16-bit samples beyond full scale, give what the
// pixel-by-pixel walk gives.
TEST_F(Lut3DTest, RowsOfEveryLengthMatchThePixelByPixelWalk)
{
    const ColorCube cube = randomCube(5);
    const auto def = defOf(cube);
    std::mt19937 rng(6);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()})
        for (const int width : {1, 15, 16, 17, 21, 22, 23, 38, 64, 101}) {
            std::vector<std::uint32_t> in = test::randomPixels(rng, width, 1, cm).samples;
            // Every seventh sample is set to full scale or beyond: odd indexes to 65535, even ones
            // to 32768 + i. As 7 is not a multiple of 3, the changes move through red, green and
            // blue in the longer rows.
            if (cm == ColorModeRGB16())
                for (std::size_t i = 0; i < in.size(); i += 7)
                    in[i] = i % 2 ? 65535 : 32768 + std::uint32_t(i);
            // The expected row comes from Lut3D::mapPixel, so this test ties the row kernel to the
            // single-pixel path and would not notice a mistake common to both. The comparison with
            // interpolate() in the tiled test covers that for 8 bits.
            std::vector<std::uint32_t> expected(in.size());
            for (std::size_t i = 0; i < in.size(); i += 3) {
                if (cm == ColorModeRGB16()) {
                    const std::uint16_t px[3] = {std::uint16_t(in[i]), std::uint16_t(in[i + 1]), std::uint16_t(in[i + 2])};
                    std::uint16_t o[3];
                    Lut3D::mapPixel<RGB16>(cube, px, o);
                    std::copy(o, o + 3, &expected[i]);
                } else {
                    const std::uint8_t px[3] = {std::uint8_t(in[i]), std::uint8_t(in[i + 1]), std::uint8_t(in[i + 2])};
                    std::uint8_t o[3];
                    Lut3D::mapPixel<RGB8>(cube, px, o);
                    std::copy(o, o + 3, &expected[i]);
                }
            }
            EXPECT_EQ(runRow(cm, in, [&](ConstPixelNodePtr s) { return lut3(s, def); }), expected)
                << cm << " width " << width;
        }
}

TEST_F(Lut3DTest, ACubeIsDecodedOnceAndSharedByClones)
{
    const ColorCube cube = gradeCube();
    const auto def = boost::make_shared<const Lut3Def>("grade", "png", 32, test::base64(test::cubePng(cube, 40)));
    // Getting the same address twice shows that the definition keeps its decoded cube instead of
    // building a new one per call.
    EXPECT_EQ(&def->cube(), &def->cube());
    EXPECT_EQ(def->cube().cells, cube.cells) << "pixels beyond the cube's columns are ignored";
    const auto interlaced = boost::make_shared<const Lut3Def>("i", "png", 32, test::base64(test::cubePng(cube, 0, true)));
    EXPECT_EQ(interlaced->cube().cells, cube.cells);

    PixelBuffer in(2, 2);
    const auto node = boost::make_shared<Lut3D>(Lut3DParams{"cube", def}, source(in, ColorModeRGB8()));
    const auto copy = boost::dynamic_pointer_cast<Lut3D>(node->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->params.lutsrc, def);
    std::ostringstream os;
    node->print(os);
    EXPECT_EQ(os.str().rfind("Lut3D(\"cube\", src=", 0), 0u) << os.str();
}

TEST_F(Lut3DTest, HostilePayloadsAreRefusedWithTheirReason)
{
    const ColorCube cube = gradeCube();
    const std::string good = test::cubePng(cube);
    // The callback leaves the rows as they are: the errors expected for these shapes concern size
    // or pixel format, so the pixel values don't matter.
    const auto shaped = [](test::PngShape s) {
        return test::pngBytes(s, [](std::uint32_t, std::uint8_t*) {});
    };
    struct Case {
        const char* what;
        std::string payload;  // Base64 text
        std::int32_t grid;
        const char* reason;
    };
    // A valid cube image is 33 * 33 = 1089 pixels wide and 33 high, so several shapes miss by just
    // one. The damaged case replaces bytes 60 to 259 and keeps the length. In "QUJDR" the first
    // four characters decode to three bytes, and the fifth carries 6 bits, too few for another
    // byte.
    const Case cases[] = {
        {"narrow", test::base64(shaped({1088, 33})), 32, "1088 pixels wide"},
        {"too wide", test::base64(shaped({kMaxCubePngWidth + 1, 33})), 32, "pixels wide"},
        {"32 rows", test::base64(shaped({1089, 32})), 32, "32 rows"},
        {"34 rows", test::base64(shaped({1089, 34})), 32, "34 rows"},
        {"grey", test::base64(shaped({1089, 33, 8, PNG_COLOR_TYPE_GRAY})), 32, "8-bit RGB"},
        {"with alpha", test::base64(shaped({1089, 33, 8, PNG_COLOR_TYPE_RGB_ALPHA})), 32, "8-bit RGB"},
        {"palette", test::base64(shaped({1089, 33, 8, PNG_COLOR_TYPE_PALETTE})), 32, "8-bit RGB"},
        {"16-bit", test::base64(shaped({1089, 33, 16})), 32, "8-bit RGB"},
        {"truncated", test::base64(good.substr(0, good.size() / 2)), 32, "png raised longjmp"},
        {"header only", test::base64(good.substr(0, 20)), 32, "png raised longjmp"},
        {"damaged data", test::base64(good.substr(0, 60) + std::string(200, 'x') + good.substr(260)), 32,
         "png raised longjmp"},
        {"not a PNG", test::base64("just some text"), 32, "png raised longjmp"},
        {"no Base64 at all", "!!!! ???? ====", 32, "no Base64 data"},
        {"empty", "", 32, "no Base64 data"},
        {"Base64 cut off", "QUJDR", 32, "Base64 payload is cut off"},
        {"grid 33", test::base64(good), 33, "grid 33"},
    };
    for (const Case& c : cases) {
        // Constructed outside the try block: a bad payload or grid must not throw here but from
        // cube().
        const Lut3Def def("bad-cube", "png", c.grid, c.payload);
        std::string first;
        // The second attempt must fail with the same text as the first, so users of a shared
        // definition see one message regardless of who asked first. The exception has to be a
        // PngReadError unless the grid itself is wrong.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                def.cube();
                ADD_FAILURE() << c.what << " accepted";
            } catch (const std::exception& e) {
                const std::string message = e.what();
                EXPECT_NE(message.find("bad-cube"), std::string::npos) << c.what << ": " << message;
                EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
                EXPECT_TRUE(c.grid != 32 || dynamic_cast<const PngReadError*>(&e)) << c.what;
                if (attempt == 0)
                    first = message;
                else
                    EXPECT_EQ(message, first) << c.what << ": the error is kept";
            }
        }
    }

    // A stylet graph over a bad cube fails in preflight with the cube's message.
    PixelBuffer in(300, 300);
    const auto bad = boost::make_shared<const Lut3Def>("bad-cube", "png", 32, "");
    EXPECT_NE(failureOf(lut3(source(in, ColorModeRGB8()), bad)).find("colour cube \"bad-cube\""), std::string::npos);
    EXPECT_NE(failureOf(lut3(source(in, ColorModeRGB8()), nullptr)).find("lutProvider"), std::string::npos);
}

} // namespace
} // namespace hm
