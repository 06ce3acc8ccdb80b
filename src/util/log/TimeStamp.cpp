/*
 * Reads either the processor's counter or the steady clock, chosen once per process so that stamps
 * stay comparable. The counter's rate is worked out from two readings of both clocks, one at
 * start-up and one when asked.
 */
#include "util/log/TimeStamp.h"

#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define HM_HAVE_TSC 1
#endif

namespace hm::logging {

namespace {

std::uint64_t monotonicNs() noexcept
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

bool invariantCounter() noexcept
{
#ifdef HM_HAVE_TSC
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The leaf read below exists only if the processor reports at least this number.
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000007u)
        return false;
    __cpuid(0x80000007u, a, b, c, d);
    return (d & (1u << 8)) != 0; // invariant TSC: same rate on every core and P-state
#else
    return false;
#endif
}

bool counterInUse() noexcept
{
    // Being local, it is ready even when startPair is set during static initialisation.
    static const bool use = invariantCounter();
    return use;
}

struct Pair {
    std::uint64_t ticks;
    std::uint64_t ns;
};

Pair pairNow() noexcept { return {TimeStamp::now(), monotonicNs()}; }

// Taken at start-up so that the rate is measured over the whole run.
const Pair startPair = pairNow();

} // namespace

bool TimeStamp::usesCounter() noexcept { return counterInUse(); }

std::uint64_t TimeStamp::now() noexcept
{
#ifdef HM_HAVE_TSC
    if (counterInUse())
        return __rdtsc();
#endif
    return monotonicNs();
}

std::int64_t TimeStamp::ticksPerSecond() noexcept
{
    if (!counterInUse())
        return 1000000000;
    constexpr std::uint64_t minSpanNs = 20000000;
    Pair p = pairNow();
    // A short span would make the rate inexact: asked 5 ms after start-up, this sleeps 15 ms more.
    if (p.ns - startPair.ns < minSpanNs) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(minSpanNs - (p.ns - startPair.ns)));
        p = pairNow();
    }
    // In 64 bits the product below would overflow after about six seconds at 3 GHz.
    const unsigned __int128 ticks = p.ticks - startPair.ticks;
    const std::uint64_t ns = p.ns - startPair.ns;
    return ns == 0 ? 0 : static_cast<std::int64_t>(ticks * 1000000000u / ns);
}

} // namespace hm::logging
