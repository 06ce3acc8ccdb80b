#pragma once
// The recipe the user is editing, as rows of a ThumbnailModel: one top row per stylet in
// recipe order (NameRole the stylet's id), one child row per knob (NameRole the knob's
// name, ValueRole its value).  Drops turn library, favourite or recipe rows into recipe
// rows; createRecipeBlueprint turns the rows back into a package for every preview,
// save and undo step.
//
// The engine (setEngine) must be set before the first drop or build; without one both
// fail an assertion (std::logic_error).
//
// Threads: GUI thread only; createRecipeBlueprint may wait on the engine's blueprint
// cache.

#include "orvane/gui/qt/ThumbnailModel.h"

#include <memory>

namespace hm {

class RecipeModel : public ThumbnailModel {
    Q_OBJECT
public:
    explicit RecipeModel(const PathHelper& paths, QObject* parent = nullptr);
    ~RecipeModel() override;

    // Decodes the item-model part of data (copy or move; anything else decodes
    // nothing, which reads as an empty recipe) and parses the first dropped top row's
    // recipe text.  When that row replaces (ReplaceRole), this model is cleared and
    // the stylets go in from row 0; otherwise stylet i goes in at row + i (row -1:
    // at the end), each keeping its knob values and its shown, expanded and current
    // flags.  Returns false: the rows are made here, not moved by the view.  The
    // recipe reader's errors pass on and the model is then unchanged.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // A new package "new recipe" of the rows' stylets in order.  A row whose NameRole
    // names no stylet the engine knows is left out ("styletName did not contain a
    // stylet: <name>" on standard error when the name is not empty).  Each knob row's
    // value is taken as it stands, only held to the knob's interface range
    // (NumberVal::clamped); a knob row naming a knob the stylet lacks throws
    // std::runtime_error naming both.  The last row flagged CurrentRole (a top row: no
    // current knob; a knob row: that knob) makes the current stylet.
    RecipePackagePtr createRecipeBlueprint() const;

private:
    // Where dropped mime data is decoded.
    std::unique_ptr<QStandardItemModel> scratch_;
};

} // namespace hm
