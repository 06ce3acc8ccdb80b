#pragma once
// The installer's application style: Qt's Fusion look with the product's light grey
// palette.  GUI thread only.

#include <QProxyStyle>

namespace hm::util {

class HMStyle : public QProxyStyle {
    Q_OBJECT
public:
    HMStyle();
    // Window #EEEEEE, Base white, AlternateBase #F7F7F7, Button #E7E7E7, texts black,
    // for every colour group.
    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
};

} // namespace hm::util
