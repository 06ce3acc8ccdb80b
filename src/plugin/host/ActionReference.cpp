/*
 * Builds up a host reference by passing the owned handle to the put procedures, with every result
 * code checked under a label naming the call.
 */
#include "plugin/host/ActionReference.h"

namespace hm {

ActionReference::ActionReference(const ActionReferenceProcs* procs) : HandleOwner(procs, "ActionReference::Make failed") {}

// Adopting calls no host procedure; the handle is freed with this owner.
ActionReference::ActionReference(const ActionReferenceProcs* procs, PIActionReference adopted)
    : HandleOwner(procs, adopted)
{
}

void ActionReference::PutClass(DescriptorClassID type)
{
    checkHostResult(procs()->PutClass(handle(), type), "ActionReference::PutClass");
}

void ActionReference::PutEnumerated(DescriptorClassID type, DescriptorEnumTypeID enumType, DescriptorEnumID value)
{
    checkHostResult(procs()->PutEnumerated(handle(), type, enumType, value), "ActionReference::PutEnumerated");
}

} // namespace hm
