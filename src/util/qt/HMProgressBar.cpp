/*
 * Places the widgets of the progress window by hand and fixes its size, so a change to one
 * position or width has to be checked against the others. The text column starts at x 116 and is
 * 465 wide, ending at 581 of the 592 pixels.
 */
#include "util/qt/HMProgressBar.h"

#include "util/qt/AssetFolder.h"
#include "util/qt/ClientVersion.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace hm::util {

QString productWindowTitle()
{
    return QStringLiteral("Orvane \u00B7 v") + QString::fromLatin1(clientVersion);
}

HMProgressBar::HMProgressBar(QWidget* parent)
    : QWidget(parent),
      iconLabel(new QLabel(this)),
      headlineLabel(new QLabel(this)),
      progressBar(new QProgressBar(this)),
      statusLabel(new QLabel(this)),
      cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
{
    iconLabel->setGeometry(10, 5, 84, 85);
    iconLabel->setPixmap(assetPixmap(paths, kBeakerPicture));

    headlineLabel->setGeometry(116, 11, 465, 20);
    headlineLabel->setFont(QFont(QStringLiteral("Verdana"), 10));
    headlineLabel->setText(QStringLiteral("<font color='#4d4d4d'>Downloading Files</font>"));

    progressBar->setGeometry(116, 38, 465, 20);

    statusLabel->setGeometry(116, 60, 400, 20);
    statusLabel->setFont(QFont(QStringLiteral("Verdana"), 8));

    cancelButton->setFont(QFont(QStringLiteral("Verdana"), 10));
    // No layout sizes the button, so it takes its size from its own text and font; the font must
    // be set first.
    cancelButton->adjustSize();
    cancelButton->move(505, 62);

    setWindowTitle(productWindowTitle());
    setFixedSize(kWidth, kHeight);
}

HMProgressBar::~HMProgressBar() = default;

} // namespace hm::util
