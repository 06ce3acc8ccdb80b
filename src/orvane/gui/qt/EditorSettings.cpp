#include "orvane/gui/qt/EditorSettings.h"

#include "util/PathHelper.h"
#include "util/RegularFile.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace hm {

namespace {

const QString kOrganisation = QStringLiteral("Hollowmere!");
const QString kApplication = QStringLiteral("Orvane");

// Whether a file Qt would read for these settings (the application's and the
// organisation's fallback) is there but is no regular file.
bool anyFileIsNoRegularFile()
{
    std::filesystem::path dir;
    try {
        dir = PathHelper::toPath(PathHelper::getSysAppDataDir());
    } catch (const std::logic_error&) {
        return false;
    }
    const std::filesystem::path org = dir / kOrganisation.toStdString();
    for (const auto& file : {org / (kApplication.toStdString() + ".conf"), dir / (kOrganisation.toStdString() + ".conf")}) {
        try {
            util::checkRegularFile(file.string());
        } catch (const std::system_error& e) {
            if (e.code() == util::RegularFileError::notRegular) {
                static bool told = false;
                if (!told)
                    HM_LOG(GUI_WARNING, "the editor's settings file \"", file.string(),
                           "\" is not a regular file: passed over, and this run's settings are not saved");
                told = true;
                return true;
            }
        }
    }
    return false;
}

} // namespace

QSettings editorSettings()
{
    if (anyFileIsNoRegularFile())
        return QSettings(QString(), QSettings::IniFormat);
    return QSettings(kOrganisation, kApplication);
}

} // namespace hm
