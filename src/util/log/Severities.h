/*
 * One macro turns each facility name into eight compile-time severity codes, built by
 * logging::severity from the facility and a level. The macro is undefined at the end, so includers
 * get only the constants.
 */
#pragma once
// Every facility's severities, declared once: FJ_DEBUG, ENG_NOTICE, XML_WARNING, ...

#include "util/log/Log.h"

// F is both pasted into the new names and looked up as logging::F, so it must be spelt as in that
// namespace. Pasted names are scanned for macros again: one that is already a macro would be
// replaced and break the declaration.
#define HM_DECLARE_SEVERITIES(F)                                                            \
    constexpr int F##_EMERGENCY = logging::severity(logging::F, logging::Emergency);        \
    constexpr int F##_ALERT = logging::severity(logging::F, logging::Alert);                \
    constexpr int F##_CRITICAL = logging::severity(logging::F, logging::Critical);          \
    constexpr int F##_WARNING = logging::severity(logging::F, logging::Warning);            \
    constexpr int F##_NOTICE = logging::severity(logging::F, logging::Notice);              \
    constexpr int F##_INFO = logging::severity(logging::F, logging::Informational);         \
    constexpr int F##_DEBUG = logging::severity(logging::F, logging::Debug);                \
    constexpr int F##_RIDICULOUS = logging::severity(logging::F, logging::Ridiculous);

namespace hm {

// The logging set-up line: admitted whatever the settings say.
constexpr int LOG_ALWAYS = logging::severity(logging::ALWAYS, logging::Emergency);

// Gives ATN_EMERGENCY to ATN_RIDICULOUS, made from logging::ATN.
HM_DECLARE_SEVERITIES(ATN)
HM_DECLARE_SEVERITIES(ENG)
HM_DECLARE_SEVERITIES(FILTER)
HM_DECLARE_SEVERITIES(FJ)
HM_DECLARE_SEVERITIES(GUI)
HM_DECLARE_SEVERITIES(IMAGE)
HM_DECLARE_SEVERITIES(PLUGIN)
HM_DECLARE_SEVERITIES(PS)
// Qt defines QT_DEBUG (empty) in builds without NDEBUG.
#pragma push_macro("QT_DEBUG")
#undef QT_DEBUG
HM_DECLARE_SEVERITIES(QT)
#pragma pop_macro("QT_DEBUG")
HM_DECLARE_SEVERITIES(TEST)
HM_DECLARE_SEVERITIES(TILE)
HM_DECLARE_SEVERITIES(UTIL)
HM_DECLARE_SEVERITIES(XML)

} // namespace hm

#undef HM_DECLARE_SEVERITIES
