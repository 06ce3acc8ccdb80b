// The recipe library (saved recipes and the history), the recipe files behind it and the
// stylet library.
//
// Every file the window writes or removes here is named by a row's own path
// (FilePathRole) or by the escaped name with ".ovs" appended, never by a displayed
// name, and goes through fileInFolder, so that no recipe line ("../../x") and no link
// reaches a file outside its folder.

#include "orvane/gui/qt/MainWindow.h"

#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/RecipeFiles.h"
#include "orvane/gui/qt/RecipeModel.h"
#include "orvane/gui/qt/ReportIgnored.h"
#include "orvane/gui/qt/StyletLibrary.h"
#include "orvane/gui/qt/ThumbnailCanvas.h"
#include "orvane/gui/qt/ThumbnailModel.h"
#include "orvane/gui/qt/ThumbnailStructure.h"
#include "tincture/OrvaneEngineFactory.h"
#include "util/ReplacingFile.h"
#include "util/escapeControlChars.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/qt/DialogLayer.h"
#include "util/qt/RelativeDate.h"

#include <QFile>
#include <QMimeData>
#include <QStackedWidget>

#include <algorithm>
#include <climits>
#include <iostream>
#include <set>
#include <system_error>

namespace hm {

namespace fs = std::filesystem;

namespace {

constexpr int kHistoryEntries = 9;

fs::path toStd(const boost::filesystem::path& p) { return fs::path(p.native()); }
boost::filesystem::path toBoost(const fs::path& p) { return boost::filesystem::path(p.native()); }

QString pathText(const fs::path& p) { return nameForMessage(QFile::decodeName(QByteArray::fromStdString(p.native()))); }

// The file of a recipe row; empty for a row that has none (a history entry).
fs::path rowFile(const QModelIndex& index)
{
    return fs::path(index.data(FilePathRole).toByteArray().toStdString());
}

// reason: what the system said, when it said something (a full disk is no permission).
void tellCannotSave(const char* what, const fs::path& folder, const std::string& reason = {})
{
    QString text = QStringLiteral("Sorry! There was a problem ") + QLatin1String(what) +
                   QStringLiteral(". Please check the permissions on: ") + pathText(folder) +
                   QStringLiteral(" and make sure you have write access to it.");
    if (!reason.empty())
        text += QStringLiteral("\n\n(") + QString::fromStdString(util::escapeControlChars(reason)) +
                QStringLiteral(")");
    util::DialogLayer::current().information(text);
}

// False (after telling the user) for a name no recipe file can take.
bool checkRecipeName(const QString& name)
{
    const std::string utf8 = name.toStdString();
    if (!usableRecipeName(utf8)) {
        util::DialogLayer::current().information(QStringLiteral("Sorry! A recipe cannot be named \"") +
                                                 nameForMessage(name) +
                                                 QStringLiteral("\". Please choose another name."));
        return false;
    }
    // The file system's own refusal would read as a folder without write access.
    if (recipeFileName(utf8).size() > NAME_MAX) {
        util::DialogLayer::current().information(QStringLiteral("Sorry! The name \"") + nameForMessage(name) +
                                                 QStringLiteral("\" is too long for a recipe file. Please choose a "
                                                                "shorter name."));
        return false;
    }
    return true;
}

bool entryExists(const fs::path& file)
{
    std::error_code error;
    return fs::symlink_status(file, error).type() != fs::file_type::not_found;
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code error;
    return fs::equivalent(a, b, error);
}

void makeFolder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        HM_LOG(GUI_WARNING, "MainWindow cannot create ", folder.string(), ": ", error.message());
}

} // namespace

