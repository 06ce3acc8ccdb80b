#include "tincture/PagePrefaulter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace hm::test {

// The helper maps pages while the owner writes them: whatever the owner wrote before,
// during and after stays as written.
TEST(PagePrefaulter, LeavesTheContentsAsWritten)
{
    constexpr std::size_t size = 3 * PagePrefaulter::kMinBytes + 12345;
    std::unique_ptr<std::uint8_t, decltype(&std::free)> block(static_cast<std::uint8_t*>(std::malloc(size)), &std::free);
    ASSERT_TRUE(block);
    std::uint8_t* data = block.get();
    auto value = [](std::size_t i) { return std::uint8_t(i * 7 + (i >> 12)); };
    for (std::size_t i = 0; i < size / 3; ++i)
        data[i] = value(i);
    {
        PagePrefaulter prefault(data, size);
        for (std::size_t i = size / 3; i < size; ++i)
            data[i] = value(i);
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < size; ++i)
        wrong += data[i] != value(i);
    EXPECT_EQ(wrong, 0u);

    PagePrefaulter stoppedAtOnce(data, size);
    PagePrefaulter tooSmall(data, PagePrefaulter::kMinBytes - 1);
    PagePrefaulter none(nullptr, size);
}

} // namespace hm::test
