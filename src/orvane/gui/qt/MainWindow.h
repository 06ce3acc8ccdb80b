#pragma once
// The editor's one top-level window: the preview with its before and after panes, the
// stylet and recipe library, the recipe editor, the basic adjustments, the favourites,
// the histogram and the Finish and Cancel buttons.  The standalone editor and the
// filter plug-in build it the same way, once per edited picture:
//   MainWindow(...), addInputImage, setRecipeString, makeVisible, then the owner's
//   event loop; the window reports through the ReturnCode it was given (-128 until
//   the user accepts, then 0) and keeps the recipe text current.
//
// Every engine job the window submits carries a glue (HMQGlue.h); the reports reach
// the engine slots below through the window's TaskWatcher as queued signals.  At most
// one resize job or commit render and one hover render run at a time.
//
// The operations are spread over several sources by feature:
//   MainWindow.cpp          construction, panels, preferences, favourites, update
//                           notice, panic, teardown
//   MainWindowPreview.cpp   the preview, its modes and the mouse navigation
//   MainWindowLifecycle.cpp showing, acceptance, closing, knob write-back, the
//                           current recipe and undo
//   MainWindowRecipes.cpp   the recipe library, recipe files, import and history
//
// Threads: GUI thread only.

#include "orvane/gui/qt/ReturnCode.h"
#include "orvane/gui/qt/TaskWatcher.h"
#include "tincture/ColorMode.h"
#include "tincture/Engine.h"
#include "tincture/FailedStyletFile.h"
#include "tincture/ImagePtr.h"
#include "tincture/RecipePackage.h"
#include "util/PathHelper.h"
#include "util/fj/Submission.h"

#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QSharedPointer>
#include <QString>
#include <QWidget>

#include <boost/filesystem/path.hpp>
#include <boost/shared_ptr.hpp>

#include <lcms2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QAbstractItemModel;
class QBoxLayout;
class QButtonGroup;
class QLayout;
class QMenuBar;
class QMimeData;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTimer;

namespace hm {

class BasicAdjustmentsView;
class FavoritesPanel;
class HMButton;
class HMLabel;
class HMModuleButton;
class HMModuleHistogram;
class HMModuleWidget;
class HMSearchBox;
class HMThumbnailSlider;
class ImageDisplay;
class KeyboardSink;
class OrvaneSplitter;
class RecipeModel;
class RecipeView;
class SplitterAnimation;
class StyletView;
class ThumbnailCanvas;
class ThumbnailModel;
class ThumbnailStructure;
class UndoRedoManager;
class VersionChecker;
class WindowAdjuster;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(ReturnCode* result, EnginePtr engine, const std::vector<std::uint8_t>& iccProfile,
               const PathHelper& paths, ColorMode colorMode);
    ~MainWindow() override;

    // ---- construction (MainWindow.cpp)
    void addInputImage(const ImagePtr& image, int width, int height, const std::string& caption);
    // How the input's stored rows are shown (1 .. 8, Orientation.h), before makeVisible:
    // the panes, their sizes, the thumbnails and the hover read-out follow it, while
    // the recipe renders (and the editor writes) the rows as stored.
    void setInputOrientation(int orientation);
    // Where the recipe text is kept; on entry it holds the recipe to start with.  May be
    // null.
    void setRecipeString(std::string* target);
    // The editor runs inside a host's filter call: its fatal message tells the user that
    // the host's document is unchanged, where the standalone editor just exits.
    void setInsideHost(bool inside) { insideHost_ = inside; }
    void saveThumbnailCanvasState();
    static void hideShowAllLayoutWidgets(QLayout* layout, bool show);
    // The screen area the first geometry is cut from, in place of the default screen's
    // available area (tests); a null rectangle goes back to the screen.
    static void setAvailableScreenArea(const QRect& area);
    // The remembered widths of the main splitter's three panes, the library panel and
    // the stylet library's structure (tests).
    const QList<int>& mainSplitterSizes() const noexcept { return mainSplitterSizes_; }
    HMModuleWidget* libraryPanel() const noexcept { return libraryPanel_; }
    OrvaneSplitter* mainSplitter() const noexcept { return mainSplitter_; }
    ThumbnailStructure* styletStructure() const noexcept { return styletStructure_.get(); }

