#pragma once
// Moves a splitter's sizes from a start list to an end list while it runs; the owner
// uses 0.0 and 1.0 as start and end values, so the current value is the progress.
// GUI thread only.

#include <QList>
#include <QPointer>
#include <QVariantAnimation>

class QSplitter;

namespace hm {

class SplitterAnimation : public QVariantAnimation {
    Q_OBJECT
public:
    explicit SplitterAnimation(QObject* parent = nullptr);

    QPointer<QSplitter> splitter;  // not owned

    void setStartSizes(const QList<int>& sizes) { startSizes_ = sizes; }
    void setEndSizes(const QList<int>& sizes) { endSizes_ = sizes; }

protected:
    void updateCurrentValue(const QVariant& value) override;

private:
    QList<int> startSizes_;
    QList<int> endSizes_;
};

} // namespace hm
