/*
 * Tests the integer and rounding helpers behind the pixel filters at the places where plain C++
 * arithmetic would differ or be undefined: out-of-range casts, negative quotients and products
 * wider than 32 bits.
 */
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/RGB16.h"
#include "tincture/nodes/filter/RGB8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace hm {
namespace {

constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();

// A plain cast of NaN or of a value outside the int range is undefined in C++. Here NaN gives 0
// and the rest stops at the nearer limit.
TEST(FilterMathTest, SaturatingTruncIsDefinedEverywhere)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, std::int32_t> cases[] = {
        {2.9, 2},        {-2.9, -2},      {0.0, 0},       {nan, 0},         {inf, kMaxInt},
        {-inf, kMinInt}, {3e9, kMaxInt},  {-3e9, kMinInt}, {65536.0, 65536},
    };
    for (const auto& [x, expected] : cases) {
        EXPECT_EQ(saturatingTrunc(x), expected) << x;
        EXPECT_EQ(saturatingTrunc(static_cast<float>(x)), expected) << x << " as float";
    }
    EXPECT_EQ(saturatingTrunc(2147483647.9), kMaxInt);
    EXPECT_EQ(saturatingTrunc(-2147483648.9), kMinInt);
    // A float can't hold 2147483647; the nearest value is 2^31, one too many, so the float
    // overload must already saturate there.
    EXPECT_EQ(saturatingTrunc(2147483648.0f), kMaxInt);
}

TEST(FilterMathTest, IntegerSteps)
{
    // d(): floor(x / 255) for products of samples.
    const std::pair<int, int> div255Cases[] = {{0, 0}, {254, 0}, {255, 1}, {65025, 255}, {16384, 64}, {-15555, -61}};
    for (const auto& [x, expected] : div255Cases)
        EXPECT_EQ(div255(x), expected) << x;
    // Goes past 65025, the largest product of two 8-bit samples.
    for (int x = 0; x < 65535; ++x)
        ASSERT_EQ(div255(x), x / 255) << x;

    EXPECT_EQ(mulShiftFloor(-101, 32768, 16), -51);  // -50.5 rounds down
    // The product is about 5.8e17, which needs 64 bits before the shift.
    EXPECT_EQ(mulShiftFloor(0xFFFF, std::int64_t(kMaxInt) * 4095, 16), (std::int64_t(0xFFFF) * kMaxInt * 4095) >> 16);
    EXPECT_EQ(floorDiv(7, 2), 3);
    EXPECT_EQ(floorDiv(-7, 2), -4);
    // Built-in division would cut -3.5 to -3.
    EXPECT_EQ(floorDiv(7, -2), -4);
    EXPECT_EQ(floorDiv(-8, 2), -4);

    EXPECT_EQ(level8To16(kMaxInt), kMaxInt);
    EXPECT_EQ(level8To16(kMinInt), kMinInt);
    EXPECT_EQ(level8To16(-1), -130);

    EXPECT_EQ(clampSample<RGB8>(-5), 0);
    EXPECT_EQ(clampSample<RGB8>(300), 255);
    EXPECT_EQ(clampSample<RGB16>(40000), 0x8000);
    // The low 32 bits of 2^40 are 0, so narrowing before clamping would give 0.
    EXPECT_EQ(clampSample<RGB16>(std::int64_t(1) << 40), 0x8000);
}

} // namespace
} // namespace hm
