/*
 * Converts between recipe names, file names and history time texts, and checks names before they
 * become paths. Failures come back as an empty optional or false; none of the path checks creates
 * or opens a file.
 */
#include "orvane/gui/qt/RecipeFiles.h"

#include "tincture/RecipePackage.h"

#include <QRegularExpression>

#include <system_error>

namespace hm {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTimeFormat = "yyyyMMdd'T'HHmmss";

} // namespace

std::string recipeFileName(const std::string& name)
{
    return RecipePackage::fileStemFor(name) + kRecipeExtension;
}

std::string recipeNameOfFile(const std::string& fileName)
{
    const std::string extension = kRecipeExtension;
    std::string stem = fileName;
    // The strict size test keeps a name that consists of the extension alone whole, rather than
    // cutting it to an empty stem.
    if (stem.size() > extension.size() && stem.compare(stem.size() - extension.size(), extension.size(), extension) == 0)
        stem.resize(stem.size() - extension.size());
    return RecipePackage::nameFromFileStem(stem);
}

bool isRecipeFileName(const fs::path& fileName)
{
    return fileName.extension() == kRecipeExtension;
}

bool usableRecipeName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos;
}

std::optional<fs::path> fileInFolder(const fs::path& folder, const std::string& fileName, bool followLink)
{
    if (!usableRecipeName(fileName) || fileName.find('/') != std::string::npos)
        return std::nullopt;
    const fs::path file = folder / fileName;
    std::error_code error;
    const fs::path home = fs::weakly_canonical(folder, error);
    if (error)
        return std::nullopt;
    // With followLink a link is resolved first, so one that leads out of the folder is refused.
    // Without it the link itself is what counts, and its target is not looked at. Either way the
    // caller gets the unresolved path.
    const fs::path resolved = followLink ? fs::weakly_canonical(file, error) : home / fileName;
    if (error || resolved.parent_path() != home)
        return std::nullopt;
    return file;
}

QString nameForMessage(const QString& name)
{
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            shown += (c.unicode() < 0x100 ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
                     QStringLiteral("%1").arg(c.unicode(), c.unicode() < 0x100 ? 2 : 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

QString historyTimeText(const QDateTime& moment)
{
    // toString with a format names nothing in the user's locale: digits only.
    return moment.toLocalTime().toString(QLatin1String(kTimeFormat));
}

std::optional<QDateTime> parseHistoryTimeText(const QString& text)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9]{8}T[0-9]{6}$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    QDateTime moment = QDateTime::fromString(text, QLatin1String(kTimeFormat));
    // The shape test admits digits that form no real moment, such as month 13; those fail here.
    // The result is in local time, matching historyTimeText.
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

} // namespace hm
