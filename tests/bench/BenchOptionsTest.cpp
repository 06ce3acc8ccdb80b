/*
 * Checks which option texts the benchmark readers accept and how they word a refusal. The refusal
 * helper turns a call's outcome into a string, so that the tests compare messages like any other
 * value.
 */
#include "BenchOptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace hm::bench {
namespace {

// An empty result means that nothing was thrown; an exception of another type passes through and
// fails the test.
std::string refusal(const std::function<void()>& read)
{
    try {
        read();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// The whole text is the number: a word, a trailing unit, blanks, a sign where none
// belongs, or a value out of range is told with the option's name and the text.
TEST(BenchOptionsTest, ANumberIsTheWholeTextAndInRange)
{
    EXPECT_EQ(positiveCount("2", "--reps"), 2);
    EXPECT_EQ(wholeNumber("0", "--make", 0, 10), 0);
    EXPECT_EQ(workerCount("4"), 4);
    EXPECT_EQ(realNumber("0.5", "--cut", 0, 1), 0.5);
    EXPECT_EQ(pictureSize("600x400", "--size"), std::make_pair(600, 400));
    // The suffix counts in 1024s: 64 * 1024 = 65536.
    EXPECT_EQ(byteSize("64K", "--size"), 65536u);
    EXPECT_EQ(byteSize("3", "--size"), 3u);

    for (const char* text : {"abc", "2x", " 2", "2 ", "", "0", "-1", "+2", "99999999999"})
        EXPECT_EQ(refusal([&] { positiveCount(text, "--reps"); }),
                  "--reps wants a whole number of 1 or more, not \"" + std::string(text) + "\"")
            << text;
    // Only the start is compared, so the upper limit that follows is not pinned here.
    EXPECT_NE(refusal([] { workerCount("100000"); }).find("--workers wants a whole number from 1 to "),
              std::string::npos);
    // "1.5" is a number but lies above 1, and "nan" compares false with both bounds, so a check
    // for "below or above" alone would let it through.
    for (const char* text : {"0,5", "1.5", "nan", "x"})
        EXPECT_NE(refusal([&] { realNumber(text, "--cut", 0, 1); }), "") << text;
    for (const char* text : {"600", "600x", "x400", "600x400x", "0x400", "600x-4"})
        EXPECT_NE(refusal([&] { pictureSize(text, "--size"); }), "") << text;
    for (const char* text : {"-5", "K", "64KB", "64T", "99999999999G"})
        EXPECT_NE(refusal([&] { byteSize(text, "--size"); }), "") << text;
}

// The optional third argument comes after the message, on a line of its own.
TEST(BenchOptionsTest, TheUsageFollowsARefusal)
{
    EXPECT_EQ(refusal([] { positiveCount("x", "--make", "usage: thumbs ..."); }),
              "--make wants a whole number of 1 or more, not \"x\"\nusage: thumbs ...");
}

} // namespace
} // namespace hm::bench