void MainWindow::loadRecipesIntoModel(const boost::filesystem::path& folder)
{
    HM_LOG(GUI_NOTICE, "MainWindow::loadRecipesIntoModel ", folder.string());
    // Both recipe views stay quiet while the rows are rebuilt, however that ends.
    setLiveUpdate(false);
    struct LiveAgain {
        MainWindow* window;
        ~LiveAgain() { window->setLiveUpdate(true); }
    } const liveAgain{this};
    recipeLibraryModel_->clear();

    std::vector<fs::path> files;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(toStd(folder))) {
            // Only regular files: a FIFO named like a recipe must not stall the window.
            std::error_code error;
            if (isRecipeFileName(entry.path().filename()) && entry.is_regular_file(error))
                files.push_back(entry.path());
        }
    } catch (const fs::filesystem_error& e) {
        // No folder is an empty library (a first start), which the terminal need not hear of.
        if (e.code() == std::errc::no_such_file_or_directory) {
            HM_LOG(GUI_NOTICE, "MainWindow::loadRecipesIntoModel no recipe folder: ", e.what());
        } else {
            std::cout << "fs::filesystem_error " << e.what() << std::endl;
            throw;
        }
    } catch (const std::exception& e) {
        std::cout << "std::exception " << e.what() << std::endl;
        throw;
    }
    // The folder's own order is the file system's whim; the library lists by name.
    std::sort(files.begin(), files.end());

    for (const fs::path& file : files) {
        try {
            const RecipePackagePtr package = RecipePackage::loadFromFile(file, engine_);
            const int row = recipeLibraryModel_->rowCount();
            recipeLibraryModel_->appendBlueprint(
                package, row, ThumbnailModel::Replace | ThumbnailModel::Deletable | ThumbnailModel::Renamable);
            if (recipeLibraryModel_->rowCount() == row)
                throw std::runtime_error("recipe " + file.string() + " makes no library row");
            recipeLibraryModel_->item(row)->setData(QByteArray::fromStdString(file.native()), FilePathRole);
        } catch (const std::exception& e) {
            HM_REPORT_IGNORED(e);
            HM_LOG(GUI_WARNING, "failed to load recipe: ", file.string(), " caught exception: ", e.what());
            if (toldRecipeFiles_.insert(file.string()).second)
                failedRecipeFiles_.push_back({file.string(), e.what()});
        }
    }
}

void MainWindow::reloadRecipeScrollArea()
{
    HM_LOG(GUI_NOTICE, "MainWindow::reloadRecipeScrollArea");
    loadRecipesIntoModel(toBoost(PathHelper::toPath(paths_.recipesDir)));

    recipeStructure_->clearCategories();
    recipeStructure_->addCategoryFromModel("Recipes", *recipeLibraryModel_);
    recipeStructure_->addCategoryFromModel("History", *historyModel_);
    for (int row = 0; row < historyModel_->rowCount(); ++row) {
        // An entry whose looks are not installed stays in the file, off the page.
        if (ThumbnailModel::isUnread(historyModel_->index(row, 0)))
            continue;
        const std::unique_ptr<QMimeData> data(historyModel_->mimeData({historyModel_->index(row, 0)}));
        recipeLibraryModel_->dropMimeData(data.get(), Qt::CopyAction, recipeLibraryModel_->rowCount(), 0, {});
    }
    recipeStructure_->buildCategorizedModel();
    recipeCanvas_->setThumbnailStructure(recipeStructure_.get());
    flagAllFavoritesInCanvases();

    // Recipe thumbnails show each recipe over the unprocessed picture.
    if (scaledImage_)
        recipeCanvas_->updateThumbnailsToImage(scaledImage_);
    if (isVisible())
        showFailedRecipeFiles();
}

void MainWindow::reloadStyletScrollArea()
{
    HM_LOG(GUI_NOTICE, "MainWindow::reloadStyletScrollArea");
    fillStyletLibrary(*styletModel_, *engine_);
    styletStructure_->loadCategories();
    styletCanvas_->setThumbnailStructure(styletStructure_.get());
    flagAllFavoritesInCanvases();
    if (currentPageButton_ != nullptr && currentPageButton_ == styletsButton_)
        addStyletClicked(true);
}

void MainWindow::loadHistory()
{
    HM_LOG(GUI_NOTICE, "MainWindow::loadHistory");
    if (!historyModel_->engine())
        historyModel_->setEngine(engine_);
    historyModel_->clear();
    // Only the entries the history keeps are read: an oversized file costs no more.
    historyUnreadFile_ = !historyModel_->readThumbnailsFromFile({}, paths_.historiesFile, kHistoryEntries);
    for (int row = 0; row < historyModel_->rowCount(); ++row) {
        QStandardItem* entry = historyModel_->item(row);
        const std::optional<QDateTime> stored = parseHistoryTimeText(entry->text());
        if (!stored) {
            HM_LOG(GUI_WARNING, "MainWindow::loadHistory entry ", row, " keeps its label \"",
                   nameForMessage(entry->text()).toStdString(), "\": it is no time text");
            continue;
        }
        const QString label = QString::fromStdString(relativeDateTextFromNow(*stored));
        entry->setData(label, NameRole);
        entry->setText(label);
    }
}

