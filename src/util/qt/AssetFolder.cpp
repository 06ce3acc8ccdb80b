#include "util/qt/AssetFolder.h"

#include "util/RegularFile.h"

#include <QDir>
#include <QFile>

#include <exception>
#include <vector>

namespace hm::util {

QString assetFolder(const PathHelper& paths)
{
    return QString::fromStdString(PathHelper::narrow(paths.assetsDir));
}

QPixmap assetPixmap(const PathHelper& paths, const QString& name)
{
    // Through the product's open: Qt's own would wait on a FIFO in the folder.
    constexpr std::size_t kMaxPictureBytes = std::size_t(16) << 20;
    QPixmap picture;
    try {
        const std::string path = QFile::encodeName(QDir(assetFolder(paths)).filePath(name)).toStdString();
        const std::vector<char> bytes = readRegularFile(path, kMaxPictureBytes);
        picture.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), uint(bytes.size()));
    } catch (const std::exception&) {
    }
    return picture;
}

} // namespace hm::util
