#pragma once
// The panel of basic adjustments above the recipe list: only the knobs of the
// "basics" stylet, as plain slider rows without header, indent or expander, all of
// them even when the stylet is collapsed.  It shares the recipe model and the
// ephemeral model with the recipe's stylet view, which is linked below it; the cursor
// moves on between the two.  GUI thread only.

#include "orvane/gui/qt/StyletView.h"

namespace hm {

class BasicAdjustmentsView : public StyletView {
    Q_OBJECT
public:
    explicit BasicAdjustmentsView(QWidget* parent = nullptr);
    ~BasicAdjustmentsView() override;

    void layoutItemWidgets() override;

public slots:
    // When "basics" is all that is left, its first knob takes the cursor.
    void modelRowsRemoved(QModelIndex parent, int start, int end) override;
    void modelRowsInserted(QModelIndex parent, int start, int end) override;

protected:
    bool isIndexHidden(const QModelIndex& index) const override;
};

} // namespace hm
