#pragma once
// The progress snapshot that the downloader and the package applier keep under their own
// mutex and a window polls: `total` units of work (0 while nothing is known yet), the
// 1-based `current` unit and what it is.  A plain value; copy it out under the owner's lock.

#include <ostream>
#include <string>

namespace hm {

struct ProgressStatus {
    int total = 0;
    int current = 0;
    std::string text;

    bool operator==(const ProgressStatus&) const = default;
};

// The applier's status when no row was READY.
inline constexpr const char* kNothingToUpdate = "Nothing to update";

// current "/" total, then " " text when there is one.
inline std::ostream& operator<<(std::ostream& out, const ProgressStatus& s)
{
    out << s.current << '/' << s.total;
    if (!s.text.empty())
        out << ' ' << s.text;
    return out;
}

} // namespace hm
