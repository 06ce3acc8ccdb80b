#pragma once
// The filter between a ThumbnailCanvasModel and the thumbnail canvas.  An item is shown
// when the standard filter (QSortFilterProxyModel's expression against the filter role
// and column) accepts it, except the stylet "basics", which is never shown.  A category
// is shown when the standard filter accepts at least one of its items; "basics" takes no
// part in that test, so a category whose only item is "basics" still shows as an empty
// header.  A category without items is hidden.
//
// Over a ThumbnailCanvasModel the proxy filters afresh whenever the model announces a
// rebuild (categoriesRebuilt): a category row is inserted before its items, so the
// proxy's own bookkeeping would otherwise keep it hidden.
//
// Threads: GUI thread only.

#include <QSortFilterProxyModel>

namespace hm {

class ThumbnailProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit ThumbnailProxyModel(QObject* parent = nullptr);
    ~ThumbnailProxyModel() override;

    void setSourceModel(QAbstractItemModel* model) override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QMetaObject::Connection rebuilt_;
};

} // namespace hm
