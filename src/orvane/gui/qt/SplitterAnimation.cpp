/*
 * Blends a splitter's sizes linearly between two lists on each tick of a running animation.
 */
#include "orvane/gui/qt/SplitterAnimation.h"

#include <QSplitter>

namespace hm {

SplitterAnimation::SplitterAnimation(QObject* parent) : QVariantAnimation(parent) {}

void SplitterAnimation::updateCurrentValue(const QVariant& value)
{
    if (state() != Running || !splitter)
        return;
    const float progress = value.toFloat();
    // A missing end entry keeps its start size.
    QList<int> sizes(startSizes_.size());
    for (qsizetype i = 0; i < startSizes_.size(); ++i) {
        const int end = i < endSizes_.size() ? endSizes_[i] : startSizes_[i];
        // Progress 0.25 from 100 to 200 gives 125; the cast drops any fraction.
        sizes[i] = static_cast<int>(progress * (end - startSizes_[i]) + startSizes_[i]);
    }
    splitter->setSizes(sizes);
}

} // namespace hm
