#pragma once
// The categorized model of a thumbnail library: one top row per category (display text
// the category's name, CategoryVisibleRole its open state), the library's items as
// their children, exactly as top rows of a flat ThumbnailModel (knob rows below them).
// ThumbnailStructure fills it; the thumbnail canvas shows it through a
// ThumbnailProxyModel.
//
// The row-numbered and name-based operations walk the items of all categories as one
// list: item n is the n-th child when the children of category 0 are counted first,
// then those of category 1, and so on.  Child counts are read afresh at every step.
//
// Threads: GUI thread only.

#include "orvane/gui/qt/ThumbnailModel.h"

namespace hm {

class ThumbnailCanvasModel : public ThumbnailModel {
    Q_OBJECT
public:
    explicit ThumbnailCanvasModel(const PathHelper& paths, QObject* parent = nullptr);
    ~ThumbnailCanvasModel() override;

    // The number of items over all categories.
    int count() const override;
    // The package of item n, parsed from its recipe text with the engine.  n outside
    // [0, count()) fails an assertion; the recipe reader's errors pass on.
    RecipePackagePtr blueprintAt(int n) const override;
    // The package of the first item (in item order) whose NameRole equals name byte
    // for byte; NotFound when none does.
    RecipePackagePtr blueprintNamed(const std::string& name) const override;
    // The index of item n (a child row of its category); invalid when there is none.
    QModelIndex indexForRow(int n) const override;
    // The index of the first item whose NameRole equals name; NotFound when none does.
    QModelIndex indexNamed(const std::string& name) const override;

    // Emits dataAboutToChange(index, role), then stores the value as
    // QStandardItemModel does and returns its result.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Called by the filler once the categories are rebuilt: emits categoriesRebuilt(),
    // which a ThumbnailProxyModel over this model answers by filtering afresh.
    void announceRebuilt();

signals:
    // Before every change through setData.
    void dataAboutToChange(const QModelIndex& index, int role);
    // After the categories and their items have been rebuilt.
    void categoriesRebuilt();
};

} // namespace hm
