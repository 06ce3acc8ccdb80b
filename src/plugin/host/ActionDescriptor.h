#pragma once
// Owner of one host descriptor, with the checked calls on it: every nonzero host result
// raises PSWrapperError with the call's text and the host's code.  A put copies its value
// into the descriptor; a get of a list or an object returns a new owner.

#include "plugin/host/ActionList.h"
#include "plugin/host/HandleOwner.h"
#include "plugin/hostapi/HostActionSuites.h"

#include <cstdint>
#include <string>
#include <utility>

namespace hm {

class ActionReference;

class ActionDescriptor : public HandleOwner<ActionDescriptorProcs, PIActionDescriptor> {
public:
    // "ActionDescriptor::Make failed"
    explicit ActionDescriptor(const ActionDescriptorProcs* procs);
    ActionDescriptor(const ActionDescriptorProcs* procs, PIActionDescriptor adopted);
    ActionDescriptor(ActionDescriptor&&) noexcept = default;
    ActionDescriptor& operator=(ActionDescriptor&&) noexcept = default;

    // Frees and makes the handle again: "ActionDescriptor::Free failed",
    // "ActionDescriptor::Make failed".
    void reset() { renew("ActionDescriptor::Free failed", "ActionDescriptor::Make failed"); }

    // A new flattened copy, which the caller disposes of through the handle procedures:
    // "Descriptor AsHandle failed"
    HostDescriptorHandle AsHandle() const;

    // Each raises "ActionDescriptor::<member>".
    void PutString(DescriptorKeyID key, const char* text);
    void PutString(DescriptorKeyID key, const std::string& text) { PutString(key, text.c_str()); }
    void PutFloat(DescriptorKeyID key, double value);
    void PutList(DescriptorKeyID key, PIActionList value);
    void PutList(DescriptorKeyID key, const ActionList& value) { PutList(key, value.handle()); }
    void PutBoolean(DescriptorKeyID key, bool value);
    void PutClass(DescriptorKeyID key, DescriptorClassID type);
    void PutReference(DescriptorKeyID key, PIActionReference value);
    void PutReference(DescriptorKeyID key, const ActionReference& value);
    void PutEnumerated(DescriptorKeyID key, DescriptorEnumTypeID type, DescriptorEnumID value);
    void PutObject(DescriptorKeyID key, DescriptorClassID type, PIActionDescriptor value);
    void PutObject(DescriptorKeyID key, DescriptorClassID type, const ActionDescriptor& value)
    {
        PutObject(key, type, value.handle());
    }
    bool HasKey(DescriptorKeyID key) const;
    std::int32_t GetInteger(DescriptorKeyID key) const;
    // (enumeration type, value), both zero before the host fills them.
    std::pair<DescriptorEnumTypeID, DescriptorEnumID> GetEnumerated(DescriptorKeyID key) const;
    double GetFloat(DescriptorKeyID key) const;
    // "ActionDescriptor::GetStringLength fail", "ActionDescriptor::GetString failed"
    std::string GetString(DescriptorKeyID key) const;
    // As GetString, "" where that raises PSWrapperError; every other error passes.
    std::string GetStringOrEmpty(DescriptorKeyID key) const;
    // The list under key, adopted over listProcs: "ActionDescriptor::GetList"
    ActionList GetList(DescriptorKeyID key, const ActionListProcs* listProcs) const;
};

} // namespace hm
