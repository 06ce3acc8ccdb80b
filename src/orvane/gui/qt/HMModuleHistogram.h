#pragma once
// The histogram's side-bar panel: the histogram as its content, always 100 pixels high,
// the "RGB" and "Mono" mode buttons in its footer and the pointer read-out in its
// header.  The main window hands it the preview's images and the preview labels' hover
// signals.  GUI thread only; the pool (not owned) must outlive the panel.

#include "orvane/gui/qt/HMModuleWidget.h"
#include "tincture/ImagePtr.h"

#include <QPoint>
#include <QRect>

class QButtonGroup;

namespace hm {

class HMHistogram;
class HMModuleButton;

namespace util::fj {
class ForkJoinPool;
}

class HMModuleHistogram : public HMModuleWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 100;

    explicit HMModuleHistogram(QWidget* parent = nullptr, util::fj::ForkJoinPool* workers = nullptr);

    void setImage(const ImagePtr& image);
    void setOrigImage(const ImagePtr& image);
    void recalculate();

    QButtonGroup* buttons;
    HMModuleButton* rgbButton;
    HMModuleButton* monoButton;
    HMHistogram* histogram;

public slots:
    void rgbClicked(bool checked);
    void monoClicked(bool checked);
    void topPanelClicked(bool shown);
    void previewImageHoveredAt(QPoint position, QRect pictureRect);
    void origImageHoveredAt(QPoint position, QRect pictureRect);
    void previewImageHoverEnter();
    void previewImageHoverLeave();
    void updateHeaderText(const QString& text);
};

} // namespace hm
