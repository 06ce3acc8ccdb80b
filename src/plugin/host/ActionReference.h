#pragma once
// Owner of one host reference (what a get or a play points at).

#include "plugin/host/HandleOwner.h"
#include "plugin/hostapi/HostActionSuites.h"

namespace hm {

class ActionReference : public HandleOwner<ActionReferenceProcs, PIActionReference> {
public:
    // "ActionReference::Make failed"
    explicit ActionReference(const ActionReferenceProcs* procs);
    ActionReference(const ActionReferenceProcs* procs, PIActionReference adopted);
    ActionReference(ActionReference&&) noexcept = default;
    ActionReference& operator=(ActionReference&&) noexcept = default;

    // "ActionReference::PutClass"
    void PutClass(DescriptorClassID type);
    // "ActionReference::PutEnumerated"
    void PutEnumerated(DescriptorClassID type, DescriptorEnumTypeID enumType, DescriptorEnumID value);
};

} // namespace hm
