#pragma once
// Recipe-shaped rows made in code for the editor views' tests and benchmark: one top
// row per stylet (NameRole, ShownRole, ExpandedRole) with one child row per knob
// (NameRole and the value roles), as the recipe model lays them out.

#include <QStandardItemModel>

#include <vector>

namespace hm::test {

struct KnobRow {
    QString name;
    double value = 50;
    double minimum = 0;
    double maximum = 100;
};

struct StyletRows {
    QString name;
    std::vector<KnobRow> knobs;
    bool expanded = false;
    bool shown = true;
};

// Knobs named "<stylet>.k0", "<stylet>.k1", ... at 50 of 0..100.
StyletRows styletWithKnobs(const QString& name, int knobs, bool expanded = false);

// Appends one stylet block; returns its top row's index.
QModelIndex appendStylet(QStandardItemModel& model, const StyletRows& stylet);

// The display texts of model's top rows, in order.
QStringList topRowNames(const QAbstractItemModel& model);

} // namespace hm::test
