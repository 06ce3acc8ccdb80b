#pragma once
#include <cstdint>

namespace hm::logging {

// Raw time stamps of log entries: the processor's time stamp counter when it runs at a
// constant rate across cores, else a monotonic nanosecond clock.  Any thread.
class TimeStamp {
public:
    static std::uint64_t now() noexcept;
    // Ticks per second of now(): measured against the monotonic clock over the life of
    // the process (may pause a few milliseconds right after start-up).
    static std::int64_t ticksPerSecond() noexcept;
    static bool usesCounter() noexcept;
};

} // namespace hm::logging
