#include "util/qt/HMUpdateDialog.h"

#include "util/RegularFile.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/qt/AssetFolder.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>
#include <vector>

namespace hm {

namespace {

// An update page's picture or style sheet; what is larger is no asset of ours.
constexpr std::size_t kMaxAssetBytes = std::size_t(16) << 20;

// A document whose resources are the asset folder's files and nothing else.  It is the
// document itself that refuses (a plain one reads any local file the page names when
// its browser gives nothing), and a picture it refuses or cannot decode is a transparent
// pixel: given a null image, Qt's image handler would load the name as a path itself.
class AssetDocument : public QTextDocument {
public:
    AssetDocument(const QString& folder, QObject* parent) : QTextDocument(parent), folder_(folder) {}

    QVariant loadResource(int type, const QUrl& name) override
    {
        const QByteArray bytes = assetBytes(name);
        if (type != QTextDocument::ImageResource)
            return bytes.isNull() ? QVariant() : QVariant(bytes);
        QImage image = QImage::fromData(bytes);
        if (image.isNull()) {
            image = QImage(1, 1, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
        }
        return image;
    }

private:
    // Only a relative reference without scheme or host names an asset; its canonical path
    // must stay inside the folder (no "..", no link leading out).  Null when refused.
    QByteArray assetBytes(const QUrl& name) const
    {
        if (!name.scheme().isEmpty() || !name.host().isEmpty() || name.path().isEmpty() ||
            QDir::isAbsolutePath(name.path()))
            return {};
        const QString root = QFileInfo(folder_).canonicalFilePath();
        const QString file = QFileInfo(QDir(folder_).filePath(name.path())).canonicalFilePath();
        if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + QLatin1Char('/')) || !QFileInfo(file).isFile())
            return {};
        try {
            const std::vector<char> bytes = util::readRegularFile(QFile::encodeName(file).toStdString(), kMaxAssetBytes);
            return QByteArray(bytes.data(), qsizetype(bytes.size()));
        } catch (const std::runtime_error&) {
            return {};
        }
    }

    QString folder_;
};

} // namespace

HMUpdateDialog::HMUpdateDialog(const QString& title, const QString& html, QWidget* parent)
    : QDialog(parent)
{
    HM_LOG(GUI_ALERT, "HMUpdateDialog ", title.toStdString());
    setFixedSize(400, 300);
    setWindowTitle(title);

    textBrowser = new QTextBrowser(this);
    textBrowser->setDocument(new AssetDocument(util::assetFolder(paths), textBrowser));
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
    if (url.scheme() != QLatin1String("https")) {
        HM_LOG(GUI_WARNING, "HMUpdateDialog ignoring a link of scheme \"", url.scheme().toStdString(), "\"");
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace hm
