// The recipe editor's row widgets, driven as a hand would over a plain list view.
#include "RecipeRows.h"

#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/HMParamItem.h"
#include "orvane/gui/qt/HMParamItemSignalManager.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/StyletDraggingLabel.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

namespace hm {
namespace {

using test::appendStylet;
using test::KnobRow;
using test::StyletRows;

// A list view over a recipe of one stylet with the given knobs, plus enough filler
// rows to scroll, and one knob row on its viewport bound to knob 0.
struct RowBench {
    explicit RowBench(std::vector<KnobRow> knobs = {{"k0", 30}, {"k1", 250, 0, 500}, {"k2", 12.5, 0, 20}})
    {
        stylet = appendStylet(model, StyletRows{"look", std::move(knobs)});
        for (int i = 0; i < 60; ++i)
            model.appendRow(new QStandardItem(QStringLiteral("filler")));
        view.setModel(&model);
        view.resize(300, 200);
        row = new HMParamItem(view.viewport());
        row->connectTo(&manager);
        view.show();
        row->bind(knob(0), &view);
        row->setGeometry(0, 0, 280, HMParamItem::RowHeight);
        QCoreApplication::processEvents();
    }

    QModelIndex knob(int i) const { return model.index(i, 0, stylet); }

    void send(QWidget* to, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, pos, to->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(to, &event);
    }

    QStandardItemModel model;
    QModelIndex stylet;
    QListView view;
    HMParamItemSignalManager manager;
    HMParamItem* row;
};

TEST(RowWidgetsTest, ValueLabelDragReportsEachMoveThenFinishes)
{
    RowBench bench;
    StyletDraggingLabel* label = bench.row->valueLabel;
    QSignalSpy offsets(&bench.manager, &HMParamItemSignalManager::offsetSlider);
    QSignalSpy hides(&bench.manager, &HMParamItemSignalManager::hideCursor);
    QSignalSpy restores(&bench.manager, &HMParamItemSignalManager::restoreCursor);
    QSignalSpy finished(label, &StyletDraggingLabel::finishedDragging);
    QSignalSpy edits(&bench.manager, &HMParamItemSignalManager::editIndex);

    bench.send(label, QEvent::MouseButtonPress, {10, 10});
    for (int x : {10, 17, 14})
        bench.send(label, QEvent::MouseMove, {x, 10});
    bench.send(label, QEvent::MouseButtonRelease, {14, 10}, Qt::NoButton);

    ASSERT_EQ(offsets.count(), 3);
    const int expected[] = {0, 7, -3};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(offsets[i][0].toInt(), expected[i]);
        EXPECT_EQ(offsets[i][1].toModelIndex(), bench.knob(0));
    }
    EXPECT_EQ(hides.count(), 1);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(restores.count(), 1);
    EXPECT_EQ(edits.count(), 0);

    // A click without a move asks for the number editor instead.
    bench.send(label, QEvent::MouseButtonPress, {10, 10});
    bench.send(label, QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits[0][0].toModelIndex(), bench.knob(0));
    EXPECT_EQ(offsets.count(), 3);
    EXPECT_EQ(finished.count(), 1);
}

TEST(RowWidgetsTest, FarRightClickGivesTheMaximumAndDoubleClickResets)
{
    RowBench bench;
    QSlider* slider = bench.row->slider;
    QSignalSpy changes(&bench.manager, &HMParamItemSignalManager::sliderChanged);
    QSignalSpy focus(&bench.manager, &HMParamItemSignalManager::focusThisElement);
    const QPoint farRight(slider->width() - 1, slider->height() / 2);

    QTest::mouseClick(slider, Qt::LeftButton, {}, farRight);
    EXPECT_EQ(slider->value(), 100);
    ASSERT_GE(changes.count(), 1);
    EXPECT_EQ(changes.first()[0].toInt(), 100);
    EXPECT_EQ(changes.first()[1].toModelIndex(), bench.knob(0));
    EXPECT_GE(focus.count(), 1);

    // Reset value 30, from wherever the double-click's first press put the slider (a
    // hand's double-click comes after a press and a release).
    const QPoint middle(slider->width() / 2, slider->height() / 2);
    QTest::mouseClick(slider, Qt::LeftButton, {}, middle);
    EXPECT_EQ(slider->value(), 50);
    QTest::mouseDClick(slider, Qt::LeftButton, {}, middle);
    EXPECT_EQ(slider->value(), 30);
    EXPECT_EQ(changes.last()[0].toInt(), 30);
}

TEST(RowWidgetsTest, TheWheelScrollsTheListNotTheSlider)
{
    RowBench bench;
    QSlider* slider = bench.row->slider;
    QScrollBar* bar = bench.view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);
    QSignalSpy changes(&bench.manager, &HMParamItemSignalManager::sliderChanged);

    const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
    QWheelEvent wheel(at, slider->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &wheel);

    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(slider->value(), 30);
    EXPECT_EQ(changes.count(), 0);
}

TEST(RowWidgetsTest, RebindingToAnotherKnobEmitsNothing)
{
    RowBench bench;
    QSignalSpy changes(&bench.manager, &HMParamItemSignalManager::sliderChanged);
    QSignalSpy expanders(&bench.manager, &HMParamItemSignalManager::expanderClicked);
    struct Case {
        int knob;
        int minimum, maximum, value;
        const char* text;
    };
    // Each range clamps the value the slider held before.
    const Case cases[] = {{1, 0, 500, 250, "250%"}, {2, 0, 20, 12, "12.5%"}, {0, 0, 100, 30, "30%"}, {1, 0, 500, 250, "250%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        bench.row->bind(bench.knob(c.knob), &bench.view);
        EXPECT_EQ(bench.row->slider->minimum(), c.minimum);
        EXPECT_EQ(bench.row->slider->maximum(), c.maximum);
        EXPECT_EQ(bench.row->slider->value(), c.value);
        EXPECT_EQ(bench.row->valueLabel->text(), QString::fromLatin1(c.text));
        // The expander sits on the first knob of a stylet with more than one.
        EXPECT_EQ(bench.row->expander->isVisibleTo(bench.row), c.knob == 0);
    }
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(expanders.count(), 0);
    // The model was not written either.
    EXPECT_EQ(bench.knob(2).data(ValueRole).toDouble(), 12.5);
}

// The value label shows its whole text however long the value: a right-aligned label
// narrower than its text would show only its end (".3333%").
TEST(RowWidgetsTest, TheValueIsDrawnWhole)
{
    for (const double value : {-33.3333, 0.5}) {
        SCOPED_TRACE(value);
        RowBench bench({{"k0", value, -100, 100}});
        const QString text = bench.row->valueLabel->text();
        const int advance = bench.row->valueLabel->fontMetrics().horizontalAdvance(text);
        const QImage painted = bench.row->grab().toImage();
        // The ink on the value's line, right of the knob's name.
        int left = painted.width(), right = -1;
        for (int y = 0; y < bench.row->nameLabel->height(); ++y)
            for (int x = painted.width() - advance - 20; x < painted.width(); ++x)
                if (qGray(painted.pixel(x, y)) < 140) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_GE(right, 0) << text.toStdString();
        EXPECT_GE(right - left + 1, advance - 4) << text.toStdString() << " drawn over " << right - left + 1 << " of "
                                                 << advance << " px";
    }
}

} // namespace
} // namespace hm
