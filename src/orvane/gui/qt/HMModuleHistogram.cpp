/*
 * Builds the histogram panel: a histogram in the body, an exclusive RGB and Mono pair in the
 * footer, and a header for its text. Pictures and hover positions are passed on to the histogram,
 * and header text comes back through its newHeaderText signal. The button handlers and the hover
 * slots set the histogram's public fields directly, so they request the repaint themselves.
 */
#include "orvane/gui/qt/HMModuleHistogram.h"

#include "orvane/gui/qt/HMHistogram.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/HMModuleHeaderFooter.h"

#include <QButtonGroup>
#include <QHBoxLayout>

namespace hm {

namespace {
// Shared by setting and clearing the header text, so both leave the same alignment.
constexpr int kHeaderAlignment = Qt::AlignRight | Qt::AlignVCenter;
}

HMModuleHistogram::HMModuleHistogram(QWidget* parent, util::fj::ForkJoinPool* workers)
    : HMModuleWidget(parent),
      buttons(new QButtonGroup(this)),
      rgbButton(new HMModuleButton(QStringLiteral("RGB"))),
      monoButton(new HMModuleButton(QStringLiteral("Mono"))),
      histogram(new HMHistogram(this, workers))
{
    connect(histogram, &HMHistogram::newHeaderText, this, &HMModuleHistogram::updateHeaderText);

    QPalette grey = palette();
    grey.setColor(QPalette::All, QPalette::Base, QColor(230, 230, 230));
    setPalette(grey);
    setWidget(histogram);

    rgbButton->setCheckable(true);
    rgbButton->setChecked(true);
    monoButton->setCheckable(true);
    monoButton->setRightBorder(true);
    for (HMModuleButton* b : {rgbButton, monoButton}) {
        b->setFocusPolicy(Qt::ClickFocus);
        buttons->addButton(b);
    }
    buttons->setExclusive(true);
    // This has to follow the grouping: in an exclusive group, checking Mono unchecks RGB, which
    // was checked above. Mode 1 is Mono and 0 is RGB, as the click handlers set them.
    if (histogram->mode == 1)
        monoButton->setChecked(true);
    // clicked is not emitted by setChecked, so the initial state set above never runs these
    // handlers.
    connect(rgbButton, &QAbstractButton::clicked, this, &HMModuleHistogram::rgbClicked);
    connect(monoButton, &QAbstractButton::clicked, this, &HMModuleHistogram::monoClicked);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    row->addWidget(rgbButton);
    row->addWidget(monoButton);
    // The buttons were created without a parent; installing the layout makes them children of the
    // footer, which then owns them.
    footer->setLayout(row);

    // Equal minimum and maximum heights keep a layout from stretching or shrinking the panel.
    setMinimumHeight(kHeight);
    setMaximumHeight(kHeight);
    fixedHeight = true;
}

void HMModuleHistogram::setImage(const ImagePtr& image)
{
    histogram->setImage(image);
}

void HMModuleHistogram::setOrigImage(const ImagePtr& image)
{
    histogram->setOrigImage(image);
}

void HMModuleHistogram::recalculate()
{
    histogram->recalculate();
}

void HMModuleHistogram::rgbClicked(bool)
{
    histogram->mode = 0;
    histogram->update();
}

void HMModuleHistogram::monoClicked(bool)
{
    histogram->mode = 1;
    histogram->update();
}

void HMModuleHistogram::topPanelClicked(bool shown)
{
    // Only the histogram is hidden or shown here; header and footer are left alone.
    histogram->setVisible(shown);
}

void HMModuleHistogram::previewImageHoveredAt(QPoint position, QRect pictureRect)
{
    histogram->previewHoveredAt(position, pictureRect);
}

void HMModuleHistogram::origImageHoveredAt(QPoint position, QRect pictureRect)
{
    histogram->origHoveredAt(position, pictureRect);
}

void HMModuleHistogram::previewImageHoverEnter()
{
    // Entering only sets the flag; header text appears once the histogram emits newHeaderText.
    histogram->hover = true;
    histogram->update();
}

void HMModuleHistogram::previewImageHoverLeave()
{
    histogram->hover = false;
    // The last text would otherwise stay in the header after the pointer has gone.
    header->setText(QStringLiteral(""), kHeaderAlignment);
    header->update();
    histogram->update();
}

void HMModuleHistogram::updateHeaderText(const QString& text)
{
    header->setText(text, kHeaderAlignment);
    header->update();
}

} // namespace hm
