// The animated splitter: sizes between two lists, paired handles, cursors.
#include "orvane/gui/qt/OrvaneSplitter.h"
#include "orvane/gui/qt/OrvaneSplitterHandle.h"
#include "orvane/gui/qt/SplitterAnimation.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace hm {
namespace {

// Puts a splitter and its handles through size changes, cursor changes and mouse drags, then reads
// the outcome back from the live widgets. One test steps an animation by hand between two size
// lists, another switches handles on and off, and the last drags handles joined by signals.
// Splitter3 serves the drags: 4 x 150 + 3 x 6 fills its width of 618 exactly, so no pane is
// rescaled and the handles start at x = 150, 306 and 462.
struct Splitter3 {
    Splitter3()
    {
        splitter.setHandleWidth(6);
        for (int i = 0; i < 4; ++i) {
            auto* l = new QLabel(QString::number(i));
            l->setMinimumSize(0, 0);
            splitter.addWidget(l);
        }
        splitter.resize(618, 100);
        splitter.show();
        splitter.setSizes({150, 150, 150, 150});
        QCoreApplication::processEvents();
    }
    OrvaneSplitter splitter;
};

// A subclass only to step the animation by hand.
struct SteppedAnimation : SplitterAnimation {
    using SplitterAnimation::updateCurrentValue;
};

TEST(OrvaneSplitterTest, AnimationMovesBetweenTheLists)
{
    OrvaneSplitter splitter;
    for (int i = 0; i < 3; ++i)
        splitter.addWidget(new QLabel(QString::number(i)));
    splitter.setHandleWidth(0);
    // With handles of width 0 the sizes must add up to the width, 600 + 0 + 256 = 856; otherwise
    // the splitter would rescale them and the exact comparisons would fail.
    splitter.resize(856, 50);
    splitter.show();
    splitter.setSizes({600, 0, 256});

    SteppedAnimation animation;
    animation.splitter = &splitter;
    animation.setStartSizes({600, 0, 256});
    animation.setEndSizes({400, 200, 256});
    animation.setStartValue(0.0);
    animation.setEndValue(1.0);
    // So long that the animation's own clock adds next to no progress between the manual steps.
    animation.setDuration(100000);

    animation.updateCurrentValue(0.5);  // stopped: nothing moves
    EXPECT_EQ(splitter.sizes(), (QList<int>{600, 0, 256}));

    animation.start();
    animation.updateCurrentValue(0.5);
    // Halfway, each pane is the mean of its ends: (600 + 400) / 2 = 500 and (0 + 200) / 2 = 100.
    EXPECT_EQ(splitter.sizes(), (QList<int>{500, 100, 256}));

    animation.pause();
    animation.updateCurrentValue(1.0);
    EXPECT_EQ(splitter.sizes(), (QList<int>{500, 100, 256}));
    animation.stop();
}

TEST(OrvaneSplitterTest, HandleCursorFollowsItsEnabledState)
{
    for (const auto& [orientation, cursor] : {std::pair{Qt::Horizontal, Qt::SplitHCursor},
                                              std::pair{Qt::Vertical, Qt::SplitVCursor}}) {
        OrvaneSplitter splitter;
        splitter.setOrientation(orientation);
        splitter.addWidget(new QLabel(QStringLiteral("a")));
        splitter.addWidget(new QLabel(QStringLiteral("b")));
        QSplitterHandle* handle = splitter.handle(1);
        ASSERT_NE(qobject_cast<OrvaneSplitterHandle*>(handle), nullptr);
        handle->setEnabled(false);
        EXPECT_EQ(handle->cursor().shape(), Qt::ArrowCursor);
        handle->setEnabled(true);
        EXPECT_EQ(handle->cursor().shape(), cursor);
    }
}

TEST(OrvaneSplitterTest, TrackedHandlesMoveTogether)
{
    Splitter3 s;
    OrvaneSplitter& splitter = s.splitter;
    splitter.firstHandle = 1;
    splitter.secondHandle = 3;
    // The starting gap between the tracked handles, 462 - 150.
    splitter.handleDistance = 312;
    for (int i : {1, 2, 3})
        QObject::connect(static_cast<OrvaneSplitterHandle*>(splitter.handle(i)), &OrvaneSplitterHandle::handlePressed,
                         &splitter, &OrvaneSplitter::setHandleDown);
    QObject::connect(&splitter, &QSplitter::splitterMoved, &splitter, &OrvaneSplitter::moveSplitterSlot);
    const auto handleX = [&](int i) { return splitter.handle(i)->geometry().x(); };
    ASSERT_EQ(handleX(1), 150);
    ASSERT_EQ(handleX(3), 462);

    const auto drag = [&](int i, int dx) {
        QSplitterHandle* h = splitter.handle(i);
        const QPoint start(3, 50);
        QTest::mousePress(h, Qt::LeftButton, {}, start);
        // The move is built by hand because QSplitterHandle follows the pointer only while the
        // event lists the left button as held. It keeps the offset of the press, so the handle
        // shifts by exactly dx.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(dx, 0)), h->mapToGlobal(QPointF(start + QPoint(dx, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h, &move);
        QTest::mouseRelease(h, Qt::LeftButton, {}, start + QPoint(dx, 0));
    };

    // A press of an untracked handle leaves the flags alone.
    drag(2, 0);
    EXPECT_FALSE(splitter.firstHandleDown);
    EXPECT_FALSE(splitter.secondHandleDown);

    // The flag outlives the release; it changes sides when the other tracked handle is pressed.
    drag(1, 30);
    EXPECT_TRUE(splitter.firstHandleDown);
    EXPECT_EQ(handleX(1), 180);
    EXPECT_EQ(handleX(3), 180 + 312);

    drag(3, -40);
    EXPECT_TRUE(splitter.secondHandleDown);
    EXPECT_FALSE(splitter.firstHandleDown);
    // Handle 3 stood at 492 after the first drag, so it lands on 492 - 40 = 452 and pulls handle 1
    // back to 140.
    EXPECT_EQ(handleX(3), 452);
    EXPECT_EQ(handleX(1), 452 - 312);
}

} // namespace
} // namespace hm
