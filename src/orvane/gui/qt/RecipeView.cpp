/*
 * Lays out a single StyletView inside a margin and forwards its change signals, so that listeners
 * can connect to the panel alone.
 */
#include "orvane/gui/qt/RecipeView.h"

#include "orvane/gui/qt/StyletView.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <QVBoxLayout>

namespace hm {

// The panel is the view's Qt parent and deletes it, so the destructor has nothing to free.
RecipeView::RecipeView(QWidget* parent) : QWidget(parent), view_(new StyletView(this))
{
    HM_LOG(GUI_INFO, "RecipeView::ctor ", logging::formatPointer(this));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(view_);
    connect(view_, &StyletView::knobsChanged, this, &RecipeView::knobsChanged);
    connect(view_, &StyletView::newUndoRedoReady, this, &RecipeView::newUndoRedoReady);
}

RecipeView::~RecipeView()
{
    HM_LOG(GUI_INFO, "RecipeView::dtor ", logging::formatPointer(this));
}

} // namespace hm
