#include "orvane/gui/qt/ThumbnailStructure.h"

#include "orvane/gui/qt/EditorSettings.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/ReportIgnored.h"
#include "util/RegularFile.h"
#include "util/ReplacingFile.h"
#include "util/readWholeFile.h"
#include "util/Assert.h"
#include "util/escapeControlChars.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/qt/DialogLayer.h"

#include <QAbstractItemModel>
#include <QMimeData>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <unordered_map>

namespace hm {

using logging::formatPointer;

namespace {

// The whole file, or nothing when it cannot be read or is not a regular file.
std::optional<std::string> readFile(const std::filesystem::path& path)
{
    try {
        return util::readWholeFile(path.string());
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

std::vector<ThumbnailCategory> parseCategories(const std::string& bytes)
{
    std::vector<ThumbnailCategory> categories;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.front() == '\0')
            continue;
        if (line.front() == ' ') {
            // Members before any category are kept under no name, to be written back first.
            if (categories.empty())
                categories.push_back({});
            categories.back().members.push_back(line.substr(1));
        } else {
            categories.push_back({line, {}});
        }
    }
    return categories;
}

std::string formatCategories(const std::vector<ThumbnailCategory>& categories)
{
    std::string bytes;
    for (const ThumbnailCategory& category : categories) {
        if (!category.name.empty()) {
            bytes += category.name;
            bytes += '\n';
        }
        for (const std::string& member : category.members) {
            bytes += ' ';
            bytes += member;
            bytes += '\n';
        }
    }
    bytes += '\0';
    return bytes;
}

} // namespace

ThumbnailStructure::ThumbnailStructure(const PathHelper& paths)
    : paths_(paths), categorizedModel_(std::make_unique<ThumbnailCanvasModel>(paths_))
{
    HM_LOG(GUI_NOTICE, "ThumbnailStructure::ctor ", formatPointer(this));
}

ThumbnailStructure::~ThumbnailStructure()
{
    HM_LOG(GUI_NOTICE, "ThumbnailStructure::dtor ", formatPointer(this));
    // Nothing modal while the window is torn down: a failure is logged only.
    if (savesCategories_)
        writeCategories(false);
}

void ThumbnailStructure::setModel(std::unique_ptr<ThumbnailModel> model)
{
    model_ = std::move(model);
}

RecipePackagePtr ThumbnailStructure::blueprintAt(int row) const
{
    HM_ASSERT(model_);
    return model_->blueprintAt(row);
}

RecipePackagePtr ThumbnailStructure::blueprintNamed(const std::string& name) const
{
    HM_ASSERT(model_);
    return model_->blueprintNamed(name);
}

QModelIndex ThumbnailStructure::indexNamed(const std::string& name) const
{
    HM_ASSERT(model_);
    return model_->indexNamed(name);
}

void ThumbnailStructure::addCategory(const std::string& name)
{
    working_.push_back({name, {}});
}

void ThumbnailStructure::addCategoryFromModel(const std::string& name, const QAbstractItemModel& model)
{
    addCategory(name);
    auto& members = working_.back().members;
    for (int row = 0; row < model.rowCount(); ++row)
        if (!ThumbnailModel::isUnread(model.index(row, 0)))
            members.push_back(model.index(row, 0).data(NameRole).toString().toStdString());
}

void ThumbnailStructure::clearCategories()
{
    working_.clear();
}

void ThumbnailStructure::loadCategories()
{
    const std::filesystem::path userFile = PathHelper::toPath(paths_.userCategoriesFile);
    std::optional<std::string> bytes;
    std::error_code error;
    keepsUserFile_ = false;
    // Taken before the read: what changes the file from here on is another program.
    readStamp_.emplace(ThumbnailModel::stampOfListFile(userFile.string()));
    const bool userFileThere = std::filesystem::exists(userFile, error);
    if (userFileThere || error) {
        bytes = readFile(userFile);
        // The user's own list stays on disk as it is: nothing read, nothing to write back.
        keepsUserFile_ = !bytes;
    } else {
        // A first run starts from the categories installed with the stylets.
        bytes = readFile(PathHelper::toPath(paths_.sharedCategoriesFile));
        if (bytes) {
            try {
                ThumbnailModel::writeListFile(userFile.string(), *bytes, &readStamp_);
            } catch (const std::exception& e) {
                HM_LOG(GUI_WARNING, "ThumbnailStructure::loadCategories cannot copy the default categories: ",
                       e.what());
            }
        }
    }
    if (bytes)
        working_ = parseCategories(*bytes);
    else
        HM_LOG(GUI_WARNING, "ThumbnailStructure::loadCategories failed opening");
    HM_ASSERT(categorizedModel_);
    buildCategorizedModel();
}

void ThumbnailStructure::buildCategorizedModel()
{
    HM_ASSERT(categorizedModel_);
    HM_ASSERT(model_);
    committed_ = working_;
    built_ = true;
    categorizedModel_->setEngine(model_->engine());

    // Every flat row of each name.  A name is no key (two recipe files may share their
    // recipe line, two history entries their minute): the k-th member of a name shows
    // the k-th row of it, and members beyond its rows show its first.
    std::unordered_map<std::string, std::vector<int>> flatRows;
    for (int row = 0; row < model_->rowCount(); ++row)
        flatRows[model_->index(row, 0).data(NameRole).toString().toStdString()].push_back(row);
    const auto rowOf = [&flatRows](const std::string& member, std::unordered_map<std::string, std::size_t>& taken) {
        const auto found = flatRows.find(member);
        if (found == flatRows.end())
            return -1;
        const std::size_t k = taken[member]++;
        return k < found->second.size() ? found->second[k] : found->second.front();
    };

    // Members under no name are not shown there: their items are shown as imported.
    std::vector<bool> categorized(std::size_t(model_->rowCount()));
    std::unordered_map<std::string, std::size_t> taken;
    for (const ThumbnailCategory& category : committed_)
        if (!category.name.empty())
            for (const std::string& member : category.members)
                if (const int row = rowOf(member, taken); row >= 0)
                    categorized[std::size_t(row)] = true;

    ThumbnailCategory imported{kImportedCategory, {}};
    for (int row = 0; row < model_->rowCount(); ++row)
        if (!categorized[std::size_t(row)])
            imported.members.push_back(model_->index(row, 0).data(NameRole).toString().toStdString());
    if (!imported.members.empty()) {
        working_.push_back(std::move(imported));
        committed_ = working_;
    }

    QSettings settings = editorSettings();
    settings.beginGroup("MainWindow");
    categorizedModel_->clear();
    taken.clear();
    for (const ThumbnailCategory& category : committed_) {
        if (category.name.empty())
            continue;
        const int i = categorizedModel_->rowCount();
        auto* header = new QStandardItem(QString::fromStdString(category.name));
        header->setData(settings.value(visibilityKey(category.name), true).toBool(), CategoryVisibleRole);
        categorizedModel_->insertRow(i, header);
        const QModelIndex parent = categorizedModel_->index(i, 0);
        for (const std::string& member : category.members) {
            try {
                const int row = rowOf(member, taken);
                if (row < 0)
                    throw ThumbnailModel::NotFound(member);
                const std::unique_ptr<QMimeData> data(model_->mimeData({model_->index(row, 0)}));
                categorizedModel_->dropMimeData(data.get(), Qt::CopyAction, -1, 0, parent);
            } catch (const std::exception& e) {
                HM_REPORT_IGNORED(e);
            }
        }
    }
    settings.endGroup();
    categorizedModel_->announceRebuilt();
}

bool ThumbnailStructure::saveCategories()
{
    return !savesCategories_ || writeCategories(true);
}

bool ThumbnailStructure::writeCategories(bool tellUser)
{
    // Before any build there is no list of ours: a file that failed to load stays.
    if (!built_)
        return true;
    if (keepsUserFile_) {
        HM_LOG(GUI_CRITICAL, "ThumbnailStructure::saveCategories leaves ", PathHelper::narrow(paths_.userCategoriesFile),
               " as it is: it could not be read");
        return true;
    }
    const std::string path = PathHelper::narrow(paths_.userCategoriesFile);
    try {
        // Once read, the file is replaced only while it is the one read or last written:
        // a list edited by hand or by another editor meanwhile stays.
        ThumbnailModel::writeListFile(path, formatCategories(committed_), &readStamp_);
        return true;
    } catch (const FileChanged& e) {
        HM_LOG(GUI_CRITICAL, "ThumbnailStructure::saveCategories leaves ", path, " as it is: ", e.what());
        if (tellUser)
            util::DialogLayer::current().information(
                QStringLiteral("Sorry! Your categories, %1, were changed by another program while the editor was "
                               "open. They are left as that program saved them, and this run's list is not saved.")
                    .arg(QString::fromStdString(util::escapeControlChars(path))));
        return false;
    } catch (const std::exception& e) {
        HM_LOG(GUI_CRITICAL, "ThumbnailStructure::saveCategories failed opening ", path, ": ", e.what());
        if (tellUser)
            util::DialogLayer::current().information(
                QStringLiteral("Sorry! There was a problem saving your categories. Please check the permissions on: ") +
                QString::fromStdString(path) + QStringLiteral(" and make sure you have write access to it.\n\n(") +
                QString::fromStdString(util::escapeControlChars(e.what())) + QStringLiteral(")"));
        return false;
    }
}

QString ThumbnailStructure::visibilityKey(const std::string& name)
{
    // Only what would reach another key or group is encoded, so that ordinary names
    // keep the keys they always had.
    static const char* const hex = "0123456789ABCDEF";
    std::string key = "categoryVisibility";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '%' || byte == '/' || byte == '\\' || byte < 0x20 || byte == 0x7F) {
            key += '%';
            key += hex[byte >> 4];
            key += hex[byte & 0xF];
        } else {
            key += c;
        }
    }
    return QString::fromStdString(key);
}

} // namespace hm
