#pragma once
// The name of an event's type for the event log: the enumerator's own name for the
// types the log knows, "QEvent<N>" with the number for every other.  Any thread.

#include <QEvent>

#include <string>

namespace hm {

std::string eventTypeName(const QEvent* event);
std::string eventTypeName(QEvent::Type type);

} // namespace hm
