// The basics panel over the recipe model it shares with the recipe's stylet view.
#include "EditorViews.h"

#include "orvane/gui/qt/HMParamItem.h"
#include "orvane/gui/qt/HMStyletItem.h"
#include "orvane/gui/qt/ItemRoles.h"

#include <QImage>
#include <gtest/gtest.h>

namespace hm {
namespace {

using test::EditorViews;
using test::styletWithKnobs;

// The knob names the panel's rows show inside its viewport, top to bottom.
QStringList knobRowsShown(StyletView* view)
{
    // Each pair puts y before the name, so the sort below gives top to bottom order whatever order
    // findChildren returns the rows in.
    std::vector<std::pair<int, QString>> rows;
    // A row item counts when its rectangle meets the viewport's and it stands for a valid model
    // index; spare or scrolled-out items are passed over.
    for (HMParamItem* row : view->viewport()->findChildren<HMParamItem*>())
        if (view->viewport()->rect().intersects(row->geometry()) && row->modelIndex().isValid())
            rows.emplace_back(row->y(), row->modelIndex().data(NameRole).toString());
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (const auto& [y, name] : rows)
        names << name;
    return names;
}

// The panel and the stylet view share one model, so the panel has to filter: with stylets A,
// basics and B it shows the three basics knobs although basics is neither first nor open.
TEST(BasicAdjustmentsViewTest, ShowsOnlyTheBasicsKnobsEvenClosedAndNoHeader)
{
    struct Case {
        const char* what;
        std::vector<test::StyletRows> rows;
        QStringList shown;
    };
    // The second case has no basics stylet at all, and the panel must then show no knob row rather
    // than those of A or B.
    const Case cases[] = {
        {"closed basics in the middle",
         {styletWithKnobs("A", 2), styletWithKnobs("basics", 3), styletWithKnobs("B", 1)},
         {"basics.k0", "basics.k1", "basics.k2"}},
        {"no basics", {styletWithKnobs("A", 2), styletWithKnobs("B", 1)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorViews editor(c.rows);
        BasicAdjustmentsView* panel = editor.basics;
        EXPECT_EQ(knobRowsShown(panel), c.shown);
        // Header items may exist as children, as long as none of them lies where the viewport
        // would show it.
        for (HMStyletItem* header : panel->viewport()->findChildren<HMStyletItem*>())
            EXPECT_FALSE(panel->viewport()->rect().intersects(header->geometry()));
        // The header band paints only the background: no visibility box, name or trash.
        const QImage painted = panel->viewport()->grab().toImage();
        // Every third column of the top ten pixel rows is sampled; ASSERT stops at the first wrong
        // pixel, so one fault does not print hundreds of failures.
        for (int x = 0; x < painted.width(); x += 3)
            for (int y = 0; y < 10; ++y)
                ASSERT_EQ(painted.pixelColor(x, y), QColor(230, 230, 230)) << x << "," << y;
    }
}

TEST(BasicAdjustmentsViewTest, TheCursorLandsOnTheFirstBasicsKnobWhenTheRestIsRemoved)
{
    EditorViews editor(test::basicsAndThreeStylets());
    // The cursor starts in the lower view, on the first knob of B (model row 2), so the removal
    // has to carry it across to the other view.
    editor.stylets->changeCurrentFocus(editor.knob(2, 0));
    // Rows go from the end, C, then B, then A, which leaves basics at row 0 and makes the cursor's
    // own stylet vanish midway.
    while (editor.model.rowCount() > 1)
        editor.model.removeRow(editor.model.rowCount() - 1);
    EXPECT_EQ(editor.viewWithCursor(), editor.basics);
    EXPECT_EQ(editor.basics->currentIndex(), editor.knob(0, 0));
    EXPECT_FALSE(editor.stylets->currentIndex().isValid());
    EXPECT_EQ(editor.flaggedRows(), QStringList{"basics.k0"});
}

} // namespace
} // namespace hm
