#include "orvane/gui/qt/MainWindow.h"

namespace hm {

void MainWindow::loadRecipesIntoModel(const boost::filesystem::path& folder)
{
}

void MainWindow::reloadRecipeScrollArea()
{
}

void MainWindow::reloadStyletScrollArea()
{
}

bool MainWindow::copyRecipeMaybePrompt(const boost::filesystem::path& destFolder, const boost::filesystem::path& srcFolder, const std::string& srcFileName, const std::string& destFileName)
{
    return false;
}

void MainWindow::saveCurrentRecipeToHistory()
{
}

void MainWindow::loadRecipeClicked(bool checked)
{
}

void MainWindow::thumbHeaderButtonClicked(QAbstractButton* button)
{
}

void MainWindow::saveRecipe()
{
}

void MainWindow::deleteRecipe(QModelIndex index)
{
}

void MainWindow::exportRecipe(QModelIndex index)
{
}

void MainWindow::renameRecipe(QModelIndex index, QString newName)
{
}

void MainWindow::importUserFile()
{
}

} // namespace hm
