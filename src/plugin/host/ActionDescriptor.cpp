/*
 * Forwards each put and get to the host's procedure table with the owned handle and hands the
 * result to checkHostResult, so a failure leaves as an exception. The gets fill a local that
 * starts at zero or null and use it only after the check has passed. Text takes two calls, one for
 * the length and one for the characters, and a list comes back inside its own owner.
 */
#include "plugin/host/ActionDescriptor.h"

#include "plugin/host/ActionReference.h"
#include "plugin/hostapi/HostCodes.h"

#include <vector>

namespace hm {

ActionDescriptor::ActionDescriptor(const ActionDescriptorProcs* procs)
    : HandleOwner(procs, "ActionDescriptor::Make failed")
{
}

// Takes over an existing handle instead of making one; the caller must not free it as well.
ActionDescriptor::ActionDescriptor(const ActionDescriptorProcs* procs, PIActionDescriptor adopted)
    : HandleOwner(procs, adopted)
{
}

HostDescriptorHandle ActionDescriptor::AsHandle() const
{
    HostDescriptorHandle flat = nullptr;
    checkHostResult(procs()->AsHandle(handle(), &flat), "Descriptor AsHandle failed");
    return flat;
}

void ActionDescriptor::PutString(DescriptorKeyID key, const char* text)
{
    checkHostResult(procs()->PutString(handle(), key, text), "ActionDescriptor::PutString");
}

void ActionDescriptor::PutFloat(DescriptorKeyID key, double value)
{
    checkHostResult(procs()->PutFloat(handle(), key, value), "ActionDescriptor::PutFloat");
}

void ActionDescriptor::PutList(DescriptorKeyID key, PIActionList value)
{
    checkHostResult(procs()->PutList(handle(), key, value), "ActionDescriptor::PutList");
}

void ActionDescriptor::PutBoolean(DescriptorKeyID key, bool value)
{
    checkHostResult(procs()->PutBoolean(handle(), key, value ? 1 : 0), "ActionDescriptor::PutBoolean");
}

void ActionDescriptor::PutClass(DescriptorKeyID key, DescriptorClassID type)
{
    checkHostResult(procs()->PutClass(handle(), key, type), "ActionDescriptor::PutClass");
}

void ActionDescriptor::PutReference(DescriptorKeyID key, PIActionReference value)
{
    checkHostResult(procs()->PutReference(handle(), key, value), "ActionDescriptor::PutReference");
}

// Defined here and not in the header, which only forward-declares ActionReference and so cannot
// call handle().
void ActionDescriptor::PutReference(DescriptorKeyID key, const ActionReference& value)
{
    PutReference(key, value.handle());
}

void ActionDescriptor::PutEnumerated(DescriptorKeyID key, DescriptorEnumTypeID type, DescriptorEnumID value)
{
    checkHostResult(procs()->PutEnumerated(handle(), key, type, value), "ActionDescriptor::PutEnumerated");
}

void ActionDescriptor::PutObject(DescriptorKeyID key, DescriptorClassID type, PIActionDescriptor value)
{
    checkHostResult(procs()->PutObject(handle(), key, type, value), "ActionDescriptor::PutObject");
}

bool ActionDescriptor::HasKey(DescriptorKeyID key) const
{
    HostBoolean has = 0;
    checkHostResult(procs()->HasKey(handle(), key, &has), "ActionDescriptor::HasKey");
    // Any nonzero host value counts as true, not just 1.
    return has != 0;
}

std::int32_t ActionDescriptor::GetInteger(DescriptorKeyID key) const
{
    std::int32_t value = 0;
    checkHostResult(procs()->GetInteger(handle(), key, &value), "ActionDescriptor::GetInteger");
    return value;
}

std::pair<DescriptorEnumTypeID, DescriptorEnumID> ActionDescriptor::GetEnumerated(DescriptorKeyID key) const
{
    DescriptorEnumTypeID type = 0;
    DescriptorEnumID value = 0;
    checkHostResult(procs()->GetEnumerated(handle(), key, &type, &value), "ActionDescriptor::GetEnumerated");
    return {type, value};
}

double ActionDescriptor::GetFloat(DescriptorKeyID key) const
{
    double value = 0;
    checkHostResult(procs()->GetFloat(handle(), key, &value), "ActionDescriptor::GetFloat");
    return value;
}

std::string ActionDescriptor::GetString(DescriptorKeyID key) const
{
    std::uint32_t length = 0;
    checkHostResult(procs()->GetStringLength(handle(), key, &length), "ActionDescriptor::GetStringLength fail");
    // The host's length plus its terminating zero; a host that claims more than 4 GiB
    // cannot be given a larger buffer than the call can describe.
    if (length == UINT32_MAX)
        throw PSWrapperError("ActionDescriptor::GetStringLength fail", HOST_PARAM_ERR);
    // The sum is done in size_t, and the check above also keeps length + 1 in the next call from
    // wrapping to 0. A text of 5 characters gets 6 bytes, all zero at first, so it stays
    // terminated even if the host writes only the characters.
    std::vector<char> buffer(std::size_t(length) + 1, '\0');
    checkHostResult(procs()->GetString(handle(), key, buffer.data(), length + 1), "ActionDescriptor::GetString failed");
    // Built from a C string, so the result ends at the first zero byte even if the host reported a
    // greater length.
    return std::string(buffer.data());
}

std::string ActionDescriptor::GetStringOrEmpty(DescriptorKeyID key) const
{
    try {
        // A missing key and any other host failure look the same to the caller; use HasKey or
        // GetString where the difference matters.
        return GetString(key);
    } catch (const PSWrapperError&) {
        return {};
    }
}

ActionList ActionDescriptor::GetList(DescriptorKeyID key, const ActionListProcs* listProcs) const
{
    PIActionList list = nullptr;
    checkHostResult(procs()->GetList(handle(), key, &list), "ActionDescriptor::GetList");
    // The owner is made only after the check, so a failed call never wraps the null handle.
    return ActionList(listProcs, list);
}

} // namespace hm
