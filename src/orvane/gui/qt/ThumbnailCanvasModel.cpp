/*
 * Implements the item-numbered and name-based lookups over a two-level tree, where items sit under
 * category rows. count(), indexForRow() and indexNamed() walk the categories in row order; the two
 * blueprint getters turn the index found into a package through the base class's blueprintFor().
 */
#include "orvane/gui/qt/ThumbnailCanvasModel.h"

#include "orvane/gui/qt/ItemRoles.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm {

using logging::formatPointer;

ThumbnailCanvasModel::ThumbnailCanvasModel(const PathHelper& paths, QObject* parent) : ThumbnailModel(paths, parent)
{
    HM_LOG(GUI_NOTICE, "ThumbnailCanvasModel::ctor ", formatPointer(this));
}

ThumbnailCanvasModel::~ThumbnailCanvasModel()
{
    HM_LOG(GUI_NOTICE, "ThumbnailCanvasModel::dtor ", formatPointer(this));
}

int ThumbnailCanvasModel::count() const
{
    int total = 0;
    for (int category = 0; category < rowCount(); ++category)
        total += rowCount(index(category, 0));
    return total;
}

QModelIndex ThumbnailCanvasModel::indexForRow(int n) const
{
    // A negative n has to stop here, since n < total + children would hold for it at the first
    // category.
    if (n < 0)
        return {};
    int total = 0;
    for (int category = 0; category < rowCount(); ++category) {
        const QModelIndex parent = index(category, 0);
        const int children = rowCount(parent);
        // With categories of 3 and 2 children, n = 4 passes the first (4 < 3 fails, total becomes
        // 3) and yields child 1 of the second.
        if (n < total + children)
            return index(n - total, 0, parent);
        total += children;
    }
    return {};
}

RecipePackagePtr ThumbnailCanvasModel::blueprintAt(int n) const
{
    const QModelIndex item = indexForRow(n);
    HM_ASSERT_F(item.isValid(), " blueprintAt: no item %d of %d", n, count());
    return blueprintFor(item);
}

QModelIndex ThumbnailCanvasModel::indexNamed(const std::string& name) const
{
    const QByteArray wanted = QByteArray::fromStdString(name);
    for (int category = 0; category < rowCount(); ++category) {
        const QModelIndex parent = index(category, 0);
        for (int row = 0; row < rowCount(parent); ++row) {
            const QModelIndex item = index(row, 0, parent);
            if (item.data(NameRole).toString().toUtf8() == wanted)
                return item;
        }
    }
    throw NotFound(name);
}

RecipePackagePtr ThumbnailCanvasModel::blueprintNamed(const std::string& name) const
{
    return blueprintFor(indexNamed(name));
}

bool ThumbnailCanvasModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Emitted before the base stores anything, so a slot called directly still reads the old
    // value, and emitted even if storing then fails.
    emit dataAboutToChange(index, role);
    return ThumbnailModel::setData(index, value, role);
}

void ThumbnailCanvasModel::announceRebuilt()
{
    emit categoriesRebuilt();
}

} // namespace hm
