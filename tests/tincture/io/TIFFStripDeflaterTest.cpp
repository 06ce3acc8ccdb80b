#include "tincture/TIFFStripDeflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace hm {
namespace {

constexpr std::uint32_t kRows = 64;
constexpr std::size_t kRowBytes = 300;

std::uint8_t sampleAt(std::uint32_t y, std::size_t x) { return std::uint8_t(y * 7 + x); }

// Deflates a small image one row a strip; true when every strip inflates to its row.
bool deflatesWhole()
{
    std::vector<std::uint8_t> rows(kRows * kRowBytes);
    for (std::uint32_t y = 0; y < kRows; ++y)
        for (std::size_t x = 0; x < kRowBytes; ++x)
            rows[y * kRowBytes + x] = sampleAt(y, x);
    TIFFStripDeflater deflater(kRows, kRowBytes, 1,
                               [&](std::uint32_t y, std::uint8_t*) { return rows.data() + y * kRowBytes; });
    std::uint32_t strip = 0;
    bool whole = true;
    deflater.forEachStrip([&](std::span<const std::uint8_t> bytes) {
        std::vector<std::uint8_t> row(kRowBytes);
        uLongf size = uLongf(row.size());
        whole = whole && uncompress(row.data(), &size, bytes.data(), uLong(bytes.size())) == Z_OK &&
                size == kRowBytes && std::equal(row.begin(), row.end(), rows.begin() + strip * kRowBytes);
        ++strip;
    });
    return whole && strip == kRows;
}

// This process's address space now, in bytes.
rlim_t addressSpace()
{
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * rlim_t(::sysconf(_SC_PAGESIZE));
}

// With room for one thread's stack only, the strips are deflated by the threads the
// system starts.
TEST(TIFFStripDeflaterTest, AThreadThatCannotStartLeavesTheWorkToTheOthers)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory takes no address space limit";
#endif
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor: the deflater starts one thread";
    rlimit stack{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &stack), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // A thread's stack is a mapping of the stack limit; the second one does not fit.
        const rlim_t stackBytes = stack.rlim_cur == RLIM_INFINITY ? rlim_t(8) << 20 : stack.rlim_cur;
        const rlimit limit{addressSpace() + stackBytes + stackBytes / 2, RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &limit);
        bool whole = false;
        try {
            whole = deflatesWhole();
        } catch (...) {
        }
        ::_exit(whole ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace hm
