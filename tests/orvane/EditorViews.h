#pragma once
// The recipe editor as the main window sets it up, made in code for the views' tests:
// the basics panel above the recipe's stylet view, both over one recipe model and one
// ephemeral model, in a shown window.

#include "RecipeRows.h"

#include "orvane/gui/qt/BasicAdjustmentsView.h"
#include "orvane/gui/qt/RecipeView.h"
#include "orvane/gui/qt/StyletView.h"

#include <QStandardItemModel>
#include <QWidget>

namespace hm::test {

struct EditorViews {
    // stylets: the recipe's rows, in order.
    explicit EditorViews(const std::vector<StyletRows>& stylets, int recipeHeight = 400);

    // The view whose keyboard cursor is set, or null.
    StyletView* viewWithCursor() const;
    // The NameRole of every row flagged CurrentRole, in model order.
    QStringList flaggedRows() const;
    QModelIndex top(int row) const { return model.index(row, 0); }
    QModelIndex knob(int row, int k) const { return model.index(k, 0, top(row)); }

    QStandardItemModel model;
    QStandardItemModel ephemeral;
    QWidget window;
    BasicAdjustmentsView* basics;
    RecipeView* recipe;
    StyletView* stylets;
};

// basics (2 knobs), A (1 knob), B (3 knobs, closed), C (2 knobs, open); every knob at
// 50 of 0..100, named "<stylet>.k<n>".
std::vector<StyletRows> basicsAndThreeStylets();

} // namespace hm::test
