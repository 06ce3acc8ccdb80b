/*
 * Serves a rich-text page's resource requests from one folder: loadResource gets the bytes from
 * assetBytes, where a refused name and a failed read both end as a null array, and shapes the
 * answer by resource type.
 */
#include "util/qt/AssetDocument.h"

#include "util/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <stdexcept>
#include <vector>

namespace hm::util {

namespace {

// A page's picture or style sheet; what is larger is no asset of ours.
constexpr std::size_t kMaxAssetBytes = std::size_t(16) << 20;

} // namespace

AssetDocument::AssetDocument(const QString& folder, QObject* parent) : QTextDocument(parent), folder_(folder) {}

QVariant AssetDocument::loadResource(int type, const QUrl& name)
{
    const QByteArray bytes = assetBytes(name);
    if (type != QTextDocument::ImageResource)
        return bytes.isNull() ? QVariant() : QVariant(bytes);
    // Null bytes decode to a null image too, so a refused name and a damaged picture share the
    // branch below.
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) {
        image = QImage(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
    }
    return image;
}

QByteArray AssetDocument::assetBytes(const QUrl& name) const
{
    if (!name.scheme().isEmpty() || !name.host().isEmpty() || name.path().isEmpty() ||
        QDir::isAbsolutePath(name.path()))
        return {};
    const QString root = QFileInfo(folder_).canonicalFilePath();
    // Resolves links and ".." and comes back empty for a missing file, so the test below compares
    // real locations.
    const QString file = QFileInfo(QDir(folder_).filePath(name.path())).canonicalFilePath();
    // The slash keeps siblings out: with root /a/assets, /a/assets2/x.png starts with the root but
    // not with "/a/assets/".
    if (root.isEmpty() || file.isEmpty() || !file.startsWith(root + QLatin1Char('/')) || !QFileInfo(file).isFile())
        return {};
    try {
        const std::vector<char> bytes = readRegularFile(QFile::encodeName(file).toStdString(), kMaxAssetBytes);
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    } catch (const std::runtime_error&) {
        return {};
    }
}

} // namespace hm::util
