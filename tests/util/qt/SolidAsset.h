#pragma once
// A picture of the asset folder made in the test: one solid colour, so a pixel tells
// whether it was drawn.  The folder is the test process's own (HM_HOME).

#include "util/PathHelper.h"
#include "util/qt/AssetFolder.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

namespace hm::test {

inline QString writeSolidAsset(const QString& name, QColor colour, QSize size = QSize(84, 85))
{
    const QString folder = util::assetFolder(PathHelper());
    QDir().mkpath(folder);
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = QDir(folder).filePath(name);
    image.save(path, "PNG");
    return path;
}

inline void removeAsset(const QString& name)
{
    QFile::remove(QDir(util::assetFolder(PathHelper())).filePath(name));
}

// Whether any pixel of image has exactly this colour.
inline bool showsColour(const QImage& image, QColor colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (QColor(rgb.pixel(x, y)) == colour)
                return true;
    return false;
}

} // namespace hm::test
