/*
 * Builds stylet rows with knob child rows in a standard item model, straight from plain structs,
 * so that views can be tested without an engine or a recipe.
 */
#include "RecipeRows.h"

#include "orvane/gui/qt/ItemRoles.h"

namespace hm::test {

StyletRows styletWithKnobs(const QString& name, int knobs, bool expanded)
{
    StyletRows stylet{name, {}, expanded, true};
    for (int i = 0; i < knobs; ++i)
        stylet.knobs.push_back({name + QStringLiteral(".k") + QString::number(i)});
    return stylet;
}

QModelIndex appendStylet(QStandardItemModel& model, const StyletRows& stylet)
{
    auto* top = new QStandardItem(stylet.name);
    top->setData(stylet.name, NameRole);
    top->setData(stylet.shown, ShownRole);
    top->setData(stylet.expanded, ExpandedRole);
    top->setData(false, ReplaceRole);
    for (int i = 0; i < static_cast<int>(stylet.knobs.size()); ++i) {
        const KnobRow& knob = stylet.knobs[i];
        auto* child = new QStandardItem(knob.name);
        child->setData(knob.name, NameRole);
        child->setData(knob.value, ValueRole);
        // The starting value doubles as the reset value, so resetting an edited knob brings back
        // what the test supplied.
        child->setData(knob.value, ResetValueRole);
        child->setData(knob.minimum, MinimumRole);
        child->setData(knob.maximum, MaximumRole);
        child->setData(i, KnobIndexRole);
        top->setChild(i, 0, child);
    }
    // The children are attached first, so connected views see a single insertion of a complete
    // block. The model owns the items from here on, and only now does top->index() become valid.
    model.appendRow(top);
    return top->index();
}

QStringList topRowNames(const QAbstractItemModel& model)
{
    QStringList names;
    for (int r = 0; r < model.rowCount(); ++r)
        names << model.index(r, 0).data(Qt::DisplayRole).toString();
    return names;
}

} // namespace hm::test
