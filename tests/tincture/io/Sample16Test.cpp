#include "tincture/Sample16.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace hm {

// Every file sample: one read and write moves it by one unit at most, the ends stay,
// and a second read and write changes nothing further.
TEST(Sample16, FileRoundTripsDoNotDrift)
{
    for (int v = 0; v <= 0xFFFF; ++v) {
        const std::uint16_t engine = sampleFromFile16(std::uint16_t(v));
        ASSERT_LE(engine, 0x8000) << v;
        const std::uint16_t back = sampleToFile16(engine);
        ASSERT_LE(std::abs(int(back) - v), 1) << v;
        ASSERT_EQ(sampleFromFile16(back), engine) << v;
        ASSERT_EQ(sampleToFile16(sampleFromFile16(back)), back) << v;
    }
    EXPECT_EQ(sampleToFile16(sampleFromFile16(0)), 0);
    EXPECT_EQ(sampleToFile16(sampleFromFile16(0xFFFF)), 0xFFFF);
}

TEST(Sample16, EngineSamplesSurviveWritingAndReading)
{
    for (int s = 0; s <= 0x8000; ++s)
        ASSERT_EQ(sampleFromFile16(sampleToFile16(std::uint16_t(s))), s) << s;
}

TEST(Sample16, KnownValues)
{
    EXPECT_EQ(sampleFromFile16(0xFFFF), 0x8000);
    EXPECT_EQ(sampleFromFile16(0x8000), 0x4000);
    EXPECT_EQ(sampleFromFile16(1), 1);  // 0.50001 rounds up
    EXPECT_EQ(sampleToFile16(0x8000), 0xFFFF);
    EXPECT_EQ(sampleToFile16(0x4000), 0x8000);  // 32767.5 rounds up
    EXPECT_EQ(sampleToFile16(1), 2);
    EXPECT_EQ(sampleToFile16(0), 0);
    EXPECT_EQ(sampleToFile16(0x8001), 0xFFFF);
    EXPECT_EQ(sampleToFile16(0xFFFF), 0xFFFF);
}

TEST(Sample16, ClampSample16)
{
    EXPECT_EQ(clampSample16(-5), 0);
    EXPECT_EQ(clampSample16(0), 0);
    EXPECT_EQ(clampSample16(1), 1);
    EXPECT_EQ(clampSample16(0x7FFF), 0x7FFF);
    EXPECT_EQ(clampSample16(0x8000), 0x8000);
    EXPECT_EQ(clampSample16(0x12345), 0x8000);
}

} // namespace hm
