// The recipe's stylet view with the basics panel linked above it, driven by keys,
// sliders and drags as a hand would.
#include "EditorViews.h"

#include "orvane/gui/qt/HMParamItem.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/RecipeModel.h"
#include "orvane/gui/qt/StyletSpinBox.h"
#include "tincture/stylet/StyletFixtures.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>

namespace hm {
namespace {

using test::basicsAndThreeStylets;
using test::EditorViews;
using test::topRowNames;

// An invalid index holds no data, so the name is then an empty string and a comparison fails with
// a readable message.
QString nameOf(const QModelIndex& index)
{
    return index.data(NameRole).toString();
}

// Searches the row widgets under the viewport for the one whose model index equals the given one,
// and gives null when none shows it. Callers therefore assert on the result before they use its
// slider or send it an event.
HMParamItem* rowShowing(StyletView* view, const QModelIndex& index)
{
    for (HMParamItem* row : view->viewport()->findChildren<HMParamItem*>())
        if (row->modelIndex() == index)
            return row;
    return nullptr;
}

// Rows are stacked from the top, 20 pixels for a header and 24 for a knob: A fills 0 to 43, B's
// header starts at 44 and its one shown knob at 64, and C follows at 88. A row that is not shown
// takes no height, so the rows below it close up.
TEST(StyletViewTest, HiddenRowsVisualRectAndIndexAt)
{
    EditorViews editor(basicsAndThreeStylets());
    StyletView* view = editor.stylets;
    const int width = view->viewport()->width();
    struct Row {
        int top, knob;  // knob -1: the header
        int y;          // -1: hidden
    };
    // Checks the mapping both ways for each row: from index to rectangle, then from a point back
    // to the index. The indexes are built anew on every call, so the same lambda serves again
    // after the layout has changed.
    const auto check = [&](const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            const QModelIndex index = row.knob < 0 ? editor.top(row.top) : editor.knob(row.top, row.knob);
            SCOPED_TRACE(nameOf(index).toStdString() + " " + std::to_string(row.knob));
            // An empty rectangle offers no point to ask indexAt about, so a hidden row is done
            // after this one check.
            if (row.y < 0) {
                EXPECT_TRUE(view->visualRect(index).isEmpty());
                continue;
            }
            const int h = row.knob < 0 ? 20 : 24;
            EXPECT_EQ(view->visualRect(index), QRect(0, row.y, width, h));
            EXPECT_EQ(view->indexAt({5, row.y}), index);
            // The last pixel inside the row: for y 20 and height 24 this is 43, while 44 must
            // already belong to the next row. Asking at both edges catches a boundary that is off
            // by one.
            EXPECT_EQ(view->indexAt({5, row.y + h - 1}), index);
        }
    };
    // basics belongs to the panel; B is closed, C open.
    check({{0, -1, -1}, {0, 0, -1}, {1, -1, 0}, {1, 0, 20}, {2, -1, 44}, {2, 0, 64}, {2, 1, -1},
           {2, 2, -1}, {3, -1, 88}, {3, 0, 108}, {3, 1, 132}});
    // C's second knob starts at 132 and is 24 high, so 156 is the first pixel below all rows.
    EXPECT_FALSE(view->indexAt({5, 156}).isValid());

    // A closed stylet also shows its current knob (one the cursor held when it closed;
    // the cursor itself never moves onto a hidden row).
    view->changeCurrentFocus(editor.knob(2, 2));
    // B.k2 is hidden at this point, so the request is refused and there is still no current index.
    EXPECT_FALSE(view->currentIndex().isValid());
    // Sets the index directly, past the refusal of changeCurrentFocus, to reach the state of a
    // closed stylet that holds the cursor.
    view->setCurrentIndex(editor.knob(2, 2));
    // B.k2 now follows B.k0 at 64 + 24 = 88 while B.k1 between them stays hidden, and C moves down
    // by one knob row, its header from 88 to 112.
    check({{2, 0, 64}, {2, 1, -1}, {2, 2, 88}, {3, -1, 112}, {3, 0, 132}, {3, 1, 156}});
    EXPECT_FALSE(view->indexAt({5, 180}).isValid());

