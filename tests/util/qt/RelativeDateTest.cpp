// The history list's "how long ago" labels: the boundaries between today, yesterday, the
// weekday and the full date, the 12-hour clock at midnight and noon, and English names
// under a German locale.

#include "util/qt/RelativeDate.h"

#include "CommaLocale.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace hm {
namespace {

struct DateCase {
    QDateTime moment;
    const char* text;
};

// Reference: Thursday 15 March 2012, 15:00:00.
const QDateTime kReference(QDate(2012, 3, 15), QTime(15, 0, 0));

std::vector<DateCase> cases()
{
    const auto at = [](int month, int day, int hour, int minute, int second = 0) {
        return QDateTime(QDate(2012, month, day), QTime(hour, minute, second));
    };
    return {
        {kReference, "Today at 3:00 PM"},
        {kReference.addSecs(1), "Sometime in the future... is your clock right?"},
        {at(3, 15, 15, 7), "Sometime in the future... is your clock right?"},
        {at(3, 15, 0, 5), "Today at 12:05 AM"},
        {at(3, 15, 12, 5), "Today at 12:05 PM"},
        {at(3, 15, 9, 3), "Today at 9:03 AM"},
        {at(3, 14, 23, 59), "Yesterday at 11:59 PM"},
        {at(3, 14, 15, 1), "Yesterday at 3:01 PM"},     // 23 h 59 min back
        {at(3, 14, 15, 0), "Wednesday at 3:00 PM"},     // 24 h back
        {at(3, 11, 13, 30), "Sunday at 1:30 PM"},
        {at(3, 8, 15, 0, 1), "Thursday at 3:00 PM"},    // 167 h 59 min back
        {at(3, 8, 15, 0), "Mar/8/2012 at 3:00 PM"},     // 168 h back
        {at(1, 7, 16, 5), "Jan/7/2012 at 4:05 PM"},
        {QDateTime(QDate(2011, 12, 25), QTime(0, 0)), "Dec/25/2011 at 12:00 AM"},
        {QDateTime(), ""},
    };
}

void expectTable()
{
    for (const DateCase& c : cases()) {
        SCOPED_TRACE(c.moment.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(relativeDateText(kReference, c.moment), c.text);
    }
}

TEST(RelativeDateTest, FormsAcrossTheBoundaries)
{
    expectTable();
}

TEST(RelativeDateTest, NamesStayEnglishUnderAnotherLocale)
{
    HM_UNDER_COMMA_LOCALE();
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    expectTable();
    QLocale::setDefault(previous);
}

TEST(RelativeDateTest, FromNowIsTodayForThisMoment)
{
    const QDateTime now = QDateTime::currentDateTime().addSecs(-1);
    const std::string text = relativeDateTextFromNow(now);
    // Just after midnight the moment a second ago may be yesterday's.
    EXPECT_TRUE(text.rfind("Today at ", 0) == 0 || text.rfind("Yesterday at ", 0) == 0) << text;
}

} // namespace
} // namespace hm
