#pragma once
// What the randomized stress and shutdown tests share: their knobs from the
// environment, a seed that can be replayed, and a watchdog that turns a hang into a
// failure with its cause.
//
// HM_STRESS_SEED replays a run (the seed is printed); HM_STRESS_SECONDS and
// HM_STRESS_ROUNDS raise the duration or the rounds for a long manual run.

#include "FjTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace hm::util::fj::test {

// The environment's value of `name` as a number, else `fallback`.
inline std::uint64_t envNumber(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

// HM_STRESS_SEED, else a fresh one; printed so that a failure can be replayed.
inline std::uint64_t stressSeed(const char* test)
{
    const std::uint64_t seed = envNumber("HM_STRESS_SEED", std::random_device{}());
    std::printf("%s: HM_STRESS_SEED=%llu\n", test, static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    return seed;
}

// The test's duration: HM_STRESS_SECONDS, else a few seconds (more under tsan, where
// every step is slower and races surface less often per step).
inline std::chrono::milliseconds stressDuration(std::chrono::milliseconds plain, std::chrono::milliseconds tsan)
{
    const std::uint64_t seconds = envNumber("HM_STRESS_SECONDS", 0);
    if (seconds != 0)
        return std::chrono::seconds(seconds);
    return kUnderTsan ? tsan : plain;
}

// Aborts the process with `what` unless destroyed within `limit`.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : what_(std::move(what)), thread_([this, limit] { watch(limit); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            disarmed_ = true;
        }
        condition_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (condition_.wait_for(lock, limit, [this] { return disarmed_; }))
            return;
        std::fprintf(stderr, "watchdog: hung after %lld s: %s\n", static_cast<long long>(limit.count()),
                     what_.c_str());
        std::fflush(stderr);
        std::abort();
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable condition_;
    bool disarmed_ = false;
    std::thread thread_;
};

} // namespace hm::util::fj::test
