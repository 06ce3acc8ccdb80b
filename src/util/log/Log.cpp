/*
 * Turns names into severities and back, formats the pieces of a statement, and passes finished
 * text to the back-end table. Parsing reports no error: unknown facility names become ALWAYS and
 * unknown levels Warning, so a misspelt setting still changes some threshold. The append functions
 * add to the caller's string, which logStatement fills piece by piece before it calls logText.
 */
#include "util/log/Log.h"

#include "util/log/BackEndTable.h"

#include <boost/algorithm/string.hpp>

#include <charconv>
#include <cstring>
#include <locale>

namespace hm::logging {

namespace {
// Indexed by LogFacility value, so the order must match that enum; facilityFromName returns the
// index found here.
const char* const facilityNames[] = {"ALWAYS", "ATN", "ENG",  "FILTER", "FJ",   "GUI",  "IMAGE",
                                     "PLUGIN", "PS",  "QT",   "TEST",   "TILE", "UTIL", "XML"};
}

const char* facilityName(int facility) noexcept
{
    return facility >= 0 && facility < 14 ? facilityNames[facility] : "UNKNOWN";
}

char severityLetter(int level) noexcept
{
    static const char letters[] = "eac?wnidr";
    return level >= 0 && level < 9 ? letters[level] : '?';
}

int facilityFromName(const std::string& text)
{
    const std::string name = boost::algorithm::to_upper_copy(boost::algorithm::trim_copy(text));
    for (int f = 0; f < 14; ++f)
        if (name == facilityNames[f])
            return f;
    return ALWAYS;
}

int levelFromName(const std::string& text)
{
    const std::string name = boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(text));
    switch (name.empty() ? '\0' : name[0]) {
    case 'a': return Alert;
    case 'c': return Critical;
    case 'd': return Debug;
    case 'e': return Emergency;
    case 'i': return Informational;
    case 'n': return Notice;
    case 'r': return Ridiculous;
    case 'w': return Warning;
    // "off" ends up here too, so setupLogging has to test for it before calling.
    default: return Warning;
    }
}

int parseSeverity(const std::string& text)
{
    std::vector<std::string> parts;
    boost::algorithm::split(parts, text, [](char c) { return c == '.'; }, boost::algorithm::token_compress_on);
    // Text without a dot gets an empty level, hence Warning: "ENG" gives 2 << 4 | 4 = 36.
    parts.resize(std::max<std::size_t>(parts.size(), 2));
    return facilityFromName(parts[0]) << 4 | (levelFromName(parts[1]) & 15);
}

void logText(int severity, std::string_view text)
{
    BackEndTable::dispatch(severity, text.data(), text.size());
}

namespace detail {

void appendSigned(std::string& out, long long v)
{
    // A 64-bit value needs at most 20 characters, sign included, so it fits; to_chars writes no
    // NUL, hence the end pointer below.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendUnsigned(std::string& out, unsigned long long v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendDouble(std::string& out, double v)
{
    // %g with six digits, as a default ostream writes it, without any locale.
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    out.append(buf, r.ptr);
}

void appendCString(std::string& out, const char* s)
{
    out.append(s != nullptr ? s : "(null)");
}

void imbueClassic(std::ostream& os)
{
    os.imbue(std::locale::classic());
}

} // namespace detail

} // namespace hm::logging
