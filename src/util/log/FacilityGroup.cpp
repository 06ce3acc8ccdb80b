/*
 * Fills a group of facility thresholds from settings text and prints one in short form. A list is
 * cut into tokens, each parsed to a severity whose high bits pick the facility and whose low four
 * bits become its level. The statements logged here are tested against the process-wide group,
 * even when a local group is being changed.
 */
#include "util/log/FacilityGroup.h"

#include "util/log/Log.h"

#include <locale>
#include <ostream>
#include <stdexcept>

namespace hm::logging {

void FacilityGroup::setDefault(int level)
{
    HM_LOG(0, "FacilityGroup::setDefault ", level);
    for (auto& l : levels_)
        l.store(static_cast<signed char>(level), std::memory_order_relaxed);
}

void FacilityGroup::set(const std::string& text)
{
    HM_LOG(0, "FacilityGroup::set ", text);
    // Empty text leaves every level as it was; a lone space does not, since it yields empty
    // tokens.
    if (text.empty())
        return;
    const std::locale loc;
    // Every single separator splits: two in a row give an empty token, which names
    // no facility and so sets ALWAYS.
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type end = start;
        while (end < text.size() && !std::isspace(text[end], loc))
            ++end;
        const std::string token = text.substr(start, end - start);
        HM_LOG(0, "FacilityGroup::set \"", token, '"');
        const int sev = parseSeverity(token);
        const int index = sev >> 4;
        if (index < 0 || index >= kFacilities)
            throw std::out_of_range("array<>: index out of range");
        // "ENG.d" parses to 39: index 2, level 7. A later token for the same facility replaces the
        // earlier one.
        levels_[index].store(static_cast<signed char>(sev & 15), std::memory_order_relaxed);
        if (end >= text.size())
            break;
        start = end + 1;
    }
}

int FacilityGroup::maxLevel() const noexcept
{
    int m = -1;
    for (const auto& l : levels_)
        m = std::max(m, static_cast<int>(l.load(std::memory_order_relaxed)));
    return m;
}

std::ostream& operator<<(std::ostream& os, const FacilityGroup& group)
{
    static const char letters[] = "eacuwnidr";
    bool first = true;
    for (int f = 0; f < FacilityGroup::kFacilities; ++f) {
        const int l = group.level(f);
        if (l <= 0)
            continue;
        if (!first)
            os << '|';
        first = false;
        os << facilityName(f) << '.' << (l < 9 ? letters[l] : 'u');
    }
    return os;
}

} // namespace hm::logging
