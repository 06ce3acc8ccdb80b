#pragma once
#include <array>
#include <atomic>
#include <iosfwd>
#include <string>

namespace hm::logging {

// Fourteen per-facility thresholds: a statement of facility f and level l passes when
// l <= level(f); -1 shuts a facility, 8 opens it fully.
//
// The process-wide group is read without a lock by every logging thread and written by
// the logging set-up; its levels are relaxed atomics so that a reader sees either the
// old or the new byte.  Other groups are plain local values.
class FacilityGroup {
public:
    static constexpr int kFacilities = 14;

    // All levels `level` (0 by default: only Emergency passes).
    constexpr explicit FacilityGroup(signed char level = 0) noexcept
        : levels_{{{level}, {level}, {level}, {level}, {level}, {level}, {level},
                   {level}, {level}, {level}, {level}, {level}, {level}, {level}}}
    {
    }
    FacilityGroup(const FacilityGroup& other) noexcept { *this = other; }
    FacilityGroup& operator=(const FacilityGroup& other) noexcept
    {
        for (int i = 0; i < kFacilities; ++i)
            levels_[i].store(other.levels_[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    // The process-wide group; exists for the whole process (constant-initialised).
    static FacilityGroup& instance() noexcept;

    // Sets all fourteen levels; logs the level at severity 0.
    void setDefault(int level);
    // Applies each white-space separated FACILITY.level token in order.
    void set(const std::string& text);
    // Highest level; -1 when every facility is shut.
    int maxLevel() const noexcept;

    int level(int facility) const noexcept { return levels_.at(facility).load(std::memory_order_relaxed); }
    void setLevel(int facility, int level) { levels_.at(facility).store(static_cast<signed char>(level), std::memory_order_relaxed); }

    // One shift, one mask, one byte comparison; severities come from LogFacility values only.
    bool admits(int severity) const noexcept
    {
        return (severity & 15) <= levels_[severity >> 4].load(std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<signed char>, kFacilities> levels_;
};

// "ENG.d|GUI.w": facilities above level 0, with the first letter of their level.
std::ostream& operator<<(std::ostream& os, const FacilityGroup& group);

namespace detail {
inline constinit FacilityGroup processGroup{0};
}

inline FacilityGroup& FacilityGroup::instance() noexcept { return detail::processGroup; }

} // namespace hm::logging
