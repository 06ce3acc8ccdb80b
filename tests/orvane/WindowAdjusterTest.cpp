// The window adjuster raises its window on activation only, one adjuster at a time.

#include "orvane/gui/qt/platform/WindowAdjuster.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace hm {
namespace {

// Counts how often it was raised (raise() announces a z-order change).
class RaisedCounter : public QWidget {
public:
    int raised = 0;

protected:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::ZOrderChange)
            ++raised;
        return QWidget::event(e);
    }
};

void send(QWidget& w, QEvent::Type type)
{
    QEvent e(type);
    QCoreApplication::sendEvent(&w, &e);
}

// Faults caught: raising on deactivation (covering the window the user chose), and a
// filter left behind by the adjuster's destruction.
TEST(WindowAdjusterTest, RaisesOnActivationOnly)
{
    RaisedCounter window;
    {
        const WindowAdjuster adjuster(&window);
        send(window, QEvent::WindowActivate);
        EXPECT_EQ(window.raised, 1);
        send(window, QEvent::WindowDeactivate);
        EXPECT_EQ(window.raised, 1);
    }
    send(window, QEvent::WindowActivate);
    EXPECT_EQ(window.raised, 1);
    // The one-per-process rule ends with the adjuster.
    const WindowAdjuster again(&window);
}

// Fault caught: two adjusters fighting over the stacking order.
TEST(WindowAdjusterDeathTest, ASecondAdjusterEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QWidget a;
            QWidget b;
            const WindowAdjuster first(&a);
            const WindowAdjuster second(&b);
        },
        testing::ExitedWithCode(1), "filter_ == nullptr");
}

} // namespace
} // namespace hm
