/*
 * Narrows the base view to one branch of the shared model. isIndexHidden is the filter,
 * layoutItemWidgets moves the headers away after the base has laid the rows out, and the removal
 * slot picks a new focus once a single top-level row is left.
 */
#include "orvane/gui/qt/BasicAdjustmentsView.h"

#include "orvane/gui/qt/HMStyletItem.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <exception>

namespace hm {

BasicAdjustmentsView::BasicAdjustmentsView(QWidget* parent) : StyletView(parent)
{
    compactRows = true;
    HM_LOG(GUI_INFO, "BasicAdjustmentsView::ctor ", logging::formatPointer(this));
}

BasicAdjustmentsView::~BasicAdjustmentsView()
{
    HM_LOG(GUI_INFO, "BasicAdjustmentsView::dtor ", logging::formatPointer(this));
}

bool BasicAdjustmentsView::isIndexHidden(const QModelIndex& index) const
{
    if (!index.isValid() || !index.model())
        return true;
    const QString basics = QStringLiteral("basics");
    // Looks one level up only: the item itself and its direct children stay, while a grandchild
    // matches neither test and is hidden.
    return index.data(NameRole).toString() != basics && index.parent().data(NameRole).toString() != basics;
}

void BasicAdjustmentsView::layoutItemWidgets()
{
    // Goes first, so that the moves below have the last word on where the headers stand.
    StyletView::layoutItemWidgets();
    // The header keeps its band at the top, but no header widget shows.
    for (HMStyletItem* header : styletItems)
        header->move(viewport()->width(), 0);
}

void BasicAdjustmentsView::modelRowsRemoved(QModelIndex, int, int)
{
    try {
        if (model() && model()->rowCount() == 1)
            changeCurrentFocus(model()->index(0, 0));
    } catch (const std::exception& e) {
        HM_LOG(GUI_WARNING, "BasicAdjustmentsView::modelRowsRemoved caught an exception: ", e.what());
    }
}

void BasicAdjustmentsView::modelRowsInserted(QModelIndex parent, int start, int end)
{
    StyletView::modelRowsInserted(parent, start, end);
}

} // namespace hm
