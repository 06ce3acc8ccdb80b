#pragma once
// Base of the recipe editor's row widgets.  A view lays pooled rows over its viewport
// and rebinds them to other model rows on every layout; a row shows the row it was last
// bound to.  GUI thread only.

#include <QPersistentModelIndex>
#include <QWidget>

class QAbstractItemView;

namespace hm {

class HMItemWidget : public QWidget {
    Q_OBJECT
public:
    explicit HMItemWidget(QWidget* parent = nullptr) : QWidget(parent) {}

    // Stores index and refreshes the widget for it.  The view binds only valid, visible
    // rows, and only rows that are children of its viewport; the bindings assert that.
    virtual void bind(QModelIndex index, QAbstractItemView* view) = 0;

    // Invalid once the bound row (or its model) is gone.
    QModelIndex modelIndex() const { return index; }

protected:
    QPersistentModelIndex index;
};

} // namespace hm
