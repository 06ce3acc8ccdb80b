#pragma once
// The main window's thumbnail-size slider, drawn wholly by the application style.
// GUI thread only.

#include <QSlider>

namespace hm {

class HMThumbnailSlider : public QSlider {
    Q_OBJECT
public:
    explicit HMThumbnailSlider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace hm