    // The basics panel: a 10-pixel header band, then every basics knob.
    const int panelWidth = editor.basics->viewport()->width();
    EXPECT_EQ(editor.basics->visualRect(editor.top(0)), QRect(0, 0, panelWidth, 10));
    // The second knob lies below the band and one knob row: 10 + 24 = 34.
    EXPECT_EQ(editor.basics->visualRect(editor.knob(0, 1)), QRect(0, 34, panelWidth, 24));
    // The panel shares the model but lays out only the basics knobs, so a knob of A has no
    // rectangle in it.
    EXPECT_TRUE(editor.basics->visualRect(editor.knob(1, 0)).isEmpty());
}

// Walks one cursor up to the first knob of the panel, down to the last knob of C and back into the
// panel. Each step starts where the one before ended, so the order of the table matters.
TEST(StyletViewTest, TheCursorMovesAcrossTheTwoViews)
{
    EditorViews editor(basicsAndThreeStylets());
    editor.stylets->changeCurrentFocus(editor.top(1));
    // Focus asked for A's header ends on A's first knob, which is the starting point of the table
    // below.
    ASSERT_EQ(editor.flaggedRows(), QStringList{"A.k0"});
    struct Step {
        Qt::Key key;
        bool inBasics;
        const char* current;
    };
    // Up on basics.k0 and Down on C.k1 stay where they are, so the cursor does not wrap at either
    // end. Down from B.k0 goes straight to C.k0, because B is closed and its other knobs are
    // hidden.
    const Step steps[] = {
        {Qt::Key_Up, true, "basics.k1"},  {Qt::Key_Up, true, "basics.k0"},   {Qt::Key_Up, true, "basics.k0"},
        {Qt::Key_Down, true, "basics.k1"}, {Qt::Key_Down, false, "A.k0"},     {Qt::Key_Down, false, "B.k0"},
        {Qt::Key_Down, false, "C.k0"},     {Qt::Key_Down, false, "C.k1"},     {Qt::Key_Down, false, "C.k1"},
        {Qt::Key_Up, false, "C.k0"},       {Qt::Key_Up, false, "B.k0"},       {Qt::Key_Up, false, "A.k0"},
        {Qt::Key_Up, true, "basics.k1"},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        // The key goes to whichever view holds the cursor now. When the cursor crosses over, one
        // view receives the press and the other must end up with the cursor and the keyboard
        // focus.
        QTest::keyClick(editor.viewWithCursor(), step.key);
        StyletView* expected = step.inBasics ? static_cast<StyletView*>(editor.basics) : editor.stylets;
        StyletView* other = step.inBasics ? editor.stylets : static_cast<StyletView*>(editor.basics);
        // Stops the whole test on a mismatch, since every later step would start from the wrong
        // row.
        ASSERT_EQ(editor.viewWithCursor(), expected);
        EXPECT_EQ(nameOf(expected->currentIndex()), QString::fromLatin1(step.current));
        // The two views act as one cursor: the view that was left must give up its current index,
        // or both would show a current row.
        EXPECT_FALSE(other->currentIndex().isValid());
        EXPECT_TRUE(expected->hasFocus());
        // Exactly one row is flagged across both views, so the flag of the previous row must be
        // cleared even when that row is in the other view.
        EXPECT_EQ(editor.flaggedRows(), QStringList{step.current});
    }
}

// Drives keys and typed numbers against a knob whose range runs from 0 to 100. A plain step is 10
// and a Ctrl step is 1, so 95 + 10 stops at 100 and 5 - 10 stops at 0, while 98 + 1 gives 99
// untouched by the limit.
TEST(StyletViewTest, EveryValuePathIsClamped)
{
    struct Case {
        const char* what;
        double start;
        std::function<void(StyletView*)> act;
        double expected;
    };
    // Builds an action for the table. The key and modifiers are captured by value because the
    // returned lambda runs long after this call has ended.
    const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m](StyletView* view) { QTest::keyClick(view, k, m); };
    };
    const Case cases[] = {
        {"Right", 95, key(Qt::Key_Right), 100},
        {"Ctrl+Right", 98, key(Qt::Key_Right, Qt::ControlModifier), 99},
        {"Left", 5, key(Qt::Key_Left), 0},
        {"+", 50, key(Qt::Key_Plus), 60},
        {"[", 50, key(Qt::Key_BracketLeft), 40},
        {"Ctrl+[", 50, key(Qt::Key_BracketLeft, Qt::ControlModifier), 49},
        {"typed 250", 50, [](StyletView* view) { view->applyNumber(250); }, 100},
        {"typed -5", 50, [](StyletView* view) { view->applyNumber(-5); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorViews editor(basicsAndThreeStylets());
        // Writes the start value straight into the model, so that only the action under test goes
        // through the view. Each case has its own editor and inherits nothing from the one before.
        editor.model.setData(editor.knob(1, 0), c.start, ValueRole);
        editor.stylets->changeCurrentFocus(editor.knob(1, 0));
        c.act(editor.stylets);
        EXPECT_EQ(editor.knob(1, 0).data(ValueRole).toDouble(), c.expected);
    }
}

// A knob keeps the value it holds until a hand changes it, and the hand's number is read
// as typed: the number editor takes a point, a small range moves in tenths.
TEST(StyletViewTest, AValueIsReadAsTypedAndKeptUntilChanged)
{
    struct Case {
        const char* what;
        double maximum, start;
        const char* typed;  // into the number editor, then Return; null: a key instead
        Qt::KeyboardModifiers modifiers;
        double expected;
    };
    // On 0..5 the steps shrink to a tenth of those on 0..100: Right adds 1 (0.5 to 1.5) and
    // Ctrl+Right adds 0.1 (0.5 to 0.6). The two cases that type nothing demand the old value back,
    // so closing the editor must not write a rounded 33.3333.
    const Case cases[] = {
        {"editor opened and closed", 5, 0.5, "", {}, 0.5},
        {"editor opened and closed on a wide range", 100, 33.3333, "", {}, 33.3333},
        {"0.5 into 0..5", 5, 3, "0.5", {}, 0.5},
        {"2.5 into 0..5", 5, 3, "2.5", {}, 2.5},
        {"2.5 into 0..100", 100, 50, "2.5", {}, 2.5},
        {"Right on 0..5", 5, 0.5, nullptr, Qt::NoModifier, 1.5},
        {"Ctrl+Right on 0..5", 5, 0.5, nullptr, Qt::ControlModifier, 0.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorViews editor(basicsAndThreeStylets());
        const QModelIndex knob = editor.knob(1, 0);
        editor.model.setData(knob, c.maximum, MaximumRole);
        editor.model.setData(knob, c.start, ValueRole);
        editor.stylets->changeCurrentFocus(knob);
        // A null pointer selects the key case. A string without characters is different: it opens
        // the number editor and confirms it with no typing.
        if (!c.typed) {
            QTest::keyClick(editor.stylets, Qt::Key_Right, c.modifiers);
        } else {
            QTest::keyClick(editor.stylets, Qt::Key_F2);
            auto* field = editor.stylets->viewport()->findChild<StyletSpinBox*>();
            // Guards the pointer before its use below; an editor that exists but is hidden would
            // not be the one F2 opened.
            ASSERT_TRUE(field && field->isVisible());
            if (*c.typed) {
                // The typed text must replace the number shown; without the selection it could be
                // added to the old digits.
                field->selectAll();
                QTest::keyClicks(field, c.typed);
            }
            // The field shows its whole text.
            EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), field->width()) << field->text().toStdString();
            QTest::keyClick(field, Qt::Key_Return);
        }
        // Steps of a tenth are not exact in binary floating point, so the comparison leaves a tiny
        // tolerance, far below any rounding to a shown number of decimals.
        EXPECT_NEAR(knob.data(ValueRole).toDouble(), c.expected, 1e-12);
    }

    // A value drag's first move (no distance yet) leaves 0.5; each pixel is a tenth.
    EditorViews editor(basicsAndThreeStylets());
    const QModelIndex knob = editor.knob(1, 0);
    editor.model.setData(knob, 5.0, MaximumRole);
    editor.model.setData(knob, 0.5, ValueRole);
    editor.stylets->offsetSliderValue(0, knob);
    EXPECT_EQ(knob.data(ValueRole).toDouble(), 0.5);
    // Three pixels at a tenth each: 0.5 + 3 * 0.1 = 0.8.
    editor.stylets->offsetSliderValue(3, knob);
    EXPECT_NEAR(knob.data(ValueRole).toDouble(), 0.8, 1e-12);
}

