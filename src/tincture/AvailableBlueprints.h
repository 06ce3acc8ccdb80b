#pragma once
// The list of every blueprint the registered factories offer, in factory key order.
// Filled once by Engine::availableBlueprints (each factory appends its entries) and
// then shared, read-only, by every caller.

#include "tincture/BlueprintEntry.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <vector>

namespace hm {

class AvailableBlueprints {
public:
    using const_iterator = std::vector<BlueprintEntry>::const_iterator;

    void add(BlueprintEntry entry) { entries_.push_back(std::move(entry)); }

    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    const BlueprintEntry& operator[](std::size_t i) const { return entries_[i]; }
    const_iterator begin() const noexcept { return entries_.begin(); }
    const_iterator end() const noexcept { return entries_.end(); }

private:
    std::vector<BlueprintEntry> entries_;
};

using AvailableBlueprintsPtr = boost::shared_ptr<AvailableBlueprints>;

} // namespace hm
