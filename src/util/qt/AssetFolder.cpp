#include "util/qt/AssetFolder.h"

#include <QDir>

namespace hm::util {

QString assetFolder(const PathHelper& paths)
{
    return QString::fromStdString(PathHelper::narrow(paths.assetsDir));
}

QPixmap assetPixmap(const PathHelper& paths, const QString& name)
{
    return QPixmap(QDir(assetFolder(paths)).filePath(name));
}

} // namespace hm::util
