/*
 * Builds a small recipe editor in a real window and reads its cursor state back for tests. The
 * given stylets fill one model, which both the basics panel and the recipe's stylet view then
 * show, and the two views are linked so the cursor can pass between them. The window is shown and
 * its events are processed before the row widgets are laid out, so a test starts with rows in
 * place.
 */
#include "EditorViews.h"

#include "orvane/gui/qt/ItemRoles.h"

#include <QApplication>
#include <QVBoxLayout>

namespace hm::test {

EditorViews::EditorViews(const std::vector<StyletRows>& rows, int recipeHeight)
{
    for (const StyletRows& stylet : rows)
        appendStylet(model, stylet);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    basics = new BasicAdjustmentsView;
    recipe = new RecipeView;
    stylets = recipe->styletView();
    basics->setFixedHeight(84);
    recipe->setFixedHeight(recipeHeight);
    layout->addWidget(basics);
    layout->addWidget(recipe);
    // The cast gives both list elements one pointer type, which the loop's braces need.
    for (StyletView* view : {static_cast<StyletView*>(basics), stylets}) {
        view->setFocusPolicy(Qt::ClickFocus);
        view->setModel(&model);
        view->ephemeralModel = &ephemeral;
    }
    stylets->viewAbove = basics;
    basics->viewBelow = stylets;
    window.resize(300, 84 + recipeHeight);
    window.show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
    basics->layoutItemWidgets();
    stylets->layoutItemWidgets();
}

StyletView* EditorViews::viewWithCursor() const
{
    // The panel is asked first, so it wins if both views have a valid current index.
    if (basics->currentIndex().isValid())
        return basics;
    if (stylets->currentIndex().isValid())
        return stylets;
    return nullptr;
}

QStringList EditorViews::flaggedRows() const
{
    QStringList names;
    // Each stylet comes before its own knobs, and both levels are checked, so a stray second flag
    // shows up in the list.
    for (int t = 0; t < model.rowCount(); ++t) {
        if (top(t).data(CurrentRole).toBool())
            names << top(t).data(NameRole).toString();
        for (int k = 0; k < model.rowCount(top(t)); ++k)
            if (knob(t, k).data(CurrentRole).toBool())
                names << knob(t, k).data(NameRole).toString();
    }
    return names;
}

std::vector<StyletRows> basicsAndThreeStylets()
{
    return {styletWithKnobs("basics", 2), styletWithKnobs("A", 1), styletWithKnobs("B", 3),
            styletWithKnobs("C", 2, true)};
}

} // namespace hm::test
