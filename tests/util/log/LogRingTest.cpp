#include "util/log/LogRing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using hm::logging::LogRing;

std::string textAt(const LogRing& r, std::size_t newestIndex)
{
    return r.textOf(r.newest(newestIndex), r.oldestValidPosition());
}

TEST(LogRingTest, FullRingDropsItsOldestEntry)
{
    LogRing ring(3);
    for (std::size_t i = 0; i <= LogRing::kEntries; ++i) {
        const std::string t = std::to_string(i);
        ring.append(0x40, i, t.data(), t.size());
    }
    ASSERT_EQ(ring.size(), LogRing::kEntries);
    EXPECT_EQ(ring.newest(0).stamp, LogRing::kEntries);
    EXPECT_EQ(ring.newest(LogRing::kEntries - 1).stamp, 1u); // entry 0 was replaced
    EXPECT_EQ(textAt(ring, 0), std::to_string(LogRing::kEntries));
    EXPECT_EQ(textAt(ring, LogRing::kEntries - 1), "1");
    EXPECT_EQ(LogRing::numberOf(ring.newest(0).word), 3);
    EXPECT_EQ(LogRing::kindOf(ring.newest(0).word), 0x40);
}

TEST(LogRingTest, LongTextIsCutTo2047Characters)
{
    LogRing ring(1);
    const std::string t(3000, 'q');
    EXPECT_EQ(ring.append(0, 1, t.data(), t.size()), 2048u);
    EXPECT_EQ(textAt(ring, 0), std::string(2047, 'q'));
    EXPECT_EQ(ring.append(LogRing::kThreadKind, 2, "", 0), 1u);
    EXPECT_EQ(textAt(ring, 0), "");
    EXPECT_EQ(LogRing::kindOf(ring.newest(0).word), LogRing::kThreadKind);
}

TEST(LogRingTest, TextRingWrapsIntoNextGenerationAndOldTextsShowQuestionMarks)
{
    LogRing ring(12345678); // thread numbers far beyond 4095 survive in the entry
    const std::string t(1999, 'a'); // 2000 bytes with the NUL
    const std::size_t perGeneration = LogRing::kTextBytes / 2000; // 917, with 0x1C0000 % 2000 bytes left over
    for (std::size_t i = 0; i < perGeneration; ++i)
        ring.append(0, i, t.data(), t.size());
    EXPECT_EQ(LogRing::generationOf(ring.textPosition()), 0u);
    const std::string b(1999, 'b');
    ring.append(0, 1000, b.data(), b.size()); // does not fit in the room left: starts the next generation
    const LogRing::Entry& wrapped = ring.newest(0);
    EXPECT_EQ(LogRing::offsetOf(wrapped.textPos), 0u);
    EXPECT_EQ(LogRing::generationOf(wrapped.textPos), 1u);
    EXPECT_EQ(LogRing::numberOf(wrapped.word), 12345678);

    EXPECT_EQ(textAt(ring, 0), b);
    EXPECT_EQ(textAt(ring, perGeneration), "??"); // the first text was overwritten by b
    EXPECT_EQ(textAt(ring, perGeneration - 1), "??"); // at the write position: cannot be told whole
    EXPECT_EQ(textAt(ring, perGeneration - 2), t); // from the old generation, still whole
    EXPECT_EQ(textAt(ring, 1), t);
}

TEST(LogRingTest, PausedRingDropsEntries)
{
    LogRing ring(1);
    ring.append(0, 1, "kept", 4);
    ring.pause(true);
    EXPECT_EQ(ring.append(0, 2, "dropped", 7), 0u);
    ring.resume();
    ring.append(0, 3, "after", 5);
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(textAt(ring, 0), "after");
    EXPECT_EQ(textAt(ring, 1), "kept");
}

} // namespace
