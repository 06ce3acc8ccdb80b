// The recipe editor's layout over a generated recipe, offscreen: a full layout of the
// recipe view (every row walked, the rows in the viewport bound and placed) and one
// knob row's bind.
#include "Bench.h"
#include "OffscreenApp.h"

#include "orvane/RecipeRows.h"
#include "orvane/gui/qt/HMParamItem.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/RecipeView.h"
#include "orvane/gui/qt/StyletView.h"
#include "util/log/Log.h"

#include <QStandardItemModel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Takes the sample at the rank rounded down, without interpolation: of 200 values, 0.95 picks
// index 189 and 0.5 picks index 99. v must not be empty, or size() - 1 wraps; the caller's --reps
// of at least 1 ensures that.
double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * (v.size() - 1))];
}

int editorViewBench(const hm::bench::Args& args)
{
    using hm::bench::option;
    const int stylets = int(hm::bench::wholeNumber(option(args, "--stylets", "30"), "--stylets", 0, INT_MAX));
    const int knobs = hm::bench::positiveCount(option(args, "--knobs", "4"), "--knobs");
    const int reps = hm::bench::positiveCount(option(args, "--reps", "200"), "--reps");
    // Qt needs its application object before the first widget. Declared first, it is also
    // destroyed last, after the panel and the model.
    hm::bench::OffscreenApp app;

    // An open recipe: every knob row shows.
    QStandardItemModel model;
    // One fixed stylet comes first, so the generated ones start at top-level row 1, the row given
    // the focus below.
    hm::test::appendStylet(model, hm::test::styletWithKnobs("basics", 3));
    for (int s = 0; s < stylets; ++s)
        hm::test::appendStylet(model, hm::test::styletWithKnobs(QStringLiteral("look%1").arg(s), knobs, true));
    hm::RecipeView panel;
    hm::StyletView* view = panel.styletView();
    view->setModel(&model);
    panel.resize(300, 800);
    panel.show();
    // Lets the events queued by showing the panel run now, so that their work does not fall into
    // the first timed layout.
    QCoreApplication::processEvents();
    view->changeCurrentFocus(model.index(1, 0));

    std::vector<double> layouts;
    for (int r = 0; r < reps; ++r) {
        const auto start = std::chrono::steady_clock::now();
        view->layoutItemWidgets();
        layouts.push_back(hm::bench::msSince(start));
    }

    // A child of the viewport but on the stack: it is destroyed before the panel, which therefore
    // never tries to delete it.
    hm::HMParamItem row(view->viewport());
    row.setGeometry(0, 0, view->viewport()->width(), hm::HMParamItem::RowHeight);
    // The indexes are collected before the clock starts, so walking the model is not counted as
    // binding.
    std::vector<QModelIndex> knobRows;
    for (int t = 0; t < model.rowCount(); ++t)
        for (int k = 0; k < model.rowCount(model.index(t, 0)); ++k)
            knobRows.push_back(model.index(k, 0, model.index(t, 0)));
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r)
        for (const QModelIndex& knob : knobRows)
            row.bind(knob, view);
    // Milliseconds become microseconds, divided by the number of binds: 200 rounds over 100 knob
    // rows is 20000. The product is taken in double, so large options cannot overflow an int.
    const double bindUs = hm::bench::msSince(start) * 1000.0 / (static_cast<double>(reps) * knobRows.size());

    hm::bench::print("rows", static_cast<double>(knobRows.size() + model.rowCount()), "rows");
    hm::bench::print("layout_ms", percentile(layouts, 0.95), "ms");
    hm::bench::print("layout_median_ms", percentile(layouts, 0.5), "ms");
    hm::bench::print("bind_us", bindUs, "us/row");
    return 0;
}

const hm::bench::Register reg("editor-view", editorViewBench);

} // namespace
