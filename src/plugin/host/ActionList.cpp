/*
 * Wraps the host's list procedures around the one handle that HandleOwner holds: appends and reads
 * go through that handle, and checkHostResult turns a refused call into an error carrying the
 * given label.
 */
#include "plugin/host/ActionList.h"

#include "plugin/host/ActionDescriptor.h"

namespace hm {

ActionList::ActionList(const ActionListProcs* procs) : HandleOwner(procs, "ActionList::Make failed") {}

ActionList::ActionList(const ActionListProcs* procs, PIActionList adopted) : HandleOwner(procs, adopted) {}

void ActionList::PutObject(DescriptorClassID type, PIActionDescriptor value)
{
    checkHostResult(procs()->PutObject(handle(), type, value), "ActionList::PutObject");
}

void ActionList::PutObject(DescriptorClassID type, const ActionDescriptor& value)
{
    // Only lends the handle, so value still owns and frees it after the append.
    PutObject(type, value.handle());
}

std::uint32_t ActionList::GetCount() const
{
    std::uint32_t count = 0;
    checkHostResult(procs()->GetCount(handle(), &count), "ActionList::GetCount");
    return count;
}

ActionDescriptor ActionList::GetObject(std::uint32_t index, DescriptorClassID* type,
                                       const ActionDescriptorProcs* descriptorProcs) const
{
    PIActionDescriptor object = nullptr;
    DescriptorClassID cls = 0;
    checkHostResult(procs()->GetObject(handle(), index, &cls, &object), "ActionDescriptor::GetObject");
    if (type != nullptr)
        *type = cls;
    // The returned object takes over the handle and frees it through descriptorProcs, which must
    // outlive it.
    return ActionDescriptor(descriptorProcs, object);
}

} // namespace hm
