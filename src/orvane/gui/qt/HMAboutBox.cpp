/*
 * Builds the about window from one HTML template and switches between two pages of a stack, the
 * text and the logging form. The constructor fills in the template's placeholders, lays out the
 * text page and joins the button signals to slots that only change the current page or close the
 * window. Saving is left to the logging form, which saveLogging calls.
 */
#include "orvane/gui/qt/HMAboutBox.h"

#include "orvane/gui/qt/HMINIInterface.h"
#include "util/PathHelper.h"
#include "util/qt/AssetDocument.h"
#include "util/qt/AssetFolder.h"
#include "util/qt/ClientVersion.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

#ifndef HM_BUILD_REVISION
// Used when the build defines no revision, so that the page still has text for its last line.
#define HM_BUILD_REVISION "000000000000"
#endif

namespace hm {

namespace {

// The constructor replaces the names in braces; a name changed here must be changed there too, or
// it shows up in the page as plain text.
const char* const kPage = R"(<!-- Pictures are the asset folder's: the application folder's "Support files/assets". -->
<html><body style="color:#4d4d4f; font-family:Verdana; font-size:11px">
<h1 align="center" style="font-size:4em; color:#ED174F">ORVANE</h1>
<p align="center"><img src="progress-bar-beaker-icon.png"></p>
<p align="center">Version {ORVANE_VERSION}<br>{BUILD_DATE}</p>
<p>Orvane is built with these open-source libraries:</p>
<ul>
<li>Qt (<a href="https://doc.qt.io/qt-6/lgpl.html">terms of use</a>)</li>
<li>Boost (<a href="https://www.boost.org/LICENSE_1_0.txt">terms of use</a>)</li>
<li>libjpeg-turbo (<a href="https://github.com/libjpeg-turbo/libjpeg-turbo/blob/main/LICENSE.md">terms of use</a>)</li>
<li>libpng (<a href="http://www.libpng.org/pub/png/src/libpng-LICENSE.txt">terms of use</a>)</li>
<li>LibTIFF (<a href="https://libtiff.gitlab.io/libtiff/project/license.html">terms of use</a>)</li>
<li>zlib (<a href="https://zlib.net/zlib_license.html">terms of use</a>)</li>
<li>libdeflate (<a href="https://github.com/ebiggers/libdeflate/blob/master/COPYING">terms of use</a>)</li>
<li>Little CMS (<a href="https://github.com/mm2/Little-CMS/blob/master/LICENSE">terms of use</a>)</li>
<li>libxml2 (<a href="https://gitlab.gnome.org/GNOME/libxml2/-/blob/master/Copyright">terms of use</a>)</li>
<li>Crypto++ (<a href="https://www.cryptopp.com/License.txt">terms of use</a>)</li>
</ul>
<hr><p align="center">{BUILD_REVISION}</p><hr>
</body></html>
)";

// The compiler's __DATE__ ("Aug 30 2012") and __TIME__ as "2012-08-30 15:50:50".
QString buildDate()
{
    static const char* const months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;
    char month[4] = {date[0], date[1], date[2], '\0'};
    const char* at = std::strstr(months, month);
    // Capitals occur only where a month name starts, so a match lies on a multiple of three: "Aug"
    // is at offset 21, and 21 / 3 + 1 gives 8. A name that is not found gives 0.
    const int m = at ? int(at - months) / 3 + 1 : 0;
    // __DATE__ pads a day below 10 with a space: "Aug  5 2012" gives 0 * 10 + 5, printed as 05.
    const int day = (date[4] == ' ' ? 0 : date[4] - '0') * 10 + (date[5] - '0');
    char text[32];
    std::snprintf(text, sizeof text, "%.4s-%02d-%02d %s", date + 7, m, day, __TIME__);
    return QString::fromLatin1(text);
}

} // namespace

HMAboutBox::HMAboutBox(QWidget* parent) : QWidget(parent)
{
    QString page = QString::fromUtf8(kPage);
    page.replace(QLatin1String("{BUILD_DATE}"), buildDate());
    page.replace(QLatin1String("{ORVANE_VERSION}"), QString::fromLatin1(clientVersion));
    page.replace(QLatin1String("{BUILD_REVISION}"), QString::fromLatin1(HM_BUILD_REVISION));

    setFixedSize(400, 500);
    const QString assets = util::assetFolder(PathHelper());

    aboutPage = new QWidget;
    browser = new QTextBrowser(aboutPage);
    browser->setFixedSize(375, 450);
    browser->setOpenExternalLinks(true);
    // Must come before setHtml: setDocument swaps the browser's whole document, so a page set
    // earlier would be lost, and the page's pictures are looked up through the document that holds
    // it.
    browser->setDocument(new util::AssetDocument(assets, browser));
    browser->setHtml(page);

    loggingButton = new QPushButton(tr("Logging"), aboutPage);
    auto* column = new QVBoxLayout(aboutPage);
    column->addWidget(browser);
    column->addWidget(loggingButton);

    stack = new QStackedWidget(this);
    stack->addWidget(aboutPage);
    loggingPage = new HMINIInterface;
    loggingPage->setFixedSize(400, 500);
    stack->addWidget(loggingPage);
    stack->setFixedSize(400, 500);
    stack->setCurrentWidget(aboutPage);

    connect(loggingButton, &QPushButton::clicked, this, &HMAboutBox::loggingClicked);
    connect(loggingPage, &HMINIInterface::backClickedSignal, this, &HMAboutBox::backFromLoggingClicked);
    connect(loggingPage, &HMINIInterface::doneClickedSignal, this, &HMAboutBox::doneFromLoggingClicked);
}

void HMAboutBox::loggingClicked() { stack->setCurrentWidget(loggingPage); }

void HMAboutBox::backFromLoggingClicked() { stack->setCurrentWidget(aboutPage); }

void HMAboutBox::doneFromLoggingClicked() { close(); }

std::string HMAboutBox::saveLogging() { return loggingPage->saveIfChanged(); }

void HMAboutBox::keyPressEvent(QKeyEvent* event)
{
    // Accepting the event keeps Escape from travelling on to a parent widget; other keys get the
    // default handling.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace hm
