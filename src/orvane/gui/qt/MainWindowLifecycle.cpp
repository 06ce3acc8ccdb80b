#include "orvane/gui/qt/MainWindow.h"

namespace hm {

void MainWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
}

void MainWindow::makeVisible()
{
}

void MainWindow::setupInputImage()
{
}

void MainWindow::loadThumbnailCanvasState()
{
}

void MainWindow::updateKnobsInModel(QAbstractItemModel* model)
{
}

bool MainWindow::copyUserImportFile(const boost::filesystem::path& destinationFolder, const boost::filesystem::path& sourceFolder, const boost::filesystem::path& fileName, int kind)
{
    return false;
}

RecipePackagePtr MainWindow::saveModelToRecipePackage()
{
    return {};
}

void MainWindow::loadRecipePackageToModel(const RecipePackagePtr& package)
{
}

void MainWindow::resetModelToBasics()
{
}

void MainWindow::okClicked()
{
}

void MainWindow::updateKnob(QModelIndex index)
{
}

void MainWindow::updateKnobs()
{
}

void MainWindow::pushNewUndoRedo()
{
}

void MainWindow::updateFromUndoRedo()
{
}

void MainWindow::clearClicked()
{
}

void MainWindow::favoriteClicked(QModelIndex index)
{
}

void MainWindow::addMimeDataToRecipe(QSharedPointer<QMimeData> data)
{
}

} // namespace hm