void MainWindow::saveCurrentRecipeToHistory()
{
    HM_LOG(GUI_NOTICE, "MainWindow::saveCurrentRecipeToHistory");
    if (recipeModel_->rowCount() == 0)
        return;
    try {
        const std::string stamp = historyTimeText(QDateTime::currentDateTime()).toStdString();
        const RecipePackagePtr entry = saveModelToRecipePackage()->cloned(stamp);

        if (!historyModel_->engine())
            historyModel_->setEngine(engine_);
        const fs::path file = PathHelper::toPath(paths_.historiesFile);
        makeFolder(file.parent_path());
        // Another editor closing at the same time writes its entry too: the file is
        // replaced only while it is the one read, else read again with that entry.
        for (int attempt = 1;; ++attempt) {
            std::optional<std::optional<util::FileStamp>> read(ThumbnailModel::stampOfListFile(file.string()));
            historyModel_->clear();
            if (!historyModel_->readThumbnailsFromFile({}, paths_.historiesFile, kHistoryEntries)) {
                // Written now, the history would be this one entry: the others stay on disk.
                HM_LOG(GUI_ALERT,
                       "MainWindow::saveCurrentRecipeToHistory leaves the history as it is: it could not be read");
                // One that could not be read at the start was told then.
                if (!historyUnreadFile_)
                    util::DialogLayer::current().information(
                        QStringLiteral("Sorry! The history, %1, could not be read as the editor closed. It is left "
                                       "as it is, and this recipe is not added to it. Please check that you may read "
                                       "it.")
                            .arg(pathText(PathHelper::toPath(paths_.historiesFile))));
                return;
            }
            // A recipe used again moves to the top instead of appearing twice.  Entries not
            // available keep their places, and the cap takes the oldest, readable or not.
            historyModel_->removeBlueprint(entry);
            historyModel_->makeItem(entry, true, {}, 0);
            if (historyModel_->rowCount() > kHistoryEntries)
                historyModel_->removeRows(kHistoryEntries, historyModel_->rowCount() - kHistoryEntries);

            try {
                ThumbnailModel::writeListFile(file.string(), historyModel_->listFileText({}), &read);
                return;
            } catch (const FileChanged& e) {
                HM_LOG(GUI_WARNING, "MainWindow::saveCurrentRecipeToHistory reads the history again: ", e.what());
                if (attempt < 3)
                    continue;
                tellCannotSave("saving the history", file, e.what());
                return;
            } catch (const std::exception& e) {
                HM_LOG(GUI_ALERT, "MainWindow::saveCurrentRecipeToHistory could not write ", file.string());
                tellCannotSave("saving the history", file, e.what());
                return;
            }
        }
    } catch (const std::exception& e) {
        // The window is closing: a history that cannot be kept must not stop that.
        HM_LOG(GUI_ALERT, "MainWindow::saveCurrentRecipeToHistory failed: ", e.what());
    }
}

void MainWindow::loadRecipeClicked(bool checked)
{
    HM_LOG(GUI_NOTICE, "MainWindow::loadRecipeClicked ", checked);
    styletsButton_->setChecked(false);
    recipeCanvas_->setSizeUpdates(true);
    recipeCanvas_->updateCanvasSize(recipeCanvas_->viewport()->width(), recipeCanvas_->viewport()->height());
    libraryStack_->setCurrentIndex(1);
    reloadRecipeScrollArea();
}

void MainWindow::thumbHeaderButtonClicked(QAbstractButton* button)
{
    if (button == currentPageButton_)
        return;
    if (button == styletsButton_)
        addStyletClicked(true);
    else if (button == recipesButton_)
        loadRecipeClicked(true);
    currentPageButton_ = button;
}

