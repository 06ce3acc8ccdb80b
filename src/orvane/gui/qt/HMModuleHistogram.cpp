#include "orvane/gui/qt/HMModuleHistogram.h"

namespace hm {

HMModuleHistogram::HMModuleHistogram(QWidget* parent) : HMModuleWidget(parent)
{
    setMinimumHeight(kHeight);
    setMaximumHeight(kHeight);
    fixedHeight = true;
}

} // namespace hm