// Both views edit one model: a knob gets its number editor only in the view that shows
// it, and what is typed there lands on that knob.
TEST(StyletViewTest, TheNumberEditorOpensOnlyWhereItsKnobIsShown)
{
    EditorViews editor(basicsAndThreeStylets());
    const QModelIndex knob = editor.knob(1, 0);
    // The panel is asked to edit a knob of A, which it does not show. The editor widget exists in
    // the panel all the same, so the check is on its visibility and not on a null pointer.
    editor.basics->editIndexValue(knob);
    const auto* hidden = editor.basics->viewport()->findChild<StyletSpinBox*>();
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->isVisible());

    editor.stylets->editIndexValue(knob);
    auto* field = editor.stylets->viewport()->findChild<StyletSpinBox*>();
    ASSERT_TRUE(field && field->isVisible());
    // Nothing is selected by hand here: the exact 70 expected below requires the digits to replace
    // the old text rather than join it.
    QTest::keyClicks(field, "70");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(knob.data(ValueRole).toDouble(), 70);
    // The panel's own first knob keeps its 50, so the number did not land on a row of the other
    // view.
    EXPECT_EQ(editor.knob(0, 0).data(ValueRole).toDouble(), 50);
}

// A slider move writes the model at once, but the two reports wait for a pause. This checks that a
// run of moves gives one knobsChanged and then one newUndoRedoReady.
TEST(StyletViewTest, SliderMovesCommitOnceAfterTheLastMove)
{
    EditorViews editor(basicsAndThreeStylets());
    StyletView* view = editor.stylets;
    QSignalSpy knobs(view, &StyletView::knobsChanged);
    QSignalSpy undo(view, &StyletView::newUndoRedoReady);
    // Two spies can count their signals but not tell which came first, so both handlers append to
    // one shared list.
    QStringList order;
    QObject::connect(view, &StyletView::knobsChanged, [&] { order << "knobs"; });
    QObject::connect(view, &StyletView::newUndoRedoReady, [&] { order << "undo"; });

    QElapsedTimer sinceLast;
    // Five moves 20 ms apart spread over about 80 ms, well inside the 200 ms delay. Each value
    // differs from the last, as a QSlider signals only a real change.
    for (int value = 51; value <= 55; ++value) {
        // Looked up again for every move, so no widget pointer is held across the event processing
        // in qWait.
        HMParamItem* row = rowShowing(view, editor.knob(1, 0));
        ASSERT_NE(row, nullptr);
        row->slider->setValue(value);
        // Restarted after each move, so that in the end it measures from the last one only.
        sinceLast.start();
        QTest::qWait(20);
        EXPECT_EQ(knobs.count(), 0);
    }
    // The model already holds the last value while both reports are still pending.
    EXPECT_EQ(editor.knob(1, 0).data(ValueRole).toDouble(), 55);
    ASSERT_TRUE(undo.wait(2000));
    // The timer restarts with every move: nothing is reported until about 200 ms after
    // the last (Qt's coarse timers may fire 5 % early; one that did not restart would
    // fire some 100 ms after the last move).
    EXPECT_GE(sinceLast.elapsed(), 150);
    // Gives a surplus report time to arrive before the list is compared as a whole.
    QTest::qWait(10);
    EXPECT_EQ(order, (QStringList{"knobs", "undo"}));
}