void MainWindow::saveRecipe()
{
    HM_LOG(GUI_NOTICE, "MainWindow::saveRecipe");
    // What is saved is the recipe the window shows, not a look the pointer rests on.
    endHover();
    const fs::path folder = PathHelper::toPath(paths_.recipesDir);
    makeFolder(folder);

    const std::optional<QString> typed =
        util::DialogLayer::current().askText(QStringLiteral("Recipe Name"), QStringLiteral("My Bitchin Recipe"));
    setFocus(Qt::OtherFocusReason);
    activateWindow();
    if (!typed || !checkRecipeName(*typed))
        return;

    try {
        const std::optional<fs::path> target = fileInFolder(folder, recipeFileName(typed->toStdString()), true);
        if (!target)
            throw std::runtime_error("recipe name \"" + typed->toStdString() + "\" leaves the recipe folder");
        // The very file the save writes: "v1.2" asks only when v1.2.ovs is there.
        if (entryExists(*target) &&
            util::DialogLayer::current().question(QStringLiteral("Recipe already exists! Overwrite?")) != 1)
            return;
        // The whole file name goes to the save, which keeps an ".ovs" extension as it
        // is: given the bare name, "v1.2" would become v1.ovs.
        saveModelToRecipePackage()->save(*target);
        engine_->clearCaches();
        reloadRecipeScrollArea();
    } catch (const std::exception& e) {
        HM_LOG(GUI_ALERT, "MainWindow::saveRecipe failed: ", e.what());
        tellCannotSave("saving your recipe", folder, e.what());
    }
}

bool MainWindow::copyRecipeMaybePrompt(const boost::filesystem::path& destFolder,
                                       const boost::filesystem::path& srcFolder, const std::string& srcFileName,
                                       const std::string& destFileName)
{
    HM_LOG(GUI_NOTICE, "MainWindow::copyRecipeMaybePrompt ", srcFileName, " -> ", destFileName);
    const std::optional<fs::path> source = fileInFolder(toStd(srcFolder), srcFileName, false);
    const std::optional<fs::path> target = fileInFolder(toStd(destFolder), destFileName, true);
    if (!source || !target) {
        HM_LOG(GUI_WARNING, "MainWindow::copyRecipeMaybePrompt refuses ", srcFileName, " -> ", destFileName);
        tellCannotSave("saving your recipe", toStd(destFolder));
        return false;
    }
    // A copy onto itself would change nothing: nothing is done, and nothing reported as done.
    if (sameFile(*source, *target))
        return false;
    if (entryExists(*target)) {
        const QString name = nameForMessage(QString::fromStdString(recipeNameOfFile(destFileName)));
        if (util::DialogLayer::current().question(QStringLiteral("Sorry! There's already a recipe named ") + name +
                                                  QStringLiteral(". Would you like to overwrite it?")) != 1)
            return false;
    }
    try {
        RecipePackage::loadFromFile(*source, engine_)->save(*target);
        engine_->clearCaches();
        reloadRecipeScrollArea();
        return true;
    } catch (const std::exception& e) {
        HM_LOG(GUI_ALERT, "MainWindow::copyRecipeMaybePrompt failed: ", e.what());
        tellCannotSave("saving your recipe", toStd(destFolder), e.what());
        return false;
    }
}

void MainWindow::deleteRecipe(QModelIndex index)
{
    HM_LOG(GUI_NOTICE, "MainWindow::deleteRecipe");
    const QString name = index.data(NameRole).toString();
    const int answer = util::DialogLayer::current().question(QStringLiteral("You are about to delete \"") +
                                                             nameForMessage(name) + QStringLiteral("\". Continue?"));
    setFocus(Qt::OtherFocusReason);
    activateWindow();
    if (answer != 1)
        return;
    if (index.data(FavoriteRole).toBool())
        removeFromFavorites(name, index.data(ReplaceRole).toBool());

    const fs::path folder = PathHelper::toPath(paths_.recipesDir);
    const fs::path file = rowFile(index);
    // Removing takes the link, never its target: the link itself must be in the folder.
    const std::optional<fs::path> checked = fileInFolder(folder, file.filename().string(), false);
    if (file.empty() || !checked || !sameFile(file.parent_path(), folder)) {
        HM_LOG(GUI_WARNING, "MainWindow::deleteRecipe leaves \"", file.string(), "\": no file of the recipe folder");
    } else {
        std::error_code error;
        fs::remove(*checked, error);
        if (error) {
            HM_LOG(GUI_ALERT, "MainWindow::deleteRecipe cannot remove ", checked->string(), ": ", error.message());
            tellCannotSave("deleting your recipe", folder, error.message());
        }
    }
    reloadRecipeScrollArea();
}

