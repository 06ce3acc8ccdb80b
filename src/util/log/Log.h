#pragma once
// Log statements: severity = facility << 4 | level.  Any thread may log at any time,
// also before main and during exit.
//
//   HM_LOG(FJ_DEBUG, "ForkJoinPool::submit ", formatPointer(this), " n=", n);
//
// The severity names (FJ_DEBUG, ENG_NOTICE, ...) are declared in util/log/Severities.h.
//
// A statement whose severity the process-wide FacilityGroup refuses costs one
// comparison; its pieces are neither evaluated nor formatted.  Pieces are joined
// without separators: string literals, C strings, std::string / string_view,
// integers (decimal), floating point (as %g), formatPointer(p), and anything with an
// operator<<(std::ostream&, const T&) (formatted in the classic locale).

#include "util/log/FacilityGroup.h"
#include "util/log/PointerInserter.h"
#include "util/log/StatementBuffer.h"

#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace hm::logging {

enum LogFacility { ALWAYS = 0, ATN, ENG, FILTER, FJ, GUI, IMAGE, PLUGIN, PS, QT, TEST, TILE, UTIL, XML };

enum LogLevel { Emergency = 0, Alert, Critical, Level3, Warning, Notice, Informational, Debug, Ridiculous };

constexpr int severity(LogFacility f, LogLevel l) noexcept { return static_cast<int>(f) << 4 | static_cast<int>(l); }

// The front-end test; see FacilityGroup::admits.
inline bool isLogged(int severity) noexcept { return FacilityGroup::instance().admits(severity); }

// "ENG", ... or "UNKNOWN".
const char* facilityName(int facility) noexcept;
// 'e', 'a', 'c', '?', 'w', 'n', 'i', 'd', 'r'; '?' for any other level.
char severityLetter(int level) noexcept;
// Whole-name match after trimming, any letter case; ALWAYS when nothing matches.
int facilityFromName(const std::string& text);
// First letter after trimming, any letter case; Warning when nothing matches.
int levelFromName(const std::string& text);
// "FACILITY.level" (several dots count as one) -> severity.
int parseSeverity(const std::string& text);

// Hands one finished statement to the back ends that admit it.  Used by HM_LOG; also
// for callers that built the text themselves after testing isLogged.
void logText(int severity, std::string_view text);

namespace detail {

void appendSigned(std::string& out, long long v);
void appendUnsigned(std::string& out, unsigned long long v);
void appendDouble(std::string& out, double v);
void appendCString(std::string& out, const char* s);
void imbueClassic(std::ostream& os);

template <class T>
concept Streamable = requires(std::ostream& os, const T& v) { os << v; };

template <class T>
void appendPiece(std::string& out, const T& v)
{
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, char>)
        out.push_back(v);
    else if constexpr (std::is_same_v<D, bool>)
        out.push_back(v ? '1' : '0');
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
        appendSigned(out, v);
    else if constexpr (std::is_integral_v<D>)
        appendUnsigned(out, v);
    else if constexpr (std::is_floating_point_v<D>)
        appendDouble(out, static_cast<double>(v));
    else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>)
        appendCString(out, v);
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        out.append(std::string_view(v));
    else if constexpr (std::is_same_v<D, PointerInserter>)
        out.append(v.view());
    else if constexpr (Streamable<T>) {
        std::ostringstream os;
        imbueClassic(os);
        os << v;
        out += os.view();
    } else if constexpr (std::is_enum_v<D>)
        appendSigned(out, static_cast<long long>(v));
    else
        static_assert(!sizeof(T), "no way to log this piece");
}

} // namespace detail

template <class... Pieces>
void logStatement(int severity, const Pieces&... pieces)
{
    StatementBuffer buffer;
    (detail::appendPiece(buffer.text(), pieces), ...);
    logText(severity, buffer.text());
}

} // namespace hm::logging

#define HM_LOG(sev, ...)                                                   \
    do {                                                                   \
        const int hm_log_severity_ = (sev);                                \
        if (::hm::logging::isLogged(hm_log_severity_)) [[unlikely]]        \
            ::hm::logging::logStatement(hm_log_severity_, __VA_ARGS__);    \
    } while (0)
