#pragma once
// The pictures of the asset folder ("Support Files/assets" under the program folder) as
// the small windows load them.  GUI thread only (QPixmap).

#include "util/PathHelper.h"

#include <QPixmap>
#include <QString>

namespace hm::util {

// The asset folder of paths, as a Qt path.
QString assetFolder(const PathHelper& paths);

// The picture `name` of the asset folder; a null pixmap when the file is missing or
// does not decode, which shows as nothing.
QPixmap assetPixmap(const PathHelper& paths, const QString& name);

// The picture every product window shows beside its text.
inline constexpr const char* kBeakerPicture = "progress-bar-beaker-icon.png";

} // namespace hm::util
