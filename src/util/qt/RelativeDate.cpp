/*
 * Turns the distance between two moments into a label, trying the forms from nearest to farthest:
 * future, today or yesterday, weekday, full date. The order matters, as each test relies on the
 * earlier ones having failed.
 */
#include "util/qt/RelativeDate.h"

#include <QTime>

namespace hm {

namespace {

constexpr const char* kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string clockText(const QTime& time)
{
    const int hour = time.hour();
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    const int minute = time.minute();
    return std::to_string(twelve) + ":" + (minute < 10 ? "0" : "") + std::to_string(minute) +
           (hour < 12 ? " AM" : " PM");
}

} // namespace

std::string relativeDateText(const QDateTime& reference, const QDateTime& moment)
{
    // A history entry's time comes from a file.
    if (!moment.isValid() || !reference.isValid())
        return {};
    if (moment > reference)
        return "Sometime in the future... is your clock right?";
    const std::string clock = clockText(moment.time());
    // Negative for the past and cut towards zero: 86399 seconds back gives -23, 86400 gives -24.
    const qint64 hours = reference.secsTo(moment) / 3600;
    if (hours >= -23)
        return (moment.date().day() == reference.date().day() ? "Today at " : "Yesterday at ") + clock;
    const QDate date = moment.date();
    // Just under seven days back still gives -167; seven full days give -168 and the date form.
    if (hours >= -167)
        return std::string(kWeekdays[date.dayOfWeek() - 1]) + " at " + clock;
    return std::string(kMonths[date.month() - 1]) + "/" + std::to_string(date.day()) + "/" +
           std::to_string(date.year()) + " at " + clock;
}

std::string relativeDateTextFromNow(const QDateTime& moment)
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return relativeDateText(now, moment);
}

} // namespace hm
