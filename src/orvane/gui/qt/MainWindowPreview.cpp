#include "orvane/gui/qt/MainWindow.h"

namespace hm {

QSize MainWindow::previewSize() const
{
    return {};
}

void MainWindow::applyRecipeToImage(const ImagePtr& scaled, bool doThumbs)
{
}

void MainWindow::applyBlueprintToPreviewImage(const ImagePtr& source, const ImagePtr& target, const RecipePackagePtr& package, bool ephemeral)
{
}

void MainWindow::applyBlueprintToImageAndUpdateThumbs(const ImagePtr& target, const RecipePackagePtr& package)
{
}

void MainWindow::finishUpdatingPreview()
{
}

void MainWindow::cancelPreviewJob()
{
}

void MainWindow::cancelCommitJob()
{
}

void MainWindow::setICCProfile(const std::vector<std::uint8_t>& profile)
{
}

void MainWindow::fitToParent(QWidget* widget, int width, int height)
{
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    return false;
}

void MainWindow::engineTaskStarted(QObject* glue)
{
}

void MainWindow::engineTaskDone(QObject* glue)
{
}

void MainWindow::engineTaskCancelled(QObject* glue)
{
}

void MainWindow::engineQueueEmptied()
{
}

void MainWindow::livenessWatchdog()
{
}

void MainWindow::updatePreview(bool doThumbs)
{
}

void MainWindow::updatePreview()
{
}

void MainWindow::rescalePreview()
{
}

void MainWindow::resetPreview()
{
}

void MainWindow::addMimeDataToEphemeral(QSharedPointer<QMimeData> data, bool isRecipe)
{
}

void MainWindow::showOrigClicked()
{
}

void MainWindow::showAfterClicked()
{
}

void MainWindow::clickSideBySide()
{
}

void MainWindow::clickSplit()
{
}

void MainWindow::toggleBeforeAfter()
{
}

void MainWindow::sideBySideClicked(bool on)
{
}

void MainWindow::animateSideBySide(bool on)
{
}

void MainWindow::sideBySideAnimFinished()
{
}

void MainWindow::fitPreviewClicked(bool checked)
{
}

void MainWindow::fullSizePreviewClicked(bool checked)
{
}

void MainWindow::zoomPreviewIn()
{
}

void MainWindow::zoomPreviewOut()
{
}

void MainWindow::uncheckOrig()
{
}

} // namespace hm
