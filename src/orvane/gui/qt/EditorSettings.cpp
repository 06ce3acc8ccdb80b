/*
 * Chooses, at each use, which storage the settings object is opened on. editorSettings works out
 * the two paths, asks checked for the verdict on the application's file, and then picks the normal
 * files, that file alone, or the run's copy. The verdict comes from check, which reads the text
 * and passes it to whatQtWouldDrop, and it stays in a static map for the rest of the run. Nothing
 * locks that map, so calls must stay on one thread.
 */
#include "orvane/gui/qt/EditorSettings.h"

#include "util/PathHelper.h"
#include "util/RegularFile.h"
#include "util/escapeControlChars.h"
#include "util/readWholeFile.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace hm {

namespace {

const QString kOrganisation = QStringLiteral("Hollowmere!");
const QString kApplication = QStringLiteral("Orvane");
// A settings file holds a few dozen short lines.
constexpr std::size_t kMaxFileBytes = std::size_t(1) << 20;

// What Qt reads for these settings: the application's file, which it also writes, and
// the organisation's fallback.
struct SettingsPaths {
    std::string application;
    std::string organisation;
};

// Gives dir/organisation/application.conf and dir/organisation.conf. They must match what
// QSettings derives from the same two names, or the check would look at one file and Qt open
// another.
std::optional<SettingsPaths> settingsPaths()
{
    std::filesystem::path dir;
    try {
        dir = PathHelper::toPath(PathHelper::getSysAppDataDir());
    } catch (const std::logic_error&) {
        return std::nullopt;
    }
    const std::filesystem::path org = dir / kOrganisation.toStdString();
    return SettingsPaths{(org / (kApplication.toStdString() + ".conf")).string(),
                         (dir / (kOrganisation.toStdString() + ".conf")).string()};
}

// How the run treats one settings file, found out when it is first asked for.
struct SettingsFile {
    bool keptAsItIs = false;
    QString runCopy;    // what the run reads and writes instead; empty: in memory only
    QString notice;     // for the user, until told
};

std::map<std::string, SettingsFile>& checkedFiles()
{
    // A std::map keeps its elements in place when others are added, so the reference that checked
    // hands out stays good.
    static std::map<std::string, SettingsFile> files;
    return files;
}

bool presentButNotRegular(const std::string& path)
{
    std::error_code error;
    util::openRegularFile(path, O_RDONLY, error);
    return error == util::RegularFileError::notRegular;
}

// A private file holding bytes, removed with the run; empty when none could be made.
QString makeRunCopy(const std::string& bytes)
{
    // Static, so the folder is made when the first copy is needed and stays until the program
    // ends; the counter gives each copy a name of its own.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/hm-settings-XXXXXX"));
    static int made = 0;
    if (!folder.isValid())
        return {};
    const QString path = folder.filePath(QString::number(++made) + QStringLiteral(".conf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        return {};
    return path;
}

SettingsFile keptAsItIs(const std::string& path, const std::string& bytes, const QString& notice)
{
    SettingsFile kept{true, makeRunCopy(bytes), notice};
    HM_LOG(GUI_ALERT, "the editor's settings file \"", path, "\" is left as it is: ", notice.toStdString());
    if (kept.runCopy.isEmpty())
        HM_LOG(GUI_ALERT, "the editor's settings are kept by each use alone: no private copy could be made");
    return kept;
}

QString named(const std::string& path) { return QString::fromStdString(util::escapeControlChars(path)); }

// Passes no bytes, so the run's copy starts out empty, unlike the copy of a file whose text was
// read but would not survive a save.
SettingsFile unreadable(const std::string& path, const std::string& reason)
{
    return keptAsItIs(path, {},
                      QStringLiteral("Sorry! The editor's settings file %1 could not be read (%2). It is left as it "
                                     "is, and this run's settings are not saved. Please check that it is a file you "
                                     "may read, or move it away.")
                          .arg(named(path), QString::fromStdString(reason)));
}

SettingsFile check(const std::string& path)
{
    std::string bytes;
    try {
        bytes = util::readWholeFile(path, kMaxFileBytes);
    } catch (const util::FileTooLarge&) {
        return unreadable(path, "it is larger than 1 MiB");
    } catch (const std::system_error& e) {
        // A missing file or folder is no failure: the default verdict leaves the path to Qt, which
        // creates the file on saving.
        if (e.code() == std::errc::no_such_file_or_directory || e.code() == std::errc::not_a_directory)
            return {};
        return unreadable(path, e.code().message());
    }
    if (const std::string dropped = whatQtWouldDrop(bytes); !dropped.empty())
        return keptAsItIs(path, bytes,
                          QStringLiteral("Sorry! The editor's settings file %1 holds what the editor would lose if it "
                                         "saved it (%2). It is left as it is, and this run's settings are not saved. "
                                         "Please mend or remove that line, or move the file away, to have the "
                                         "settings saved again.")
                              .arg(named(path), QString::fromStdString(dropped)));
    return {};
}

// The text is examined at the first call for a path only. Later calls get the stored entry, by
// reference, so that callers can replace it or take its notice.
SettingsFile& checked(const std::string& path)
{
    auto& files = checkedFiles();
    auto found = files.find(path);
    if (found == files.end())
        found = files.emplace(path, check(path)).first;
    return found->second;
}

std::string_view trimmed(std::string_view s)
{
    constexpr std::string_view space = " \t\r\f\v";
    const auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

} // namespace

std::string whatQtWouldDrop(std::string_view text)
{
    std::set<std::string> keys;
    std::string section;
    int number = 0;
    // Qt reads past a byte order mark.
    text = util::withoutByteOrderMark(text);
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimmed(text.substr(start, feed - start));
        start = feed + 1;
        const std::string where = "line " + std::to_string(++number);
        if (line.empty())
            continue;
        if (!QByteArrayView(line.data(), qsizetype(line.size())).isValidUtf8())
            return where + " is no UTF-8 text";
        if (line.find('\0') != std::string_view::npos)
            return where + " holds a NUL byte";
        if (line.front() == ';' || line.front() == '#')
            return where + " is a comment";
        // As Qt reads a line: a backslash takes the next character, a quote runs on to
        // the next quote (over line ends), ";" outside quotes starts a comment.
        bool quoted = false;
        std::size_t equals = std::string_view::npos;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            // Skipping the next character keeps an escaped quote from toggling quoted and an
            // escaped semicolon from passing for a comment.
            if (c == '\\') {
                if (++i == line.size())
                    return where + " ends in a backslash, which joins it to the next";
            } else if (c == '"') {
                quoted = !quoted;
            } else if (!quoted && c == ';') {
                return where + " ends in a comment";
            } else if (!quoted && c == '=' && equals == std::string_view::npos) {
                equals = i;
            }
        }
        // Refusing a quote that runs over the line end is what allows each line to be judged on
        // its own.
        if (quoted)
            return where + " opens a quote it does not close";
        if (line.front() == '[') {
            // The first closing bracket must be the last character, so "[a]b" and "[a]b]" are both
            // refused.
            if (line.back() != ']' || line.find(']') != line.size() - 1)
                return where + " is no whole section line";
            section = trimmed(line.substr(1, line.size() - 2));
            // Qt puts this section's keys at the top level, so "x" under it and "x" before any
            // section are one key.
            if (QString::fromStdString(section).compare(QStringLiteral("General"), Qt::CaseInsensitive) == 0)
                section.clear();
            continue;
        }
        if (equals == std::string_view::npos)
            return where + " holds no \"=\"";
        const std::string_view key = trimmed(line.substr(0, equals));
        if (key.empty())
            return where + " names no key";
        // A section name cannot contain "]", as checked above, so the joined text stands for just
        // one pair of section and key.
        if (!keys.insert(section + "]" + std::string(key)).second)
            return where + " gives a key again";
    }
    return {};
}

QSettings editorSettings()
{
    const std::optional<SettingsPaths> paths = settingsPaths();
    if (!paths)
        return QSettings(kOrganisation, kApplication);
    SettingsFile& file = checked(paths->application);
    // The kind of file is looked at anew on each call, since the path may have changed after the
    // first check. A file found irregular here gets a verdict that lasts for the run, and a notice
    // to go with it.
    if (!file.keptAsItIs && presentButNotRegular(paths->application))
        file = unreadable(paths->application, "it is not a regular file");
    if (file.keptAsItIs)
        return file.runCopy.isEmpty() ? QSettings(QString(), QSettings::IniFormat)
                                      : QSettings(file.runCopy, QSettings::IniFormat);
    if (presentButNotRegular(paths->organisation)) {
        // Limits only the log line. The test itself is repeated on later calls, so the fallback is
        // used again once it is a regular file.
        static bool told = false;
        if (!told)
            HM_LOG(GUI_WARNING, "the settings file \"", paths->organisation,
                   "\" is not a regular file: passed over, the editor's own settings are used alone");
        told = true;
        // Opening by file name instead of by the two names makes Qt read this one file, without
        // the organisation's fallback.
        return QSettings(QString::fromStdString(paths->application), QSettings::IniFormat);
    }
    return QSettings(kOrganisation, kApplication);
}

QString takeEditorSettingsNotice()
{
    const std::optional<SettingsPaths> paths = settingsPaths();
    if (!paths)
        return {};
    // Runs the check if nothing has yet, so the notice can be asked for before any settings are
    // opened.
    SettingsFile& file = checked(paths->application);
    QString notice;
    std::swap(notice, file.notice);
    return notice;
}

} // namespace hm
