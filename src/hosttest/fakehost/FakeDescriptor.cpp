/*
 * Builds the test host's typed values, keeps them in descriptors and renders them as one line of
 * text. A factory sets the type tag and the fields that go with it, and the writers switch on that
 * tag to know which fields to read. Nested objects, lists and references sit behind shared
 * pointers to const, so copies of a value share them. The write overloads call one another to
 * follow the nesting, and text collects their output for the describe functions.
 */
#include "hosttest/fakehost/FakeDescriptor.h"

#include "plugin/hostapi/HostCodes.h"

#include <charconv>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string_view>

namespace hm::fake {

Value Value::ofText(std::string text)
{
    Value v;
    v.type = HOST_TYPE_TEXT;
    v.text = std::move(text);
    return v;
}

Value Value::ofFloat(double number)
{
    Value v;
    v.type = HOST_TYPE_FLOAT;
    v.number = number;
    return v;
}

Value Value::ofInteger(std::int32_t integer)
{
    Value v;
    v.type = HOST_TYPE_INTEGER;
    v.integer = integer;
    return v;
}

Value Value::ofBoolean(bool boolean)
{
    Value v;
    v.type = HOST_TYPE_BOOLEAN;
    v.boolean = boolean;
    return v;
}

Value Value::ofClass(DescriptorClassID cls)
{
    Value v;
    v.type = HOST_TYPE_CLASS;
    v.cls = cls;
    return v;
}

Value Value::ofEnumerated(DescriptorEnumTypeID type, DescriptorEnumID value)
{
    Value v;
    v.type = HOST_TYPE_ENUMERATED;
    // The enumeration's type goes into cls, the field that holds the class for objects; type
    // itself only says that this is an enumeration.
    v.cls = type;
    v.enumValue = value;
    return v;
}

Value Value::ofObject(DescriptorClassID cls, Descriptor object)
{
    Value v;
    v.type = HOST_TYPE_OBJECT;
    v.cls = cls;
    // The descriptor is moved into a new const object, so later changes to the caller's own copy
    // do not reach this value.
    v.object = std::make_shared<const Descriptor>(std::move(object));
    return v;
}

Value Value::ofList(List list)
{
    Value v;
    v.type = HOST_TYPE_LIST;
    v.list = std::make_shared<const List>(std::move(list));
    return v;
}

Value Value::ofReference(Reference reference)
{
    Value v;
    v.type = HOST_TYPE_REFERENCE;
    v.reference = std::make_shared<const Reference>(std::move(reference));
    return v;
}

// Searches in put order and returns null for an unknown key. The pointer leads into entries, so a
// put that appends may leave it dangling.
const Value* Descriptor::find(DescriptorKeyID key) const
{
    for (const auto& [k, v] : entries)
        if (k == key)
            return &v;
    return nullptr;
}

void Descriptor::put(DescriptorKeyID key, Value value)
{
    for (auto& [k, v] : entries)
        if (k == key) {
            // Replacing in place keeps the key's position: putting a, b and then a again leaves
            // the order a, b.
            v = std::move(value);
            return;
        }
    entries.emplace_back(key, std::move(value));
}

std::string fourCC(std::uint32_t code)
{
    std::string out = "'";
    // Takes the highest byte first, so 0x4D6B2020 reads 'Mk  '; a zero byte comes out as \x00.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = static_cast<unsigned char>(code >> shift);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "'";
}

namespace {

// Escapes quotes, backslashes and line breaks so that a text stays on one line with a clear end;
// other bytes pass unchanged.
void quote(std::ostream& out, const std::string& text)
{
    out << '"';
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out << '\\' << c;
        else if (c == '\n')
            out << "\\n";
        else if (c == '\r')
            out << "\\r";
        else if (c == '\t')
            out << "\\t";
        else
            out << c;
    }
    out << '"';
}

// Declared ahead because values and descriptors contain each other.
void write(std::ostream& out, const Descriptor& d);

void write(std::ostream& out, const Reference& r)
{
    out << "ref(";
    for (std::size_t i = 0; i < r.parts.size(); ++i) {
        const ReferencePart& p = r.parts[i];
        out << (i ? ", " : "") << fourCC(p.cls);
        if (p.enumerated)
            out << ' ' << fourCC(p.enumType) << ' ' << fourCC(p.enumValue);
    }
    out << ')';
}

void write(std::ostream& out, const Value& v)
{
    switch (v.type) {
    case HOST_TYPE_TEXT:
        quote(out, v.text);
        break;
    case HOST_TYPE_FLOAT: {
        // Shortest text that reads back the same, with a decimal point even when whole,
        // so that a float never reads as an integer.
        char buf[32];
        // to_chars ignores locales and writes no terminating null, hence the view bounded by the
        // returned end. The shortest form of a double fits easily in 32 bytes.
        const auto end = std::to_chars(buf, buf + sizeof buf, v.number).ptr;
        const std::string_view digits(buf, std::size_t(end - buf));
        out << digits;
        // An exponent or the 'n' of "inf" and "nan" already marks a float, so 1 becomes "1.0"
        // while "1e+30" stays as it is.
        if (digits.find_first_of(".en") == std::string_view::npos)
            out << ".0";
        break;
    }
    case HOST_TYPE_INTEGER:
        out << v.integer;
        break;
    case HOST_TYPE_BOOLEAN:
        out << (v.boolean ? "true" : "false");
        break;
    case HOST_TYPE_CLASS:
        out << "class " << fourCC(v.cls);
        break;
    case HOST_TYPE_ENUMERATED:
        out << fourCC(v.cls) << ' ' << fourCC(v.enumValue);
        break;
    case HOST_TYPE_OBJECT:
        out << fourCC(v.cls);
        write(out, *v.object);
        break;
    case HOST_TYPE_LIST:
        out << '[';
        for (std::size_t i = 0; i < v.list->items.size(); ++i) {
            out << (i ? ", " : "");
            write(out, v.list->items[i]);
        }
        out << ']';
        break;
    case HOST_TYPE_REFERENCE:
        write(out, *v.reference);
        break;
    default:
        // An unknown type is shown by its code, so a log line still comes out whole.
        out << "?" << fourCC(v.type);
    }
}

void write(std::ostream& out, const Descriptor& d)
{
    out << '{';
    for (std::size_t i = 0; i < d.entries.size(); ++i) {
        out << (i ? ", " : "") << fourCC(d.entries[i].first) << ": ";
        write(out, d.entries[i].second);
    }
    out << '}';
}

template <class T>
std::string text(const T& t)
{
    std::ostringstream out;
    // Under a global locale that groups digits, the integer 1234 could otherwise come out as
    // "1,234".
    out.imbue(std::locale::classic());
    write(out, t);
    return out.str();
}

} // namespace

std::string describe(const Value& value) { return text(value); }
std::string describe(const Descriptor& descriptor) { return text(descriptor); }
std::string describe(const Reference& reference) { return text(reference); }

} // namespace hm::fake
