/*
 * Pairs the facility FJ with one level per constant and yields plain integers for the first
 * argument of HM_LOG in the pool and worker code; being constexpr, they can be included by several
 * sources without clashing definitions.
 */
#pragma once
// Severities of the fork-join pool's log statements (facility FJ).

#include "util/log/Log.h"

namespace hm::util::fj {

constexpr int FJ_EMERGENCY = hm::logging::severity(hm::logging::FJ, hm::logging::Emergency);
constexpr int FJ_ALERT = hm::logging::severity(hm::logging::FJ, hm::logging::Alert);
constexpr int FJ_CRITICAL = hm::logging::severity(hm::logging::FJ, hm::logging::Critical);
constexpr int FJ_WARNING = hm::logging::severity(hm::logging::FJ, hm::logging::Warning);
constexpr int FJ_NOTICE = hm::logging::severity(hm::logging::FJ, hm::logging::Notice);
constexpr int FJ_INFO = hm::logging::severity(hm::logging::FJ, hm::logging::Informational);
constexpr int FJ_DEBUG = hm::logging::severity(hm::logging::FJ, hm::logging::Debug);

} // namespace hm::util::fj
