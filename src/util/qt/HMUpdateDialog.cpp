/*
 * Shows a page of HTML in a browser widget whose document looks up resources in the asset folder,
 * and handles link clicks itself. The constructor wires everything up, and a click then goes
 * through linkClicked, which either hands the address to the desktop or logs its scheme.
 */
#include "util/qt/HMUpdateDialog.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/qt/AssetDocument.h"
#include "util/qt/AssetFolder.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace hm {

HMUpdateDialog::HMUpdateDialog(const QString& title, const QString& html, QWidget* parent)
    : QDialog(parent)
{
    HM_LOG(GUI_ALERT, "HMUpdateDialog ", title.toStdString());
    setFixedSize(400, 300);
    setWindowTitle(title);

    textBrowser = new QTextBrowser(this);
    // Set before the HTML, since setHtml fills whichever document is current. The browser is its
    // parent and deletes it.
    textBrowser->setDocument(new util::AssetDocument(util::assetFolder(paths), textBrowser));
    textBrowser->setFixedSize(375, 250);
    // Links never navigate inside the browser: linkClicked decides.
    textBrowser->setOpenLinks(false);
    textBrowser->setOpenExternalLinks(false);
    connect(textBrowser, &QTextBrowser::anchorClicked, this, &HMUpdateDialog::linkClicked);
    textBrowser->setHtml(html);

    closeButton = new QPushButton(QStringLiteral("Close"), this);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textBrowser);
    layout->addWidget(closeButton);
}

HMUpdateDialog::~HMUpdateDialog() = default;

void HMUpdateDialog::linkClicked(const QUrl& url)
{
    // QUrl keeps schemes in lower case, so "HTTPS:" passes too; an empty scheme is refused.
    if (url.scheme() != QLatin1String("https")) {
        HM_LOG(GUI_WARNING, "HMUpdateDialog ignoring a link of scheme \"", url.scheme().toStdString(), "\"");
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace hm
