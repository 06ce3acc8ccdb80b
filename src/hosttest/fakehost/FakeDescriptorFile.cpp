/*
 * Saves a descriptor as tagged text and reads it back. A letter for the type precedes each value,
 * and counts precede entries, list items and text bytes, so that Reader knows how much to take
 * without searching for an end. Reader consumes the tokens in the order the writers put them out
 * and throws at the first that does not fit, so both sides have to change together. References
 * have no form in the file.
 */
#include "hosttest/fakehost/FakeDescriptorFile.h"

#include "plugin/hostapi/HostCodes.h"

#include <cstdio>
#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace hm::fake {

namespace {

constexpr int kMaxDepth = 64;

void writeValue(std::ostream& out, const Value& v);

// A descriptor with the single key 0x4E6D2020 and the integer 5 becomes "D 1" and, on the next
// line, "K 4e6d2020 I 5".
void writeDescriptor(std::ostream& out, const Descriptor& d)
{
    out << "D " << d.entries.size() << "\n";
    for (const auto& [key, value] : d.entries) {
        out << "K " << std::hex << std::setw(8) << std::setfill('0') << key << std::dec << " ";
        writeValue(out, value);
    }
}

void writeHex(std::ostream& out, std::uint32_t code)
{
    // The width holds for one output only, but hex would stay on, so dec is restored for the
    // counts and integers that follow.
    out << std::hex << std::setw(8) << std::setfill('0') << code << std::dec;
}

void writeValue(std::ostream& out, const Value& v)
{
    switch (v.type) {
    case HOST_TYPE_TEXT:
        // The length in bytes comes first, so the text needs no escapes and may hold spaces and
        // line breaks.
        out << "T " << v.text.size() << " " << v.text << "\n";
        break;
    case HOST_TYPE_FLOAT:
        // 17 significant digits are enough for a finite double to read back as the same value.
        out << "F " << std::setprecision(17) << v.number << "\n";
        break;
    case HOST_TYPE_INTEGER:
        out << "I " << v.integer << "\n";
        break;
    case HOST_TYPE_BOOLEAN:
        out << "B " << (v.boolean ? 1 : 0) << "\n";
        break;
    case HOST_TYPE_CLASS:
        out << "C ";
        writeHex(out, v.cls);
        out << "\n";
        break;
    case HOST_TYPE_ENUMERATED:
        out << "E ";
        writeHex(out, v.cls);
        out << " ";
        writeHex(out, v.enumValue);
        out << "\n";
        break;
    case HOST_TYPE_OBJECT:
        out << "O ";
        writeHex(out, v.cls);
        out << "\n";
        // A missing object is written as an empty descriptor, "D 0", because Reader expects a
        // descriptor after each "O" line.
        writeDescriptor(out, v.object ? *v.object : Descriptor{});
        break;
    case HOST_TYPE_LIST:
        out << "L " << (v.list ? v.list->items.size() : 0) << "\n";
        if (v.list)
            for (const Value& item : v.list->items)
                writeValue(out, item);
        break;
    default:
        // References end up here too: saving fails rather than dropping a value from the file.
        throw std::runtime_error("descriptor file: a value of type " + fourCC(v.type) + " is not written");
    }
}

class Reader {
public:
    explicit Reader(const std::string& text) : in_(text), size_(text.size()) { in_.imbue(std::locale::classic()); }

    Descriptor descriptor(int depth)
    {
        expect("D", depth);
        const std::size_t n = count();
        Descriptor d;
        for (std::size_t i = 0; i < n; ++i) {
            expect("K", depth);
            const std::uint32_t key = hex();
            // Appended directly rather than through put, so the entries keep the file's order and
            // number.
            d.entries.emplace_back(key, value(depth));
        }
        return d;
    }

    void header()
    {
        std::string magic;
        int version = 0;
        // Only version 1 is accepted, the one descriptorToText writes.
        if (!(in_ >> magic >> version) || magic != "hm-descriptor" || version != 1)
            fail("not a descriptor file");
    }

private:
    [[noreturn]] void fail(const std::string& what) { throw std::runtime_error("descriptor file: " + what); }

    void expect(const char* tag, int depth)
    {
        // The outermost descriptor has depth 0; one at depth 64 is still read, one at 65 is
        // refused.
        if (depth > kMaxDepth)
            fail("nested too deeply");
        std::string t;
        if (!(in_ >> t) || t != tag)
            fail(std::string("expected ") + tag);
    }

    std::size_t count()
    {
        std::size_t n = 0;
        // Each entry, item or text byte takes at least one character, so a count above the size of
        // the whole text must be wrong. It is refused before a string of that length is allocated.
        if (!(in_ >> n) || n > size_)
            fail("bad count");
        return n;
    }

    std::uint32_t hex()
    {
        std::uint32_t v = 0;
        // Without the return to dec, a following count of "10" would be read as 16.
        if (!(in_ >> std::hex >> v >> std::dec))
            fail("bad code");
        return v;
    }

    Value value(int depth)
    {
        std::string tag;
        if (!(in_ >> tag))
            fail("missing value");
        if (tag == "T") {
            const std::size_t n = count();
            // Skips exactly the one space after the length; further spaces belong to the text.
            in_.get();
            std::string text(n, '\0');
            if (!in_.read(text.data(), std::streamsize(n)))
                fail("short text");
            return Value::ofText(std::move(text));
        }
        if (tag == "F") {
            double v = 0;
            if (!(in_ >> v))
                fail("bad number");
            return Value::ofFloat(v);
        }
        if (tag == "I") {
            std::int32_t v = 0;
            if (!(in_ >> v))
                fail("bad integer");
            return Value::ofInteger(v);
        }
        if (tag == "B") {
            int v = 0;
            if (!(in_ >> v))
                fail("bad boolean");
            return Value::ofBoolean(v != 0);
        }
        if (tag == "C")
            return Value::ofClass(hex());
        if (tag == "E") {
            // Read in a statement of its own: as two arguments of one call, the codes could be
            // read in either order.
            const std::uint32_t type = hex();
            return Value::ofEnumerated(type, hex());
        }
        if (tag == "O") {
            const std::uint32_t cls = hex();
            return Value::ofObject(cls, descriptor(depth + 1));
        }
        if (tag == "L") {
            const std::size_t n = count();
            List list;
            // Items count as one level deeper than the list, so an object inside it is checked
            // against the depth limit accordingly.
            for (std::size_t i = 0; i < n; ++i)
                list.items.push_back(value(depth + 1));
            return Value::ofList(std::move(list));
        }
        fail("unknown value tag " + tag);
    }

    std::istringstream in_;
    std::size_t size_;
};

} // namespace

std::string descriptorToText(const Descriptor& d)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "hm-descriptor 1\n";
    writeDescriptor(out, d);
    return out.str();
}

Descriptor descriptorFromText(const std::string& text)
{
    Reader reader(text);
    reader.header();
    // The outermost descriptor's own count decides where reading ends.
    return reader.descriptor(0);
}

} // namespace hm::fake
