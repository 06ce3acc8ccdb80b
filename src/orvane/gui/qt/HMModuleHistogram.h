#pragma once
// The histogram's side-bar panel: a module panel whose content is always 100 pixels
// high.  GUI thread only.

#include "orvane/gui/qt/HMModuleWidget.h"

namespace hm {

class HMModuleHistogram : public HMModuleWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 100;

    explicit HMModuleHistogram(QWidget* parent = nullptr);
};

} // namespace hm
