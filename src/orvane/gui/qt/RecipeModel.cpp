/*
 * Converts recipe text to model rows and back. A drop is decoded into the scratch model, its first
 * row's text is parsed into a package, and that package is split into one-stylet packages that
 * become rows. The build walks the rows in order, looks each stylet up in the engine by name, and
 * writes the rows' values into fresh knob groups. Successive drops share the scratch model, so
 * each drop empties it first.
 */
#include "orvane/gui/qt/RecipeModel.h"

#include "orvane/gui/qt/ItemRoles.h"
#include "tincture/NumberVal.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>
#include <boost/pointer_cast.hpp>

#include <iostream>
#include <stdexcept>

namespace hm {

using logging::formatPointer;

namespace {

// A knob row's value as the knob stores it: held to the knob's range, otherwise the
// value the row shows (0.5 stays 0.5 through a save, an undo and the preview).
double storedValue(const NumberVal& number, const QVariant& value)
{
    return number.clamped(value.toDouble());
}

} // namespace

RecipeModel::RecipeModel(const PathHelper& paths, QObject* parent)
    : ThumbnailModel(paths, parent), scratch_(std::make_unique<QStandardItemModel>())
{
    HM_LOG(GUI_NOTICE, "RecipeModel::ctor ", formatPointer(this));
}

RecipeModel::~RecipeModel() { HM_LOG(GUI_NOTICE, "RecipeModel::dtor ", formatPointer(this)); }

bool RecipeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex&)
{
    HM_ASSERT(eng_);
    HM_ASSERT_F(row >= -1 && row <= rowCount(), " RecipeModel drop: no row %d of %d", row, rowCount());
    scratch_->clear();
    // The scratch model is empty: the decoded rows start at its row 0.
    scratch_->dropMimeData(data, action, 0, 0, {});
    const QModelIndex first = scratch_->index(0, 0);
    // Parsing comes before clear() below, because a recipe that fails to parse must not cost the
    // user the rows already there.
    const RecipePackagePtr package =
        RecipePackage::loadFromString(first.data(RecipeTextRole).toString().toStdString(), eng_);
    if (first.data(ReplaceRole).toBool()) {
        clear();
        row = 0;
    } else if (row == -1) {
        // Dropping three stylets at -1 on a model of two rows makes them rows 2, 3 and 4.
        row = rowCount();
    }
    const RecipeBlueprint& recipe = *package->blueprint;
    for (std::size_t i = 0; i < recipe.styletCount(); ++i) {
        // Stylets, knobGroups and states run in parallel, so the same index i must pick all three.
        const RecipePackagePtr one = RecipePackage::ofStylet(recipe.stylet(i), {package->knobGroups.at(i)});
        one->states.push_back(package->states.at(i));
        appendBlueprint(one, row + int(i), 0);
    }
    return false;
}

RecipePackagePtr RecipeModel::createRecipeBlueprint() const
{
    HM_ASSERT(eng_);
    auto recipe = boost::make_shared<RecipeBlueprint>("new recipe", BlueprintInfo("new recipe"));
    KnobGroupVector groups;
    std::vector<StyletState> states;
    BlueprintPtr currentStylet;
    std::string currentKnob;
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex top = index(row, 0);
        const std::string name = top.data(NameRole).toString().toStdString();
        const BlueprintPtr stylet = eng_->getBlueprint(name);
        if (!stylet) {
            if (!name.empty())
                std::cerr << "the look \"" << name
                          << "\" is not installed, so the recipe leaves it out: install it again, or choose another look"
                          << std::endl;
            // Skipping before anything is appended keeps stylets, groups and states equally long:
            // with the middle one of three rows unknown, the third becomes index 1 in each.
            continue;
        }
        if (top.data(CurrentRole).toBool()) {
            currentStylet = stylet;
            // A knob flagged under an earlier row belongs to another stylet and must not be paired
            // with this one.
            currentKnob.clear();
        }
        KnobGroupVector knobs = stylet->knobGroups();
        HM_ASSERT_F(!knobs.empty(), " stylet %s has no knob group", name.c_str());
        for (int k = 0; k < rowCount(top); ++k) {
            const QModelIndex knobRow = index(k, 0, top);
            const std::string knobName = knobRow.data(NameRole).toString().toStdString();
            const Knob* knob = nullptr;
            try {
                // Knob rows are matched by name, not by position, and only in the stylet's first
                // group.
                knob = &knobs.front().find(knobName);
            } catch (const Knob::NotFound&) {
                throw std::runtime_error("recipe row " + std::to_string(row) + ": stylet \"" + name +
                                         "\" has no knob \"" + knobName + "\"");
            }
            // The groups are the stylet's fresh clones: this writes only the new package's value.
            const auto number = boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(*knob));
            // With a knob range of 0 to 1, a row value of 1.4 is stored as 1.
            number->value = storedValue(*number, knobRow.data(ValueRole));
            if (knobRow.data(CurrentRole).toBool()) {
                currentStylet = stylet;
                currentKnob = knobName;
            }
        }
        recipe->addStylet(stylet);
        // The group is moved out only after the knob loop, which still searches it for each row.
        groups.push_back(std::move(knobs.front()));
        StyletState state;
        state.shown = top.data(ShownRole).toBool();
        state.expanded = top.data(ExpandedRole).toBool();
        states.push_back(state);
    }
    auto package = boost::make_shared<RecipePackage>(recipe, groups);
    package->states = std::move(states);
    // With no flagged row among those kept, the package gets no setCurrent call.
    if (currentStylet)
        package->setCurrent(currentStylet, currentKnob);
    return package;
}

} // namespace hm
