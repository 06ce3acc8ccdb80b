#include "tincture/nodes/filter/ChannelMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace hm {
namespace {

// The row kernel's result of each pixel with mix<RGB8>, the last output repeated.
std::vector<std::uint8_t> mixedPerPixel(const ChannelMixer* mixers, int outputs, const std::vector<std::uint8_t>& src)
{
    std::vector<std::uint8_t> out(src.size());
    for (std::size_t i = 0; i < src.size(); i += 3)
        for (int k = 0; k < 3; ++k)
            out[i + k] = mixers[std::min(k, outputs - 1)].mix<RGB8>(&src[i]);
    return out;
}

// A weight as the knobs make it: a fraction in float, times 32768.
float weight(double fraction) { return float(fraction) * 32768.0f; }

// Mixers of whole percents, of halves and thirds, with weights too fine or too large
// for 32-bit integers, infinite and NaN ones, and offsets past any sum: each row equals
// the per-pixel mix, every pixel of the row from the first to the last, over rows of
// random pixels (1001 and 20 of them) and of the corners of the colour cube, nothing
// written past the row.
TEST(ChannelMixerTest, RowsEqualThePerPixelMix)
{
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> percent(-250, 250), level(-300, 300), sample(0, 255);
    const float special[] = {weight(0.5),  weight(1.0 / 3), weight(-1),   weight(1e-7), weight(3.9),
                             weight(120),  weight(1e6),     std::numeric_limits<float>::infinity(),
                             std::nanf(""), 16384.0f,       -16384.0f,    0.0f};
    std::vector<std::uint8_t> random(3 * 1001);
    for (std::uint8_t& s : random)
        s = static_cast<std::uint8_t>(sample(rng));
    std::vector<std::uint8_t> few(random.begin(), random.begin() + 3 * 20);
    std::vector<std::uint8_t> corners;
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k)
            corners.push_back((c >> k & 1) ? 255 : 0);
    for (int round = 0; round < 600; ++round) {
        ChannelMixer mixers[3];
        for (ChannelMixer& m : mixers) {
            for (float* w : {&m.red, &m.green, &m.blue})
                *w = rng() % 8 == 0 ? special[rng() % std::size(special)] : weight(percent(rng) / 100.0);
            m.offset = rng() % 16 == 0 ? std::int32_t(rng() % 2 ? 5000000 : -5000000) : level(rng);
        }
        const int outputs = 1 + round % 3;
        const ChannelMixer::Rows8 rows(mixers, outputs);
        for (const std::vector<std::uint8_t>* src : {&random, &few, &corners}) {
            const int width = static_cast<int>(src->size() / 3);
            std::vector<std::uint8_t> dst(src->size() + 64, 7), expected = mixedPerPixel(mixers, outputs, *src);
            expected.resize(dst.size(), 7);
            ChannelMixer::mixRow8(rows, src->data(), dst.data(), width);
            ASSERT_EQ(dst, expected)
                << "round " << round << " width " << width << " weights " << mixers[0].red << " " << mixers[0].green
                << " " << mixers[0].blue;
        }
    }
}

// The integer form covers the mixers of whole percents below 200 % in magnitude.
TEST(ChannelMixerTest, WholePercentsMixInIntegers)
{
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> percent(-199, 199);
    for (int round = 0; round < 2000; ++round) {
        const ChannelMixer m{weight(percent(rng) / 100.0), weight(percent(rng) / 100.0), weight(percent(rng) / 100.0),
                             0};
        EXPECT_TRUE(ChannelMixer::Rows8(&m, 1).exact) << m.red << " " << m.green << " " << m.blue;
    }
}

} // namespace
} // namespace hm
