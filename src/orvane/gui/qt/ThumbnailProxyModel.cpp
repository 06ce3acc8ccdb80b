/*
 * Chooses row by row which source rows the canvas sees, testing top rows by their children and the
 * rest by themselves, and filters again when the source model announces a rebuild.
 */
#include "orvane/gui/qt/ThumbnailProxyModel.h"

#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/ThumbnailCanvasModel.h"

namespace hm {

ThumbnailProxyModel::ThumbnailProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

ThumbnailProxyModel::~ThumbnailProxyModel() = default;

void ThumbnailProxyModel::setSourceModel(QAbstractItemModel* model)
{
    // Does nothing on the first call, when the handle is still empty; later it keeps a replaced
    // model from invalidating this proxy.
    disconnect(rebuilt_);
    QSortFilterProxyModel::setSourceModel(model);
    if (auto* canvasModel = qobject_cast<ThumbnailCanvasModel*>(model))
        rebuilt_ = connect(canvasModel, &ThumbnailCanvasModel::categoriesRebuilt, this,
                           &ThumbnailProxyModel::invalidate);
}

bool ThumbnailProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!sourceParent.isValid()) {
        const QModelIndex category = sourceModel()->index(sourceRow, 0);
        const int children = sourceModel()->rowCount(category);
        // Calls the base filter, not this override, so "basics" counts here; the first accepted
        // child settles it.
        for (int child = 0; child < children; ++child)
            if (QSortFilterProxyModel::filterAcceptsRow(child, category))
                return true;
        return false;
    }
    const QModelIndex item = sourceModel()->index(sourceRow, 0, sourceParent);
    if (item.data(NameRole).toString() == QLatin1String("basics"))
        return false;
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

} // namespace hm
