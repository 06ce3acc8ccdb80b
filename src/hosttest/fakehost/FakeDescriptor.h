#pragma once
// The test host's scripting values: descriptors (keys in put order), lists and references.
// Values nested in another are immutable snapshots, so a put is a copy.

#include "plugin/hostapi/HostTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hm::fake {

struct Descriptor;
struct List;

struct ReferencePart {
    DescriptorClassID cls = 0;
    bool enumerated = false;
    DescriptorEnumTypeID enumType = 0;
    DescriptorEnumID enumValue = 0;
};

struct Reference {
    std::vector<ReferencePart> parts;
};

struct Value {
    DescriptorTypeID type = 0; // one of HOST_TYPE_*
    std::string text;
    double number = 0;
    std::int32_t integer = 0;
    bool boolean = false;
    DescriptorClassID cls = 0; // an object's class, a class value, an enumeration's type
    DescriptorEnumID enumValue = 0;
    std::shared_ptr<const Descriptor> object;
    std::shared_ptr<const List> list;
    std::shared_ptr<const Reference> reference;

    static Value ofText(std::string text);
    static Value ofFloat(double number);
    static Value ofInteger(std::int32_t integer);
    static Value ofBoolean(bool boolean);
    static Value ofClass(DescriptorClassID cls);
    static Value ofEnumerated(DescriptorEnumTypeID type, DescriptorEnumID value);
    static Value ofObject(DescriptorClassID cls, Descriptor object);
    static Value ofList(List list);
    static Value ofReference(Reference reference);
};

struct Descriptor {
    std::vector<std::pair<DescriptorKeyID, Value>> entries;

    const Value* find(DescriptorKeyID key) const;
    // Replaces the key's value in place, or appends it.
    void put(DescriptorKeyID key, Value value);
};

struct List {
    std::vector<Value> items;
};

// "'Mk  '"; bytes outside printable ASCII as \xNN.
std::string fourCC(std::uint32_t code);
// One-line text of a value or descriptor for logs: {'Nm  ': "Orvane", 'ovpV': 0.25, ...};
// numbers in the C locale's format whatever the global locale, a float always with a
// decimal point (0.0) and an integer never.
std::string describe(const Value& value);
std::string describe(const Descriptor& descriptor);
std::string describe(const Reference& reference);

} // namespace hm::fake