// A mime drag of the rows the hand drags, sent to the view as the window system would.
struct Dragging {
    // Takes ownership of the mime data, which the models' mimeData hands to its caller. The events
    // carry only a plain pointer to it, so the data must live as long as the drag.
    Dragging(StyletView* view, QMimeData* data) : view(view), data(data) {}

    void enter(QPoint at, QWidget* to = nullptr)
    {
        // A target other than the viewport receives the event directly, and the position then
        // counts in that widget's own coordinates.
        QDragEnterEvent e(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(to ? to : view->viewport(), &e);
    }
    void move(QPoint at)
    {
        QDragMoveEvent e(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    }
    void leave()
    {
        QDragLeaveEvent e;
        QApplication::sendEvent(view->viewport(), &e);
        // The view acts on a leave only after events have run, so they are processed here and
        // callers can check the restored rows right away.
        QApplication::processEvents();
    }
    void drop(QPoint at)
    {
        QDropEvent e(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &e);
    }
    // Computed from the layout at the moment of the call. Rows move while the drag goes on, so a
    // point taken earlier may lie over a different row.
    QPoint over(const QModelIndex& index) const { return view->visualRect(index).center(); }

    StyletView* view;
    std::unique_ptr<QMimeData> data;
};

TEST(StyletViewTest, EachCompletedChangeIsOneUndoStep)
{
    struct Case {
        const char* what;
        std::function<void(EditorViews&)> act;
        bool waits;  // commits 200 ms after the change
    };
    // The typed number case calls applyNumber twice, as when 1 and then 12 are entered, and still
    // expects one step. The number editor and the drop have a clear end and report at once.
    const Case cases[] = {
        {"typed number",
         [](EditorViews& e) {
             e.stylets->applyNumber(1);
             e.stylets->applyNumber(12);
         },
         true},
        {"key step", [](EditorViews& e) { QTest::keyClick(e.stylets, Qt::Key_Right); }, true},
        {"number editor",
         [](EditorViews& e) {
             QTest::keyClick(e.stylets, Qt::Key_F2);
             auto* editor = e.stylets->viewport()->findChild<StyletSpinBox*>();
             // An assertion inside a lambda returns from the lambda only; the loop below still
             // goes on to count the undo steps.
             ASSERT_TRUE(editor && editor->isVisible());
             editor->selectAll();
             QTest::keyClicks(editor, "77");
             QTest::keyClick(editor, Qt::Key_Return);
             EXPECT_FALSE(editor->isVisible());
             EXPECT_EQ(e.knob(1, 0).data(ValueRole).toDouble(), 77);
         },
         false},
        {"reorder drag",
         [](EditorViews& e) {
             e.stylets->setDragCurrentIndex(2);
             Dragging drag(e.stylets, e.model.mimeData({e.top(2)}));
             drag.enter(drag.over(e.top(1)));
             // The row moves during the drag, before the drop. The repeated move and the drop over
             // the same target must leave the order as it is and add no further undo step.
             drag.move(drag.over(e.top(3)));
             drag.move(drag.over(e.top(3)));
             drag.drop(drag.over(e.top(3)));
             EXPECT_EQ(topRowNames(e.model), (QStringList{"basics", "A", "C", "B"}));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorViews editor(basicsAndThreeStylets());
        // The cursor is placed before the spy exists, so only the action itself can be counted.
        editor.stylets->changeCurrentFocus(editor.knob(1, 0));
        QSignalSpy undo(editor.stylets, &StyletView::newUndoRedoReady);
        c.act(editor);
        if (c.waits) {
            EXPECT_EQ(undo.count(), 0);
            EXPECT_TRUE(undo.wait(2000));
        }
        // Waits longer than the 200 ms delay, so a second, late commit would be counted too. With
        // 0 it only lets pending events run.
        QTest::qWait(c.waits ? 250 : 0);
        EXPECT_EQ(undo.count(), 1);
    }
}

TEST(StyletViewTest, ADragThatLeavesRestoresTheRows)
{
    EditorViews editor(basicsAndThreeStylets());
    StyletView* view = editor.stylets;
    editor.model.setData(editor.knob(1, 0), 17.0, ValueRole);
    QSignalSpy undo(view, &StyletView::newUndoRedoReady);
    const QStringList start{"basics", "A", "B", "C"};

    // A recipe stylet dragged over another, then over a knob row (which takes the drag
    // without leaving the view), then out of the view.
    view->setDragCurrentIndex(1);
    {
        Dragging drag(view, editor.model.mimeData({editor.top(1)}));
        drag.enter(drag.over(editor.top(1)));
        // Dragged downwards, A lands behind the row it is over and so becomes the last one.
        drag.move(drag.over(editor.top(3)));
        EXPECT_EQ(topRowNames(editor.model), (QStringList{"basics", "B", "C", "A"}));
        // Sent without running events, unlike Dragging::leave, because the enter on the knob row
        // follows at once. That enter must take back the pending restore: the order still has A
        // last after events have run.
        QDragLeaveEvent leave;
        QApplication::sendEvent(view->viewport(), &leave);
        HMParamItem* knobRow = rowShowing(view, editor.knob(1, 0));
        ASSERT_NE(knobRow, nullptr);
        drag.enter({5, 5}, knobRow);
        QApplication::processEvents();
        EXPECT_EQ(topRowNames(editor.model), (QStringList{"basics", "B", "C", "A"}));
        drag.leave();
        EXPECT_EQ(topRowNames(editor.model), start);
        // The edited 17 must come back with the row, not only the row's name.
        EXPECT_EQ(editor.knob(1, 0).data(ValueRole).toDouble(), 17);
    }

    // A library stylet dragged below the rows and over A, then out.
    view->finishDragEvent();
    test::appendStylet(editor.ephemeral, test::styletWithKnobs("X", 1));
    {
        Dragging drag(view, editor.ephemeral.mimeData({editor.ephemeral.index(0, 0)}));
        drag.enter({5, 300});
        drag.move({5, 300});
        EXPECT_EQ(topRowNames(editor.model), (QStringList{"basics", "A", "B", "C", "X"}));
        // X is moved in front of A, not inserted a second time: the list still holds five rows.
        drag.move(drag.over(editor.top(1)));
        EXPECT_EQ(topRowNames(editor.model), (QStringList{"basics", "X", "A", "B", "C"}));
        drag.leave();
        EXPECT_EQ(topRowNames(editor.model), start);
    }

    // A recipe stylet dragged below the rows goes last, and nothing is lost when it
    // comes back.
    view->setDragCurrentIndex(2);
    {
        Dragging drag(view, editor.model.mimeData({editor.top(2)}));
        drag.enter(drag.over(editor.top(2)));
        drag.move({5, 300});
        EXPECT_EQ(topRowNames(editor.model), (QStringList{"basics", "A", "C", "B"}));
        drag.move(drag.over(editor.top(1)));
        // Dragged upwards, B lands in front of the row it is over, the opposite of a drag
        // downwards.
        EXPECT_EQ(topRowNames(editor.model), (QStringList{"basics", "B", "A", "C"}));
        drag.leave();
        EXPECT_EQ(topRowNames(editor.model), start);
    }
    // None of the three abandoned drags may leave an undo step behind.
    EXPECT_EQ(undo.count(), 0);
}

// Repeats the reorder over a real RecipeModel fed from a library recipe, and follows an edited
// value through the moved row into the written recipe text.
TEST(StyletViewTest, AReorderDragOverTheRecipeModelKeepsTheEditedValues)
{
    test::StyletEngine looks;
    looks.write("looks.stylet",
                test::styletFile({test::stylet("warm", "Warm", test::numberKnob("amount", "Amount", 0, 1, 0, 100, 50),
                                               test::copyChain()),
                                  test::stylet("cool", "Cool", test::numberKnob("depth", "Depth", 0, 1, 0, 10, 3),
                                               test::copyChain())}));
    looks.load();
    const PathHelper paths;
    RecipeModel model(paths);
    model.setEngine(looks.engine);
    ThumbnailModel library(paths);
    library.setEngine(looks.engine);
    library.makeItem(RecipePackage::loadFromString("Two\nwarm:Warm\n\tamount\t10\ncool:Cool\n\tdepth\t2\n", looks.engine),
                     false, {}, -1);
    {
        // Fills the recipe by dropping the library's first item on the empty model, which brings
        // in both of its stylets.
        const std::unique_ptr<QMimeData> two(library.mimeData({library.index(0, 0)}));
        model.dropMimeData(two.get(), Qt::CopyAction, 0, 0, {});
    }
    ASSERT_EQ(topRowNames(model), (QStringList{"Warm", "Cool"}));

    RecipeView panel;
    StyletView* view = panel.styletView();
    view->setModel(&model);
    // The view needs a size and a processed layout before visualRect can give the drag points.
    panel.resize(300, 300);
    panel.show();
    QApplication::processEvents();
    view->changeCurrentFocus(model.index(1, 0));
    view->applyNumber(9);
    // The report of the edit above is still waiting for its delay, and no event loop runs from
    // here on, so the single signal counted at the end comes with the drop.
    QSignalSpy undo(view, &StyletView::newUndoRedoReady);

    view->setDragCurrentIndex(1);
    Dragging drag(view, model.mimeData({model.index(1, 0)}));
    drag.enter(drag.over(model.index(1, 0)));
    drag.move(drag.over(model.index(0, 0)));
    // Row 0 is looked up again and is now the dragged Cool itself; dropping it there must keep the
    // order.
    drag.drop(drag.over(model.index(0, 0)));

    EXPECT_EQ(topRowNames(model), (QStringList{"Cool", "Warm"}));
    EXPECT_EQ(model.index(0, 0, model.index(0, 0)).data(ValueRole).toDouble(), 9);
    std::ostringstream text;
    model.createRecipeBlueprint()->writeToStream(text);
    // The tab and the line break around the entry make it match a whole line, so a 90 or the
    // original 2 would fail.
    EXPECT_NE(text.str().find("\tdepth\t9\n"), std::string::npos) << text.str();
    EXPECT_EQ(undo.count(), 1);
}

} // namespace
} // namespace hm
