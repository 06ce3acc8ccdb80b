#pragma once
// The editor's Qt settings: every read and write opens them anew under the product's
// organisation and application names and closes them at once.  GUI thread.

#include <QSettings>

namespace hm {

inline QSettings editorSettings()
{
    return QSettings(QStringLiteral("Hollowmere!"), QStringLiteral("Orvane"));
}

} // namespace hm