    // ---- preview (MainWindowPreview.cpp)
    // The size of the next resize job: the after pane less its frame and caption, at
    // least a thumbnail, the input's own size once the pane would hold it whole.
    QSize previewSize() const;
    // The resize job's done step: renders the recipe over the scaled picture.
    void applyRecipeToImage(const ImagePtr& scaled, bool doThumbs);
    // A hover render (ephemeral) waits while a resize job or commit render runs.
    void applyBlueprintToPreviewImage(const ImagePtr& source, const ImagePtr& target,
                                      const RecipePackagePtr& package, bool ephemeral);
    void applyBlueprintToImageAndUpdateThumbs(const ImagePtr& target, const RecipePackagePtr& package);
    // A current render has ended: a commit render's result becomes the preview and a
    // request or hover that waited for it starts; a hover's result changes nothing.
    void finishUpdatingPreview(bool ephemeral);
    // What the after pane shows for a finished render, as its mode button says: the
    // scaled input while "Before" is checked, else the render.
    ImagePtr processedPicture(const ImagePtr& render) const;
    // The glues' end steps.  A job counts only while it is still the current one of its
    // kind (a superseded job's queued done report is dropped); a current job leaves its
    // slot here.  A commit job cancelled from outside lets a waiting request start.
    bool takeFinishedJob(const Engine::TaskPtr& task, bool ephemeral);
    void jobCancelled(const Engine::TaskPtr& task, bool ephemeral);
    // A commit or hover render is current (a resize job is not a render).
    bool rendering() const noexcept;
    void cancelPreviewJob();
    void cancelCommitJob();
    void setICCProfile(const std::vector<std::uint8_t>& profile);
    void fitToParent(QWidget* widget, int width, int height);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- lifecycle (MainWindowLifecycle.cpp)
    // The bounds of the waits for the engine.  The close counts event passes (each at
    // most one 50 ms watchdog interval long): a second cancel-all at recancelPass, give
    // up after outstandingPasses, then after stragglerPasses for undelivered reports.
    // Acceptance waits for the engine until acceptLimit has passed.
    struct EngineWaits {
        int recancelPass = 200;
        int outstandingPasses = 400;
        int stragglerPasses = 200;
        std::chrono::milliseconds acceptLimit{30000};
    };
    // Tests shorten the waits; before the window closes.
    void setEngineWaits(const EngineWaits& waits) noexcept { waits_ = waits; }
    // How the close's wait for the engine ended: idle, idle only after the second
    // cancel-all, or given up ("avoiding lockup (1)" or "(2)").
    enum class WaitEnd { Idle, IdleAfterRecancel, GaveUp };
    WaitEnd closeWait() const noexcept { return closeWait_; }
    // The stylet files that did not load when the engine was made (the factory's
    // lists); makeVisible names them once in a notice.  Before makeVisible.
    void setFailedStyletFiles(std::vector<FailedStyletFile> files) { failedStyletFiles_ = std::move(files); }

    // Once, after setRecipeString: the set-up, then the window is shown.  A starting
    // recipe text that does not read starts the editor with "basics" and says so.
    void makeVisible();
    void setupInputImage();
    void loadThumbnailCanvasState();
    void updateKnobsInModel(QAbstractItemModel* model);
    bool copyUserImportFile(const boost::filesystem::path& destinationFolder,
                            const boost::filesystem::path& sourceFolder, const boost::filesystem::path& fileName,
                            int kind);
    RecipePackagePtr saveModelToRecipePackage();
    void loadRecipePackageToModel(const RecipePackagePtr& package);
    void resetModelToBasics();

    // ---- recipe library (MainWindowRecipes.cpp)
    void loadRecipesIntoModel(const boost::filesystem::path& folder);
    void reloadRecipeScrollArea();
    void reloadStyletScrollArea();
    bool copyRecipeMaybePrompt(const boost::filesystem::path& destFolder, const boost::filesystem::path& srcFolder,
                               const std::string& srcFileName, const std::string& destFileName);
    void saveCurrentRecipeToHistory();
    // The set-up's history reading: the history file into the history model, each
    // entry then labelled with how long ago it was stored.  An entry whose label is no
    // time text keeps its label (logged); the set-up goes on.
    void loadHistory();