void MainWindow::exportRecipe(QModelIndex index)
{
    HM_LOG(GUI_NOTICE, "MainWindow::exportRecipe");
    const fs::path file = rowFile(index);
    if (file.empty())
        return;
    const QString name = index.data(NameRole).toString();
    const QString chosen = util::DialogLayer::current().existingDirectory(
        this, QStringLiteral("Export ") + nameForMessage(name) + QStringLiteral(" to which location?"));
    activateWindow();
    if (chosen.isEmpty())
        return;
    const std::string fileName = file.filename().string();
    copyRecipeMaybePrompt(toBoost(fs::path(QFile::encodeName(chosen).toStdString())), toBoost(file.parent_path()),
                          fileName, fileName);
}

void MainWindow::renameRecipe(QModelIndex index, QString newName)
{
    HM_LOG(GUI_NOTICE, "MainWindow::renameRecipe");
    const fs::path file = rowFile(index);
    if (file.empty() || !checkRecipeName(newName))
        return;
    const fs::path folder = PathHelper::toPath(paths_.recipesDir);
    const std::string oldFileName = file.filename().string();
    const std::string newFileName = recipeFileName(newName.toStdString());
    // The same name: the copy would land on the file and the removal take it away.
    if (oldFileName == newFileName || !sameFile(file.parent_path(), folder))
        return;
    if (!copyRecipeMaybePrompt(toBoost(folder), toBoost(folder), oldFileName, newFileName))
        return;
    if (const std::optional<fs::path> old = fileInFolder(folder, oldFileName, false)) {
        std::error_code error;
        fs::remove(*old, error);
        if (error)
            HM_LOG(GUI_ALERT, "MainWindow::renameRecipe cannot remove ", old->string(), ": ", error.message());
    }
    reloadRecipeScrollArea();
}

void MainWindow::importUserFile()
{
    HM_LOG(GUI_NOTICE, "MainWindow::importUserFile");
    const QStringList chosen = util::DialogLayer::current().openFileNames(
        this, QStringLiteral("Import which files to Orvane?"), QStringLiteral("Orvane Saves (*.ovs *.stylet)"));
    const fs::path recipes = PathHelper::toPath(paths_.recipesDir);
    const fs::path stylets = PathHelper::toPath(paths_.userStyletsDir);
    makeFolder(recipes);
    makeFolder(stylets);

    // True when the file was copied.
    const auto importFile = [&](const fs::path& file) {
        const bool recipe = file.extension() == kRecipeExtension;
        const bool stylet = file.extension() == ".stylet";
        const fs::path destination = recipe ? recipes : stylet ? stylets : fs::path();
        // A file imported from its own folder is already there.
        if ((recipe || stylet) && sameFile(file.parent_path(), destination))
            return false;
        return copyUserImportFile(toBoost(destination), toBoost(file.parent_path()), toBoost(file.filename()),
                                  recipe ? 1 : stylet ? 2 : 0);
    };
    // The stylets first, and loaded, so that a recipe imported with its looks reads.
    std::vector<fs::path> others;
    std::set<fs::path> styletNames;
    for (const QString& name : chosen) {
        const fs::path file(QFile::encodeName(name).toStdString());
        if (file.extension() == ".stylet") {
            // One refused or declined was told, or is the file told at the start.
            if (importFile(file))
                styletNames.insert(file.filename());
        } else {
            others.push_back(file);
        }
    }
    if (!styletNames.empty()) {
        engine_->clearCaches();
        // Only the files imported now are news: the others were told at the start.
        for (FailedStyletFile& failed :
             OrvaneEngineFactory::loadAllStylets(*engine_, stylets.string(), OrvaneEngineFactory::Folder::User))
            if (styletNames.count(fs::path(failed.path).filename()) != 0)
                failedStyletFiles_.push_back(std::move(failed));
        showFailedStyletFiles();
    }
    for (const fs::path& file : others)
        importFile(file);

    if (chosen.isEmpty())
        return;
    engine_->clearCaches();
    reloadRecipeScrollArea();
    reloadStyletScrollArea();
}

} // namespace hm
