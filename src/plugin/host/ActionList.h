#pragma once
// Owner of one host list of objects.

#include "plugin/host/HandleOwner.h"
#include "plugin/hostapi/HostActionSuites.h"

#include <cstdint>

namespace hm {

class ActionDescriptor;

class ActionList : public HandleOwner<ActionListProcs, PIActionList> {
public:
    // "ActionList::Make failed"
    explicit ActionList(const ActionListProcs* procs);
    ActionList(const ActionListProcs* procs, PIActionList adopted);
    ActionList(ActionList&&) noexcept = default;
    ActionList& operator=(ActionList&&) noexcept = default;

    // "ActionList::Free failed", "ActionList::Make failed"
    void reset() { renew("ActionList::Free failed", "ActionList::Make failed"); }

    // Appends a copy of the object: "ActionList::PutObject"
    void PutObject(DescriptorClassID type, PIActionDescriptor value);
    void PutObject(DescriptorClassID type, const ActionDescriptor& value);
    // "ActionList::GetCount"
    std::uint32_t GetCount() const;
    // The object at index (from 0), adopted over descriptorProcs, and its class:
    // "ActionDescriptor::GetObject"
    ActionDescriptor GetObject(std::uint32_t index, DescriptorClassID* type,
                               const ActionDescriptorProcs* descriptorProcs) const;
};

} // namespace hm