    // ---- read-only access for tests and the screenshot tool
    ReturnCode* resultCode() const noexcept { return result_; }
    const EnginePtr& engine() const noexcept { return engine_; }
    const TaskWatcherPtr& watcher() const noexcept { return watcher_; }
    bool closing() const noexcept { return closing_; }
    const ImagePtr& previewImage() const noexcept { return previewImage_; }
    const ImagePtr& scaledImage() const noexcept { return scaledImage_; }
    ImageDisplay* afterPane() const noexcept { return afterPane_; }
    ImageDisplay* beforePane() const noexcept { return beforePane_; }
    RecipeModel* recipeModel() const noexcept { return recipeModel_; }
    RecipeModel* ephemeralModel() const noexcept { return ephemeralModel_; }
    StyletView* recipeStyletView() const noexcept;
    BasicAdjustmentsView* basicsView() const noexcept { return basicsView_; }
    ThumbnailCanvas* styletCanvas() const noexcept { return styletCanvas_; }
    ThumbnailCanvas* recipeCanvas() const noexcept { return recipeCanvas_; }
    ThumbnailModel* historyModel() const noexcept { return historyModel_; }
    ThumbnailModel* recipeLibraryModel() const noexcept { return recipeLibraryModel_; }
    ThumbnailModel* favoritesModel() const noexcept { return favoritesModel_; }
    UndoRedoManager* undoManager() const noexcept { return undo_.get(); }
    HMModuleHistogram* histogramPanel() const noexcept { return histogramPanel_; }

public slots:
    // ---- engine reports (MainWindowPreview.cpp)
    void engineTaskStarted(QObject* glue);
    void engineTaskDone(QObject* glue);
    void engineTaskCancelled(QObject* glue);
    void engineQueueEmptied();
    void livenessWatchdog();

    // ---- preview (MainWindowPreview.cpp)
    void updatePreview(bool doThumbs);
    void updatePreview();
    void rescalePreview();
    void resetPreview();
    void addMimeDataToEphemeral(QSharedPointer<QMimeData> data, bool isRecipe);

    // ---- preview modes and navigation (MainWindowPreview.cpp)
    void showOrigClicked();
    void showAfterClicked();
    void clickSideBySide();
    void clickSplit();
    void toggleBeforeAfter();
    void sideBySideClicked(bool on);
    void animateSideBySide(bool on);
    void sideBySideAnimFinished();
    void fitPreviewClicked(bool checked);
    void fullSizePreviewClicked(bool checked);
    void zoomPreviewIn();
    void zoomPreviewOut();
    void uncheckOrig();

    // ---- panels, drawer, preferences (MainWindow.cpp)
    void fillVisualParameterBar(QModelIndex current, QModelIndex previous);
    void toggleThumbnailPanel();
    void toggleBasicsPanel();
    void toggleFavoritesPanel();
    void toggleHistogramPanel();
    void splitterHandlesMoved(int pos, int index);
    void splitterAnimateThumbDrawerOut(bool open);
    void splitterAnimateThumbDrawerIn();
    void splitterAnimateThumbDrawerOutFinished();
    void splitterAnimateThumbDrawerInFinished();
    void addStyletClicked(bool checked);
    void textChanged(QString text);
    void thumbSizeChanged(int size);
    void redrawThumbnails();
    void libraryNextPage();
    void libraryPreviousPage();
    void focusSearchBox();
    void clearSearchBoxFocus();
    void determineEnterDest();
    void removeStylet();
    void prefsSlidersShownDefaultClicked(int state);
    void prefsChangePreviewBackgroundColor(int grey);
    void applyStyletByName(QString name);
    void splitterVisualParamAnimate(bool on);
    void editCurrentParam();

    // ---- favourites, update notice, closing, panic (MainWindow.cpp)
    void addMimeDataToFavorites(QSharedPointer<QMimeData> data);
    // A favourite is its name and its kind: a whole recipe (replace) or a look of the
    // stylet library, which may bear the same name.
    void removeFromFavorites(QString name, bool replace);
    void addFavoritesToThumbCanvas(const QModelIndex& parent, int first, int last);
    void addFavoritesToThumbCanvas(QString name, bool replace);
    void removeFavoritesFromThumbCanvas(QString name, bool replace);
    void favoritesPanelButtonClicked(bool open);
    void checkVersionInfo();
    void updateClicked();
    void helpClicked();
    void cancelClicked();
    void closeAfterDelay();
    void panicking(QString text, hm::ReturnCode code);

    // ---- lifecycle, knobs, current recipe (MainWindowLifecycle.cpp)
    void okClicked();
    void updateKnob(QModelIndex index);
    void updateKnobs();
    void pushNewUndoRedo();
    void updateFromUndoRedo();
    void clearClicked();
    void favoriteClicked(QModelIndex index);
    void addMimeDataToRecipe(QSharedPointer<QMimeData> data);

