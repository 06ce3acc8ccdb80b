#include "orvane/gui/qt/MainWindow.h"

#include "orvane/gui/qt/BasicAdjustmentsView.h"
#include "orvane/gui/qt/RecipeView.h"
#include "orvane/gui/qt/StyletView.h"
#include "orvane/gui/qt/ThumbnailStructure.h"
#include "orvane/gui/qt/UndoRedoManager.h"
#include "orvane/gui/qt/platform/WindowAdjuster.h"

namespace hm {

MainWindow::MainWindow(ReturnCode* result, EnginePtr engine, const std::vector<std::uint8_t>& iccProfile,
                       const PathHelper& paths, ColorMode colorMode)
    : result_(result), engine_(std::move(engine)), paths_(paths), colorMode_(colorMode)
{
    *result_ = RC_CANCELLED;
    (void)iccProfile;
}

MainWindow::~MainWindow() = default;

StyletView* MainWindow::recipeStyletView() const noexcept
{
    return nullptr;
}

void MainWindow::addInputImage(const ImagePtr& image, int width, int height, const std::string& caption)
{
}

void MainWindow::setRecipeString(std::string* target)
{
}

void MainWindow::saveThumbnailCanvasState()
{
}

void MainWindow::hideShowAllLayoutWidgets(QLayout* layout, bool show)
{
}

void MainWindow::fillVisualParameterBar(QModelIndex current, QModelIndex previous)
{
}

void MainWindow::toggleThumbnailPanel()
{
}

void MainWindow::toggleBasicsPanel()
{
}

void MainWindow::toggleFavoritesPanel()
{
}

void MainWindow::toggleHistogramPanel()
{
}

void MainWindow::splitterHandlesMoved(int pos, int index)
{
}

void MainWindow::splitterAnimateThumbDrawerOut(bool open)
{
}

void MainWindow::splitterAnimateThumbDrawerIn()
{
}

void MainWindow::splitterAnimateThumbDrawerOutFinished()
{
}

void MainWindow::splitterAnimateThumbDrawerInFinished()
{
}

void MainWindow::addStyletClicked(bool checked)
{
}

void MainWindow::textChanged(QString text)
{
}

void MainWindow::thumbSizeChanged(int size)
{
}

void MainWindow::redrawThumbnails()
{
}

void MainWindow::libraryNextPage()
{
}

void MainWindow::libraryPreviousPage()
{
}

void MainWindow::focusSearchBox()
{
}

void MainWindow::clearSearchBoxFocus()
{
}

void MainWindow::determineEnterDest()
{
}

void MainWindow::removeStylet()
{
}

void MainWindow::prefsSlidersShownDefaultClicked(int state)
{
}

void MainWindow::prefsChangePreviewBackgroundColor(int grey)
{
}

void MainWindow::prefsShouldAutoUpdate(int state)
{
}

void MainWindow::prefsCheckForUpdates()
{
}

void MainWindow::printCurrentFocus()
{
}

void MainWindow::applyStyletByName(QString name)
{
}

void MainWindow::splitterVisualParamAnimate(bool on)
{
}

void MainWindow::editCurrentParam()
{
}

void MainWindow::addMimeDataToFavorites(QSharedPointer<QMimeData> data)
{
}

void MainWindow::removeFromFavorites(QString name)
{
}

void MainWindow::addFavoritesToThumbCanvas(const QModelIndex& parent, int first, int last)
{
}

void MainWindow::addFavoritesToThumbCanvas(QString name)
{
}

void MainWindow::removeFavoritesFromThumbCanvas(QString name)
{
}

void MainWindow::favoritesPanelButtonClicked(bool open)
{
}

void MainWindow::checkVersionInfo()
{
}

void MainWindow::updateClicked()
{
}

void MainWindow::helpClicked()
{
}

void MainWindow::cancelClicked()
{
}

void MainWindow::closeAfterDelay()
{
}

void MainWindow::panicking(QString text, hm::ReturnCode code)
{
}

} // namespace hm
