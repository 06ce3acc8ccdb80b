#pragma once
// How long ago a moment was, as the history list labels its entries: "Today at 3:07 PM",
// "Yesterday at 12:05 AM", "Tuesday at 9:30 AM" within the week, "Mar/7/2012 at 4:05 PM"
// beyond it, and a warning for a moment in the future.  The names are English whatever
// the locale; the clock is the 12-hour one (12:05 AM just after midnight, 12:05 PM just
// after noon).  Pure functions, any thread.

#include <QDateTime>

#include <string>

namespace hm {

// Both local times; whole hours between them decide the form (a moment less than a day
// back on another day of the month is yesterday).  Empty when either is invalid.
std::string relativeDateText(const QDateTime& reference, const QDateTime& moment);
// The same against the current local time in whole seconds.
std::string relativeDateTextFromNow(const QDateTime& moment);

} // namespace hm