    // ---- recipe library (MainWindowRecipes.cpp)
    void loadRecipeClicked(bool checked);
    void thumbHeaderButtonClicked(QAbstractButton* button);
    void saveRecipe();
    void deleteRecipe(QModelIndex index);
    void exportRecipe(QModelIndex index);
    void renameRecipe(QModelIndex index, QString newName);
    void importUserFile();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // ---- construction (MainWindow.cpp): the widget tree
    void connectKeys();
    void togglePanel(const char* logLine, bool& shown, HMButton* toggle, const char* key, QWidget* panel);
    void scrollLibraryPage(int direction);
    void forEachLibraryItem(const std::function<void(QAbstractItemModel&, const QModelIndex&)>& visit);
    void flagFavoriteInCanvases(const QString& name, bool replace, bool on);
    // Every library thumbnail's heart as the favourites list has it.
    void flagAllFavoritesInCanvases();
    ReturnCode* result_;
    EnginePtr engine_;
    PathHelper paths_;
    ColorMode colorMode_;
    TaskWatcherPtr watcher_;
    VersionChecker* versionChecker_ = nullptr;
    std::string* recipeText_ = nullptr;
    QString caption_;
    int imageWidth_ = 0;  // as stored
    int imageHeight_ = 0;
    int orientation_ = 1;
    // The input's size as shown.
    int shownWidth() const noexcept;
    int shownHeight() const noexcept;

    OrvaneSplitter* mainSplitter_ = nullptr;
    OrvaneSplitter* rightColumn_ = nullptr;
    QList<int> mainSplitterSizes_;
    bool libraryShown_ = true;
    bool basicsShown_ = true;
    bool favoritesShown_ = true;
    bool histogramShown_ = true;

    // preview panel
    HMModuleWidget* previewPanel_ = nullptr;
    QSplitter* compareSplitter_ = nullptr;
    QScrollArea* beforeScrollArea_ = nullptr;
    QScrollArea* afterScrollArea_ = nullptr;
    ImageDisplay* beforePane_ = nullptr;
    ImageDisplay* afterPane_ = nullptr;
    HMModuleButton* fitButton_ = nullptr;
    HMModuleButton* fullButton_ = nullptr;
    HMModuleButton* beforeButton_ = nullptr;
    HMModuleButton* afterButton_ = nullptr;
    HMModuleButton* compareButton_ = nullptr;
    HMModuleButton* splitButton_ = nullptr;
    SplitterAnimation* compareAnimation_ = nullptr;
    QTimer* rescaleTimer_ = nullptr;

    // library panel
    HMModuleWidget* libraryPanel_ = nullptr;
    QWidget* libraryDrawer_ = nullptr;
    QStackedWidget* libraryStack_ = nullptr;
    HMModuleButton* styletsButton_ = nullptr;
    HMModuleButton* recipesButton_ = nullptr;
    HMModuleButton* importButton_ = nullptr;
    QButtonGroup* libraryButtons_ = nullptr;
    QAbstractButton* currentPageButton_ = nullptr;
    ThumbnailCanvas* styletCanvas_ = nullptr;
    ThumbnailCanvas* recipeCanvas_ = nullptr;
    ThumbnailModel* styletModel_ = nullptr;
    ThumbnailModel* recipeLibraryModel_ = nullptr;
    ThumbnailModel* historyModel_ = nullptr;
    std::unique_ptr<ThumbnailStructure> styletStructure_;
    std::unique_ptr<ThumbnailStructure> recipeStructure_;
    HMThumbnailSlider* thumbSlider_ = nullptr;
    HMLabel* smallThumbLabel_ = nullptr;
    HMLabel* largeThumbLabel_ = nullptr;
    HMSearchBox* searchBox_ = nullptr;
    QTimer* redrawTimer_ = nullptr;
    SplitterAnimation* drawerAnimation_ = nullptr;

    // recipe editor, basics, favourites, histogram
    QWidget* bottomContainer_ = nullptr;
    RecipeModel* recipeModel_ = nullptr;
    RecipeModel* ephemeralModel_ = nullptr;
    RecipeView* recipeView_ = nullptr;
    HMModuleWidget* recipePanel_ = nullptr;
    HMModuleButton* saveButton_ = nullptr;
    HMModuleButton* resetButton_ = nullptr;
    BasicAdjustmentsView* basicsView_ = nullptr;
    HMModuleWidget* basicsPanel_ = nullptr;
    FavoritesPanel* favoritesPanel_ = nullptr;
    ThumbnailModel* favoritesModel_ = nullptr;
    HMModuleWidget* favoritesModule_ = nullptr;
    HMModuleHistogram* histogramPanel_ = nullptr;

    // toolbar and bottom
    HMButton* libraryToggle_ = nullptr;
    HMButton* basicsToggle_ = nullptr;
    HMButton* favoritesToggle_ = nullptr;
    HMButton* histogramToggle_ = nullptr;
    HMButton* helpButton_ = nullptr;
    HMButton* updateButton_ = nullptr;
    HMButton* finishButton_ = nullptr;
    HMButton* cancelButton_ = nullptr;

    KeyboardSink* keyboardSink_ = nullptr;
    std::unique_ptr<UndoRedoManager> undo_;
    std::unique_ptr<WindowAdjuster> windowAdjuster_;
    bool panicked_ = false;
    bool insideHost_ = false;
    bool closeScheduled_ = false;

    // ---- preview (MainWindowPreview.cpp)
    std::vector<std::uint8_t> iccProfile_;
    cmsHTRANSFORM monitorTransform_ = nullptr;
    boost::shared_ptr<util::fj::Submission> previewJob_;
    boost::shared_ptr<util::fj::Submission> commitJob_;
    RecipePackagePtr pendingEphemeral_;
    ImagePtr inputImage_;
    ImagePtr ephemeralImage_;
    ImagePtr renderImage_;
    ImagePtr previewImage_;
    ImagePtr scaledImage_;
    bool dragging_ = false;
    QPoint lastDragPosition_;
    // The jobs of the two slots, for the current-job checks and the progress of a
    // running commit render.
    Engine::TaskPtr previewTask_;
    Engine::TaskPtr commitTask_;
    bool commitIsResize_ = false;
    // The running commit render lets the thumbnails follow it.
    bool commitThumbs_ = false;
    // A request came while the running commit render was half done or more; it starts
    // (with the recipe as it is then) when that render ends.
    bool pendingCommit_ = false;
    // A thumbnail refresh was asked for and no render has taken it over yet (its render
    // was superseded, or it waits).
    bool owedThumbs_ = false;
    // The latest hover is a recipe (it replaces the look) rather than a stylet.
    bool hoverIsRecipe_ = false;
    // What the last resize job was asked to scale, and to which size; while both stay
    // the scaled picture is reused.  Emptied when that job does not finish.
    ImagePtr scaledInput_;
    QSize scaledSize_;

    bool commitHalfDone() const;
    void submitCommit(const Engine::TaskPtr& task, bool resize, bool thumbs);
    void submitResize(const QSize& size, bool doThumbs);
    // A hover render runs, waits or is shown.
    bool hoverOn() const;
    // resetPreview when a hover is on: before the recipe is written or saved.
    void endHover();
    // The waiting hover, or the one still in effect, over the new preview.
    void renderPendingHover();
    void showInAfterPane(const ImagePtr& image, bool asUnprocessed);
    void updateHistogram(const ImagePtr& processed);
    void setModeButtons(HMModuleButton* checked);
    void writePreviewStyle(int style);

    // ---- lifecycle (MainWindowLifecycle.cpp)
    // The one wait of acceptance and close: turns the event loop (no user input) while
    // count() is not 0; recancel() runs at pass recancelPass, and the wait gives up
    // after passLimit passes or once timeLimit has passed (0: no such bound).
    WaitEnd yieldWhile(const char* what, const char* unit, const std::function<int()>& count, int recancelPass,
                       int passLimit, std::chrono::milliseconds timeLimit, const std::function<void()>& recancel);
    // New submissions refused, the canvases closed, then stopEngineWork: what the close
    // step and a destructor without one share.
    const char* endEngineWork();
    // The close's waits and the watcher's removal; the error text when it gave up.
    const char* stopEngineWork();
    // Brings the recipe text in line with what the editor shows before it is handed on.
    void keepRecipeTextCurrent();
    // Both recipe views' live update on or off.
    void setLiveUpdate(bool on);
    void showFailedStyletFiles();
    // Recipes of the Recipes folder that could not be read, each told once a session;
    // only while the window is shown (makeVisible tells those of the first listing).
    void showFailedRecipeFiles();
    // One notice for the list files (history, favourites, categories) that could not
    // be read, or hold entries that are not available, and for a settings file left as
    // it is; each is kept as it is.
    void showUnreadLists();

    bool closing_ = false;
    // Finish was given: no hover starts any more.
    bool accepting_ = false;
    bool openingTextRead_ = true;
    EngineWaits waits_;
    WaitEnd closeWait_ = WaitEnd::Idle;
    std::vector<FailedStyletFile> failedStyletFiles_;
    std::vector<FailedStyletFile> failedRecipeFiles_;
    std::set<std::string> toldRecipeFiles_;
    bool historyUnreadFile_ = false;  // histories.txt is there but could not be read

    // ---- recipe library (MainWindowRecipes.cpp)
};

} // namespace hm
