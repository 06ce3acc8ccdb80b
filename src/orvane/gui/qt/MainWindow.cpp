/*
 * Builds the editor's window and answers its signals. A main splitter holds the preview, the
 * library and a right-hand column of panels, and the models behind them are handed one shared
 * engine. User actions arrive as button clicks or through the keyboard sink, and several slots
 * serve both routes. Removed recipe rows reach the preview through model signals, while favourites
 * are mirrored as flags on the library's items. Panel visibility, splitter widths and the last
 * geometry are read from the editor settings at construction. Order matters at both ends: the
 * constructor wires objects once they exist, and the destructor takes some apart by hand because
 * others still read them.
 */
#include "orvane/gui/qt/MainWindow.h"

#include "orvane/gui/qt/BasicAdjustmentsView.h"
#include "orvane/gui/qt/EditorSettings.h"
#include "orvane/gui/qt/FavoritesPanel.h"
#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/HMHistogram.h"
#include "orvane/gui/qt/HMImageLabel.h"
#include "orvane/gui/qt/HMLabel.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "orvane/gui/qt/HMModuleHistogram.h"
#include "orvane/gui/qt/HMModuleWidget.h"
#include "orvane/gui/qt/HMSearchBox.h"
#include "orvane/gui/qt/HMThumbnailSlider.h"
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/KeyboardSink.h"
#include "orvane/gui/qt/OrvaneSplitter.h"
#include "orvane/gui/qt/RecipeModel.h"
#include "orvane/gui/qt/RecipeView.h"
#include "orvane/gui/qt/SplitterAnimation.h"
#include "orvane/gui/qt/StyletView.h"
#include "orvane/gui/qt/ThumbnailCanvas.h"
#include "orvane/gui/qt/ThumbnailCanvasModel.h"
#include "orvane/gui/qt/ThumbnailModel.h"
#include "orvane/gui/qt/ThumbnailStructure.h"
#include "orvane/gui/qt/UndoRedoManager.h"
#include "orvane/gui/qt/platform/WindowAdjuster.h"
#include "tincture/Image.h"
#include "tincture/Orientation.h"
#include "util/log/Log.h"
#include "util/log/MyBackEnd.h"
#include "util/log/Severities.h"
#include "util/qt/ClientVersion.h"
#include "util/qt/DialogLayer.h"
#include "util/qt/HMUpdateDialog.h"
#include "util/qt/VersionChecker.h"

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QBoxLayout>
#include <QDesktopServices>
#include <QLayoutItem>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

#ifndef HM_BUILD_REVISION
// Stands in when the build defines no revision, so that the start-up log line still compiles and
// says so.
#define HM_BUILD_REVISION "unknown"
#endif

namespace hm {

using logging::formatPointer;

namespace {

// Both alignments are kept as plain ints: 0x04 for the horizontal centre plus 0x80 for the
// vertical one gives 0x84. Layouts and scroll areas take a Qt::Alignment, so kCentred is wrapped
// explicitly where it is used.
constexpr int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;      // 0x84
constexpr int kHeaderAlignment = Qt::AlignLeft | Qt::AlignVCenter;  // 0x81

// Every access opens the settings anew, so that nothing the window holds goes stale.
HMModuleButton* moduleButton(const char* text, const char* toolTip, bool checkable, bool topStrip,
                             bool rightBorder)
{
    // The button is made without a parent. It gains one when the layout it is added to is
    // installed on a widget, so a button that is never put in a layout would leak.
    auto* button = new HMModuleButton(QString::fromLatin1(text));
    // Save and Reset pass null here and get no tool tip; fromLatin1 on null would only set an
    // empty one.
    if (toolTip)
        button->setToolTip(QString::fromLatin1(toolTip));
    button->setCheckable(checkable);
    button->topStrip = topStrip;
    button->setRightBorder(rightBorder);
    return button;
}

// Makes a 20 by 20 icon button whose look is the given style number. It takes no focus, so
// clicking a toolbar button leaves the keyboard with the view that had it.
HMButton* toolButton(int look, const char* toolTip, bool checkable)
{
    auto* button = new HMButton;
    button->styleNumber = look;
    button->setFixedSize(20, 20);
    button->setToolTip(QString::fromLatin1(toolTip));
    button->setCheckable(checkable);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

HMButton* textButton(const char* text)
{
    auto* button = new HMButton(QString::fromLatin1(text));
    button->styleNumber = HMButton::TextButton;
    button->setMinimumHeight(28);
    return button;
}

// Clears the Tab bit of the focus policy and keeps the others. StrongFocus, for example, is 0xB,
// and without the 0x1 of TabFocus it becomes 0xA, so a click still gives the widget the focus
// while Tab traversal skips it.
void dropTabFocus(QWidget* widget)
{
    widget->setFocusPolicy(Qt::FocusPolicy(widget->focusPolicy() & ~Qt::TabFocus));
}

QHBoxLayout* stripRow()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

// Wraps a pane in a scroll area, which takes ownership of it. The scroll bars are switched off but
// the area can still be scrolled from code, and mouse tracking delivers moves with no button held.
QScrollArea* paneScrollArea(ImageDisplay* pane)
{
    auto* area = new QScrollArea;
    area->setWidget(pane);
    area->setAlignment(Qt::Alignment(kCentred));
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setMouseTracking(true);
    dropTabFocus(area);
    return area;
}

// Copies the panel's palette, changes the Base brush for all colour groups and sets it back, since
// a widget's palette cannot be edited in place.
void setGreyBase(QWidget* panel)
{
    QPalette palette = panel->palette();
    palette.setBrush(QPalette::All, QPalette::Base, QColor(230, 230, 230));
    panel->setPalette(palette);
}

// A null rectangle, the initial value, means that nothing is injected and the real screen is
// asked.
QRect injectedScreenArea;

// The smallest window in which the library, the preview and the side column can all be used.
constexpr QSize kSmallestUsable(900, 700);

// Picks the area the window is placed in: the injected one if set, else the primary screen without
// its task bars or docks, else 1024 by 768 when the platform reports no screen.
QRect availableScreenArea()
{
    if (!injectedScreenArea.isNull())
        return injectedScreenArea;
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// Replaces the screen area used for placing windows. The constructor reads it once, so it has to
// be set before a window is made; passing a null rectangle goes back to the real screen.
void MainWindow::setAvailableScreenArea(const QRect& area)
{
    injectedScreenArea = area;
}

// Builds the whole window. The engine argument is moved into engine_, so the body must use the
// member and not the parameter. The result pointer belongs to the caller and must outlive the
// window, because the destructor still reads it; it starts as cancelled, so a window that ends
// with no other outcome reports that.
MainWindow::MainWindow(ReturnCode* result, EnginePtr engine, const std::vector<std::uint8_t>& iccProfile,
                       const PathHelper& paths, ColorMode colorMode)
    : QWidget(nullptr, Qt::WindowFlags()), result_(result), engine_(std::move(engine)), paths_(paths),
      colorMode_(colorMode)
{
    versionChecker_ = new VersionChecker(this);
    HM_LOG(GUI_EMERGENCY, "ORVANE_VERSION ", clientVersion, " (32-bit)");
    HM_LOG(GUI_EMERGENCY, "BUILD_DATE ", __DATE__, " ", __TIME__);
    HM_LOG(GUI_EMERGENCY, "BUILD_REVISION ", HM_BUILD_REVISION);
    HM_LOG(GUI_EMERGENCY, "MainWindow::ctor running");

    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_QuitOnClose);
    setWindowModality(Qt::WindowModal);
    *result_ = RC_CANCELLED;

    // The folders the editor writes into (favourites, categories and history in the
    // user's product folder, recipes, imported stylets), which nothing else makes on a
    // fresh machine: a first start is no error.
    for (const std::wstring* folder : {&paths_.hmUserDir, &paths_.recipesDir, &paths_.userStyletsDir}) {
        // The error_code overload does not throw. A folder that already exists is no error, and
        // one that cannot be made is logged while the start goes on.
        std::error_code error;
        std::filesystem::create_directories(PathHelper::toPath(*folder), error);
        if (error)
            HM_LOG(GUI_ALERT, "MainWindow cannot make ", PathHelper::narrow(*folder), ": ", error.message());
    }

    mainSplitter_ = new OrvaneSplitter(this);
    // The profile is handled before the panes and canvases are built, because their constructors
    // are given monitorTransform_.
    setICCProfile(iccProfile);

    // The watcher is connected to the window before the engine learns of it, so a report finds its
    // receiver in place. The engine gets a bare pointer, which is why the destructor calls
    // clearWatcher before the members go.
    watcher_ = boost::make_shared<TaskWatcher>();
    watcher_->connectTo(this);
    engine_->setWatcher(watcher_.get());

    // ---- preview panel
    fitButton_ = moduleButton("Fit", "Fit the image to the available space", true, false, false);
    fullButton_ = moduleButton("Full", "Show the image at full size", true, false, true);
    beforeButton_ = moduleButton("Before", "Show the original image", true, false, false);
    afterButton_ = moduleButton("After", "Show the applied image", true, false, false);
    afterButton_->setChecked(true);
    compareButton_ = moduleButton("Compare", "Show side by side view", true, false, false);
    splitButton_ = moduleButton("Split", "Show split view", true, false, true);
    for (HMModuleButton* b : {fitButton_, fullButton_, beforeButton_, afterButton_, compareButton_, splitButton_})
        b->setFocusPolicy(Qt::NoFocus);
    // These connect to clicked and not toggled: clicked comes from the user, while setChecked from
    // code does not emit it. Code can therefore bring a button in line with the state without
    // running its slot again.
    connect(fitButton_, &QAbstractButton::clicked, this, &MainWindow::fitPreviewClicked);
    connect(fullButton_, &QAbstractButton::clicked, this, &MainWindow::fullSizePreviewClicked);
    connect(beforeButton_, &QAbstractButton::clicked, this, &MainWindow::showOrigClicked);
    connect(afterButton_, &QAbstractButton::clicked, this, &MainWindow::showAfterClicked);
    connect(compareButton_, &QAbstractButton::clicked, this, &MainWindow::clickSideBySide);
    connect(splitButton_, &QAbstractButton::clicked, this, &MainWindow::clickSplit);
    QHBoxLayout* modeRow = stripRow();
    modeRow->setAlignment(Qt::Alignment(kCentred));
    modeRow->addWidget(fitButton_);
    modeRow->addWidget(fullButton_);
    modeRow->addSpacing(100);
    for (HMModuleButton* b : {beforeButton_, afterButton_, compareButton_, splitButton_})
        modeRow->addWidget(b);

    // Both panes are made alike, with the monitor transform, the engine's pixel pool and its
    // worker pool. Tracking on the label makes it see mouse moves without a pressed button, which
    // the hover signals to the histogram rely on.
    const auto framedPane = [this] {
        auto* pane = new ImageDisplay(monitorTransform_, engine_->pixelPool(), &engine_->pool());
        pane->label->setLineWidth(17);
        pane->label->setFrameShape(QFrame::Panel);
        pane->label->setFrameShadow(QFrame::Raised);
        pane->label->setMouseTracking(true);
        return pane;
    };
    afterPane_ = framedPane();
    afterScrollArea_ = paneScrollArea(afterPane_);
    previewPanel_ = new HMModuleWidget(mainSplitter_);
    beforePane_ = framedPane();
    beforeScrollArea_ = paneScrollArea(beforePane_);
    // The original's pane stays hidden and has size 0 in the splitter at first, so the window
    // opens with the after pane alone.
    beforeScrollArea_->hide();
    compareSplitter_ = new QSplitter;
    compareSplitter_->addWidget(beforeScrollArea_);
    compareSplitter_->addWidget(afterScrollArea_);
    compareSplitter_->setStretchFactor(0, 0);
    compareSplitter_->setStretchFactor(1, 0);
    // Handle 1 lies between the two panes; handle 0 is one Qt keeps hidden. Disabling it stops the
    // user from dragging the division, which leaves the sizes to code such as the compare
    // animation.
    compareSplitter_->handle(1)->setEnabled(false);
    compareSplitter_->setSizes({0, afterScrollArea_->width()});
    auto* previewContent = new QWidget;
    auto* previewColumn = new QVBoxLayout(previewContent);
    previewColumn->setContentsMargins(0, 0, 0, 0);
    previewColumn->addWidget(compareSplitter_, 100);
    previewPanel_->setWidget(previewContent);
    previewPanel_->footer->setLayout(modeRow);
    // The animation runs from 0 to 1 in 100 ms. It has no parent, so the destructor deletes it.
    compareAnimation_ = new SplitterAnimation;
    compareAnimation_->splitter = compareSplitter_;
    compareAnimation_->setStartValue(0.0);
    compareAnimation_->setEndValue(1.0);
    compareAnimation_->setDuration(100);
    connect(compareAnimation_, &QAbstractAnimation::finished, this, &MainWindow::sideBySideAnimFinished);
    rescaleTimer_ = new QTimer(this);
    rescaleTimer_->setSingleShot(true);
    rescaleTimer_->setInterval(100);
    // The window filters the events of both labels and scroll areas. The destructor removes these
    // filters before it deletes the preview panel.
    for (QObject* watched : {static_cast<QObject*>(afterPane_->label), static_cast<QObject*>(afterScrollArea_),
                             static_cast<QObject*>(beforePane_->label), static_cast<QObject*>(beforeScrollArea_)})
        watched->installEventFilter(this);

    // ---- library panel
    styletsButton_ = moduleButton("Stylets", "Default Stylets", true, true, false);
    recipesButton_ = moduleButton("Recipes", "Saved Recipes and History", true, true, true);
    importButton_ = moduleButton("Import", "Import Recipes from disk", false, true, true);
    for (HMModuleButton* b : {styletsButton_, recipesButton_, importButton_})
        b->setFocusPolicy(Qt::NoFocus);
    libraryDrawer_ = new QWidget(this);
    QHBoxLayout* headerRow = stripRow();
    headerRow->addSpacing(30);
    headerRow->addWidget(styletsButton_);
    headerRow->addWidget(recipesButton_);
    headerRow->addStretch(100);
    headerRow->addWidget(importButton_);
    headerRow->addSpacing(30);
    // Stylets and Recipes exclude each other, as they choose the page shown. Import stays out of
    // the group because it is an action and cannot be checked.
    libraryButtons_ = new QButtonGroup(libraryDrawer_);
    libraryButtons_->setExclusive(true);
    libraryButtons_->addButton(styletsButton_);
    libraryButtons_->addButton(recipesButton_);

    // Both library canvases are made alike. They take no focus, so a click on a thumbnail leaves
    // the keys with the recipe views.
    const auto canvas = [this] {
        auto* c = new ThumbnailCanvas(engine_, &engine_->pixelPool(), nullptr, monitorTransform_);
        c->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        c->setFocusPolicy(Qt::NoFocus);
        return c;
    };
    styletCanvas_ = canvas();
    styletStructure_ = std::make_unique<ThumbnailStructure>(paths_);
    styletStructure_->setSavesCategories(true);
    {
        // The bare pointer is taken before the model is moved into the structure, which then owns
        // it. styletModel_ is valid only while styletStructure_ holds that model;
        // recipeLibraryModel_ below follows the same pattern.
        auto model = std::make_unique<ThumbnailModel>(paths_);
        styletModel_ = model.get();
        styletStructure_->setModel(std::move(model));
    }
    styletCanvas_->setThumbnailStructure(styletStructure_.get());

    thumbSlider_ = new HMThumbnailSlider;
    thumbSlider_->setOrientation(Qt::Horizontal);
    thumbSlider_->setRange(20, 120);
    dropTabFocus(thumbSlider_);
    smallThumbLabel_ = new HMLabel;
    smallThumbLabel_->kind = HMLabel::SmallIcon;
    smallThumbLabel_->resize(16, 16);
    largeThumbLabel_ = new HMLabel;
    largeThumbLabel_->kind = HMLabel::BigIcon;
    largeThumbLabel_->setFixedSize(21, 15);
    searchBox_ = new HMSearchBox;
    searchBox_->setMaximumHeight(16);
    dropTabFocus(searchBox_);
    // Single-shot, and started again on each slider change, so the costly redraw waits until the
    // slider has rested.
    redrawTimer_ = new QTimer(this);
    redrawTimer_->setSingleShot(true);

    recipeCanvas_ = canvas();
    recipeStructure_ = std::make_unique<ThumbnailStructure>(paths_);
    {
        auto model = std::make_unique<ThumbnailModel>(paths_);
        recipeLibraryModel_ = model.get();
        recipeStructure_->setModel(std::move(model));
    }
    // Unlike the two library models, the history model belongs to the window itself and not to a
    // thumbnail structure.
    historyModel_ = new ThumbnailModel(paths_, this);
    recipeCanvas_->setThumbnailStructure(recipeStructure_.get());

    QHBoxLayout* sliderRow = new QHBoxLayout;
    sliderRow->addWidget(smallThumbLabel_);
    sliderRow->addWidget(thumbSlider_);
    sliderRow->addWidget(largeThumbLabel_);
    QHBoxLayout* footerRow = stripRow();
    footerRow->setAlignment(Qt::Alignment(kCentred));
    footerRow->addSpacing(10);
    footerRow->addWidget(searchBox_);
    footerRow->addSpacing(70);
    footerRow->addLayout(sliderRow);
    footerRow->addSpacing(10);
    // The order fixes the page numbers: 0 is the stylets and 1 the recipes. addStyletClicked
    // switches by number, so adding a page in front would show the wrong canvas.
    libraryStack_ = new QStackedWidget;
    libraryStack_->addWidget(styletCanvas_);
    libraryStack_->addWidget(recipeCanvas_);
    auto* drawerColumn = new QVBoxLayout(libraryDrawer_);
    drawerColumn->setContentsMargins(0, 0, 0, 0);
    drawerColumn->addWidget(libraryStack_);

    libraryPanel_ = new HMModuleWidget(mainSplitter_);
    libraryPanel_->setMinimumSize(1, 1);
    // This raises the minimum width just set from 1 to 18 and leaves the minimum height at 1.
    // Eighteen pixels is also the width the drawer is held to once it has slid shut.
    libraryPanel_->setMinimumWidth(18);
    libraryPanel_->header->setLayout(headerRow);
    libraryPanel_->footer->setLayout(footerRow);
    libraryPanel_->setWidget(libraryDrawer_);

    connect(thumbSlider_, &QSlider::valueChanged, this, &MainWindow::thumbSizeChanged);
    connect(redrawTimer_, &QTimer::timeout, this, &MainWindow::redrawThumbnails);
    // textEdited is emitted for the user's typing but not for setText, so filling the box from
    // code does not filter the canvases.
    connect(searchBox_, &QLineEdit::textEdited, this, &MainWindow::textChanged);
    connect(libraryButtons_, &QButtonGroup::buttonClicked, this, &MainWindow::thumbHeaderButtonClicked);
    for (ThumbnailCanvas* c : {styletCanvas_, recipeCanvas_}) {
        connect(c, &ThumbnailCanvas::emitMimeData, this, &MainWindow::addMimeDataToRecipe);
        connect(c, &ThumbnailCanvas::emitMimeDataForFavorites, this, &MainWindow::addMimeDataToFavorites);
        connect(c, &ThumbnailCanvas::emitMimeDataForPreview, this, &MainWindow::addMimeDataToEphemeral);
        connect(c, &ThumbnailCanvas::emitResetPreview, this, &MainWindow::resetPreview);
        connect(c, &ThumbnailCanvas::emitRemoveFromFavorites, this, &MainWindow::removeFromFavorites);
    }
    // Deleting, exporting and renaming are wired for the recipe canvas alone; the stylet canvas
    // offers no such route to files.
    connect(recipeCanvas_, &ThumbnailCanvas::emitDeleteRecipeFile, this, &MainWindow::deleteRecipe);
    connect(recipeCanvas_, &ThumbnailCanvas::emitExportRecipeFile, this, &MainWindow::exportRecipe);
    connect(recipeCanvas_, &ThumbnailCanvas::emitRenameRecipeFile, this, &MainWindow::renameRecipe);

    // ---- recipe editor
    bottomContainer_ = new QWidget(this);
    bottomContainer_->setMinimumSize(1, 29);
    // Both models are children of bottomContainer_, yet the destructor deletes them early. That is
    // sound because a deleted QObject takes itself off its parent's list and is not deleted twice.
    recipeModel_ = new RecipeModel(paths_, bottomContainer_);
    ephemeralModel_ = new RecipeModel(paths_, bottomContainer_);
    recipeView_ = new RecipeView(bottomContainer_);
    recipeView_->setMinimumSize(1, 1);
    // The editor inside the recipe view shows recipeModel_ and also knows the ephemeral model,
    // which library and favourites previews feed through addMimeDataToEphemeral. The same pair is
    // given to the basic adjustments view further down.
    StyletView* const editor = recipeView_->styletView();
    editor->setModel(recipeModel_);
    editor->ephemeralModel = ephemeralModel_;
    dropTabFocus(editor);
    saveButton_ = moduleButton("Save", nullptr, false, false, false);
    resetButton_ = moduleButton("Reset", nullptr, false, false, true);
    dropTabFocus(saveButton_);
    dropTabFocus(resetButton_);
    QHBoxLayout* recipeFooterRow = stripRow();
    recipeFooterRow->setAlignment(Qt::Alignment(kCentred));
    recipeFooterRow->addWidget(saveButton_);
    recipeFooterRow->addWidget(resetButton_);
    recipePanel_ = new HMModuleWidget;
    recipePanel_->header->setSecondaryText(QStringLiteral("Current Recipe"), kHeaderAlignment);
    recipePanel_->setWidget(recipeView_);
    recipePanel_->footer->setLayout(recipeFooterRow);
    setGreyBase(recipePanel_);

    connect(saveButton_, &QAbstractButton::clicked, this, &MainWindow::saveRecipe);
    // Removing rows refreshes the preview by this signal, so code that removes a stylet needs no
    // refresh of its own. The empty qOverload picks the updatePreview without arguments, as there
    // is also one that takes a flag.
    connect(recipeModel_, &QAbstractItemModel::rowsRemoved, this, qOverload<>(&MainWindow::updatePreview));
    connect(recipeView_, &RecipeView::knobsChanged, this, &MainWindow::updateKnobs);
    connect(editor, &StyletView::knobChanged, this, &MainWindow::updateKnob);
    connect(editor->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &MainWindow::fillVisualParameterBar);
    // Focus given to the window or to a preview scroll area is passed to the recipe editor.
    // clearSearchBoxFocus relies on this when it focuses the window.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(afterScrollArea_),
                       static_cast<QWidget*>(beforeScrollArea_)})
        w->setFocusProxy(editor);
    // A drag begun in a canvas is announced to the editor, which does not own the dragged index;
    // the favourites panel is connected in the same way.
    for (ThumbnailCanvas* c : {styletCanvas_, recipeCanvas_})
        connect(c, &ThumbnailCanvas::newDragStarted, editor, &StyletView::setDragCurrentIndex);

    // ---- basic adjustments
    auto* basicsHolder = new QWidget(this);
    auto* basicsRow = new QHBoxLayout(basicsHolder);
    basicsRow->setContentsMargins(5, 0, 5, 0);
    basicsView_ = new BasicAdjustmentsView(basicsHolder);
    // This view and the recipe editor work on the same two models, so a change made in one is a
    // change to the other's data as well.
    basicsView_->setModel(recipeModel_);
    basicsView_->ephemeralModel = ephemeralModel_;
    dropTabFocus(basicsView_);
    basicsView_->setMinimumSize(1, 1);
    basicsView_->setFixedHeight(84);
    // The two views are linked in both directions; each holds a bare pointer to its neighbour, so
    // neither may be replaced without updating the other.
    basicsView_->viewBelow = editor;
    editor->viewAbove = basicsView_;
    basicsRow->addWidget(basicsView_);
    basicsPanel_ = new HMModuleWidget;
    basicsPanel_->header->setSecondaryText(QStringLiteral("Basic Adjustments"), kHeaderAlignment);
    basicsPanel_->setWidget(basicsHolder);
    basicsPanel_->footer->kind = HMModuleHeaderFooter::CornerFooter;
    setGreyBase(basicsPanel_);
    connect(basicsView_, &StyletView::knobsChanged, this, &MainWindow::updateKnobs);
    connect(basicsView_, &StyletView::knobChanged, this, &MainWindow::updateKnob);

    // ---- favourites
    favoritesPanel_ = new FavoritesPanel(&paths_);
    favoritesModel_ = new ThumbnailModel(paths_, this);
    favoritesPanel_->setModel(favoritesModel_);
    favoritesModule_ = new HMModuleWidget;
    favoritesModule_->header->setSecondaryText(QStringLiteral("Favorites"), kHeaderAlignment);
    favoritesModule_->setWidget(favoritesPanel_);
    favoritesModule_->footer->kind = HMModuleHeaderFooter::CornerFooter;
    favoritesModule_->setFocusProxy(editor);
    setGreyBase(favoritesModule_);
    connect(favoritesPanel_, &QAbstractItemView::clicked, this, &MainWindow::favoriteClicked);
    connect(favoritesPanel_, &FavoritesPanel::newDragStarted, editor, &StyletView::setDragCurrentIndex);
    connect(favoritesPanel_, &FavoritesPanel::emitMimeDataForPreview, this, &MainWindow::addMimeDataToEphemeral);
    connect(favoritesPanel_, &FavoritesPanel::emitResetPreview, this, &MainWindow::resetPreview);
    // Changes the model reports through modelChanged are written to the settings here. Removals do
    // not come this way, so removeFromFavorites saves for itself.
    connect(favoritesModel_, &ThumbnailModel::modelChanged, favoritesPanel_, &FavoritesPanel::saveToSettings);
    // New favourites are marked in the library by two routes: by row when the model gains one, and
    // by name when the panel reports one. Both overloads share a name, hence the explicit
    // qOverload.
    connect(favoritesModel_, &QAbstractItemModel::rowsInserted, this,
            qOverload<const QModelIndex&, int, int>(&MainWindow::addFavoritesToThumbCanvas));
    connect(favoritesPanel_, &FavoritesPanel::favoriteAdded, this,
            qOverload<QString, bool>(&MainWindow::addFavoritesToThumbCanvas));
    connect(favoritesPanel_, &FavoritesPanel::favoriteDeleted, this, &MainWindow::removeFavoritesFromThumbCanvas);

    // ---- histogram
    histogramPanel_ = new HMModuleHistogram(nullptr, &engine_->pool());
    histogramPanel_->header->setSecondaryText(QStringLiteral("Histogram"), kHeaderAlignment);
    {
        HMImageLabel* after = afterPane_->label;
        connect(after, &HMImageLabel::previewImageHoverAt, histogramPanel_, &HMModuleHistogram::previewImageHoveredAt);
        connect(after, &HMImageLabel::origImageHoverAt, histogramPanel_, &HMModuleHistogram::origImageHoveredAt);
        connect(after, &HMImageLabel::previewImageHoverEnter, histogramPanel_,
                &HMModuleHistogram::previewImageHoverEnter);
        connect(after, &HMImageLabel::previewImageHoverLeave, histogramPanel_,
                &HMModuleHistogram::previewImageHoverLeave);
        // The before pane shows the original, so its preview hover is sent to the histogram's slot
        // for original pixels. Connecting it to the preview slot, as for the after pane, would
        // read the values as those of the edited image.
        HMImageLabel* before = beforePane_->label;
        connect(before, &HMImageLabel::previewImageHoverAt, histogramPanel_, &HMModuleHistogram::origImageHoveredAt);
        connect(before, &HMImageLabel::previewImageHoverEnter, histogramPanel_,
                &HMModuleHistogram::previewImageHoverEnter);
        connect(before, &HMImageLabel::previewImageHoverLeave, histogramPanel_,
                &HMModuleHistogram::previewImageHoverLeave);
    }

    // ---- toolbar
    libraryToggle_ = toolButton(HMButton::Library, "Stylet Library", true);
    basicsToggle_ = toolButton(HMButton::Basics, "Basic Adjustments", true);
    favoritesToggle_ = toolButton(HMButton::Faves, "Favorites", true);
    histogramToggle_ = toolButton(HMButton::Histogram, "Histogram", true);
    helpButton_ = toolButton(HMButton::Help, "Help", false);
    updateButton_ = toolButton(HMButton::VersionCheck, "Check for Updates", false);
    // These checks are a starting state; the stored panel settings read near the end of the
    // constructor replace them.
    favoritesToggle_->setChecked(true);
    basicsToggle_->setChecked(true);
    histogramToggle_->setChecked(true);
    auto* toolbar = new QWidget;
    auto* toolRow = new QHBoxLayout(toolbar);
    toolRow->setSpacing(5);
    toolRow->addSpacing(5);
    for (HMButton* b : {libraryToggle_, basicsToggle_, favoritesToggle_, histogramToggle_})
        toolRow->addWidget(b);
    toolRow->addStretch(1);
    toolRow->addWidget(helpButton_);
    toolRow->addWidget(updateButton_);
    toolRow->addSpacing(5);
    toolRow->setContentsMargins(0, 2, 0, 0);
    {
        // A plain child widget does not paint its own background, so the grey Window brush shows
        // only because auto-fill is turned on as well.
        QPalette palette = toolbar->palette();
        palette.setBrush(QPalette::Window, QColor(128, 128, 128));
        toolbar->setPalette(palette);
        toolbar->setAutoFillBackground(true);
    }
    // Each of these panels is given its toolbar button; the library panel has none, as its button
    // is handled by the window alone.
    basicsPanel_->toggleButton = basicsToggle_;
    favoritesModule_->toggleButton = favoritesToggle_;
    histogramPanel_->toggleButton = histogramToggle_;
    connect(libraryToggle_, &QAbstractButton::clicked, this, &MainWindow::toggleThumbnailPanel);
    connect(basicsToggle_, &QAbstractButton::clicked, this, &MainWindow::toggleBasicsPanel);
    connect(favoritesToggle_, &QAbstractButton::clicked, this, &MainWindow::toggleFavoritesPanel);
    connect(histogramToggle_, &QAbstractButton::clicked, this, &MainWindow::toggleHistogramPanel);
    connect(helpButton_, &QAbstractButton::clicked, this, &MainWindow::helpClicked);
    connect(updateButton_, &QAbstractButton::clicked, this, &MainWindow::updateClicked);
    connect(importButton_, &QAbstractButton::clicked, this, &MainWindow::importUserFile);

    // ---- bottom and the right column
    finishButton_ = textButton("Finish");
    cancelButton_ = textButton("Cancel");
    dropTabFocus(finishButton_);
    dropTabFocus(cancelButton_);
    finishButton_->show();
    cancelButton_->show();
    auto* finishRow = new QHBoxLayout;
    finishRow->setSpacing(1);
    finishRow->setContentsMargins(0, 0, 0, 0);
    finishRow->addWidget(finishButton_);
    finishRow->addWidget(cancelButton_);
    auto* bottomColumn = new QVBoxLayout(bottomContainer_);
    bottomColumn->setContentsMargins(0, 0, 0, 0);
    bottomColumn->addLayout(finishRow);

    rightColumn_ = new OrvaneSplitter(mainSplitter_);
    rightColumn_->setOrientation(Qt::Vertical);
    rightColumn_->setHandleWidth(1);
    // The order gives the indices used below: 0 toolbar, 1 basics, 2 recipe, 3 favourites, 4
    // histogram, 5 the bottom row with Finish and Cancel. Inserting a widget shifts the stretch
    // factors and handles after it.
    for (QWidget* w : {toolbar, static_cast<QWidget*>(basicsPanel_), static_cast<QWidget*>(recipePanel_),
                       static_cast<QWidget*>(favoritesModule_), static_cast<QWidget*>(histogramPanel_),
                       bottomContainer_})
        rightColumn_->addWidget(w);
    // Each panel gets the column and a height to begin with: 120 for the basics, 300 for the
    // favourites and the histogram's own constant.
    const std::pair<HMModuleWidget*, int> remembered[] = {
        {basicsPanel_, 120}, {favoritesModule_, 300}, {histogramPanel_, HMModuleHistogram::kHeight}};
    for (const auto& [panel, height] : remembered) {
        panel->splitter = rightColumn_;
        panel->rememberedHeight = height;
    }
    // Only index 2, the recipe panel, has a stretch factor, so it takes the height the others
    // leave free. favoritesPanelButtonClicked reads the same factors back from the size policies.
    for (int i = 0; i < 6; ++i)
        rightColumn_->setStretchFactor(i, i == 2 ? 5 : 0);
    // Keeps Finish and Cancel from being dragged down to nothing.
    rightColumn_->setCollapsible(5, false);
    // A handle lies before the widget of its index. Handle 3, between the recipe and the
    // favourites, is the one the user may drag; the other boundaries are locked so that the panels
    // keep their heights.
    for (int i : {0, 1, 2, 4, 5})
        rightColumn_->handle(i)->setEnabled(false);
    rightColumn_->handle(3)->setEnabled(true);
    connect(finishButton_, &QAbstractButton::clicked, this, &MainWindow::okClicked);
    connect(cancelButton_, &QAbstractButton::clicked, this, &MainWindow::cancelClicked);
    connect(resetButton_, &QAbstractButton::clicked, this, &MainWindow::clearClicked);

    // These two run this late because painting the background reaches into both panes, both
    // canvases and the handle of the compare splitter, which must exist by now.
    prefsSlidersShownDefaultClicked(1);
    prefsChangePreviewBackgroundColor(255);

    // ---- main splitter and the window
    mainSplitter_->setHandleWidth(1);
    mainSplitter_->addWidget(previewPanel_);
    mainSplitter_->addWidget(libraryPanel_);
    mainSplitter_->addWidget(rightColumn_);
    // Handle 2 separates the library from the right column and is locked, so the column's width is
    // not changed by dragging. Neither the preview nor the library can be collapsed by dragging
    // either.
    mainSplitter_->handle(2)->setEnabled(false);
    mainSplitter_->setCollapsible(0, false);
    mainSplitter_->setCollapsible(1, false);
    for (QWidget* w : {static_cast<QWidget*>(previewPanel_), static_cast<QWidget*>(libraryPanel_),
                       static_cast<QWidget*>(rightColumn_)})
        w->hide();
    // Extra width is shared equally by the preview and the library, while the right column, with
    // stretch 0, keeps its own.
    mainSplitter_->setStretchFactor(0, 5);
    mainSplitter_->setStretchFactor(1, 5);
    mainSplitter_->setStretchFactor(2, 0);

    auto* windowRow = new QBoxLayout(QBoxLayout::LeftToRight, this);
    windowRow->setContentsMargins(1, 1, 1, 1);
    windowRow->addWidget(mainSplitter_);
    {
        QPalette palette = this->palette();
        palette.setBrush(QPalette::Base, QColor(128, 128, 128));
        palette.setBrush(QPalette::Window, QColor(128, 128, 128));
        setPalette(palette);
    }
    mainSplitter_->hide();
    // This animation has no parent and is deleted by the destructor. The 2500 ms is a first value;
    // both drawer slides set 100 ms before they start it.
    drawerAnimation_ = new SplitterAnimation;
    drawerAnimation_->splitter = mainSplitter_;
    drawerAnimation_->setStartValue(0.0);
    drawerAnimation_->setEndValue(1.0);
    drawerAnimation_->setDuration(2500);

    connect(recipeModel_, &QAbstractItemModel::dataChanged, this, &MainWindow::uncheckOrig);

    {
        // Restores the layout. Missing entries fall back to widths of 600, 600 and 256 and to
        // shown panels, so a first start needs no stored settings. The list is filled in the order
        // preview, library, right column, and later code reads it by those positions.
        QSettings s = editorSettings();
        s.beginGroup(QStringLiteral("MainWindow"));
        mainSplitterSizes_.clear();
        mainSplitterSizes_.append(s.value(QStringLiteral("mainsplitter/normalzero"), 600).toInt());
        mainSplitterSizes_.append(s.value(QStringLiteral("mainsplitter/normalone"), 600).toInt());
        mainSplitterSizes_.append(s.value(QStringLiteral("mainsplitter/normaltwo"), 256).toInt());
        libraryShown_ = s.value(QStringLiteral("showlibrary"), true).toBool();
        libraryToggle_->setChecked(libraryShown_);
        if (libraryShown_) {
            libraryPanel_->show();
            mainSplitter_->setSizes(mainSplitterSizes_);
            mainSplitter_->handle(1)->setEnabled(true);
        } else {
            mainSplitter_->setSizes(mainSplitterSizes_);
            libraryPanel_->hide();
        }
        // Each row ties a settings key to its flag, button and panel. The keys must match those
        // the toggle slots write: togglePanel stores under "MainWindow/" plus the key, which is
        // the group opened here.
        const std::tuple<const char*, bool*, HMButton*, QWidget*> panels[] = {
            {"showbasics", &basicsShown_, basicsToggle_, basicsPanel_},
            {"showfavorites", &favoritesShown_, favoritesToggle_, favoritesModule_},
            {"showhistogram", &histogramShown_, histogramToggle_, histogramPanel_},
        };
        for (const auto& [key, flag, toggle, panel] : panels) {
            *flag = s.value(QString::fromLatin1(key), true).toBool();
            toggle->setChecked(*flag);
            panel->setVisible(*flag);
        }
    }
    // Connected after the stored widths are applied, so that from here on the user's drags are
    // what updates and stores them.
    connect(mainSplitter_, &QSplitter::splitterMoved, this, &MainWindow::splitterHandlesMoved);

    // The sink watches the window and both recipe views. A view may leave a key to its parents,
    // and the same press then reaches the window, where the sink's repeat gate drops it.
    keyboardSink_ = new KeyboardSink(this);
    for (QObject* watched : {static_cast<QObject*>(this), static_cast<QObject*>(editor),
                             static_cast<QObject*>(basicsView_)})
        watched->installEventFilter(keyboardSink_);
    // The undo manager has to exist before connectKeys, which connects the undo and redo keys
    // straight to it.
    undo_ = std::make_unique<UndoRedoManager>();
    connectKeys();
    connect(undo_.get(), &UndoRedoManager::newStateAvailable, this, &MainWindow::updateFromUndoRedo);
    connect(recipeView_, &RecipeView::newUndoRedoReady, this, &MainWindow::pushNewUndoRedo);
    connect(basicsView_, &StyletView::newUndoRedoReady, this, &MainWindow::pushNewUndoRedo);

    // Every thumbnail model of the window gets the engine here, including the two categorised ones
    // the structures made. A model added to the window later needs a place in this list too.
    for (ThumbnailModel* model : {styletModel_, static_cast<ThumbnailModel*>(recipeModel_),
                                  static_cast<ThumbnailModel*>(ephemeralModel_), recipeLibraryModel_,
                                  favoritesModel_, historyModel_,
                                  static_cast<ThumbnailModel*>(styletStructure_->categorizedModel()),
                                  static_cast<ThumbnailModel*>(recipeStructure_->categorizedModel())})
        model->setEngine(engine_);

    {
        // The first geometry leaves a margin of 5% on each side. An area of 1920 by 1080 gives
        // margins of 96 and 54 and thus a window of 1728 by 972. With nothing stored, that
        // rectangle is also the default, so both candidates are equal.
        const QRect area = availableScreenArea();
        const int dx = int(area.width() * 0.05);
        const int dy = int(area.height() * 0.05);
        const QRect initial = area.adjusted(dx, dy, -dx, -dy);
        QSettings s = editorSettings();
        const QRect stored = s.value(QStringLiteral("MainWindow/geometry"), initial).toRect();
        // A geometry kept from a smaller screen (a host's or a test's) squeezes the library
        // into a column nobody can read: where this screen has room, the editor opens as on
        // a first start instead.
        const bool cramped = stored.width() < kSmallestUsable.width() || stored.height() < kSmallestUsable.height();
        // The stored size is replaced only where the fresh one would be usable. With 800 by 600
        // stored, a 1920 by 1080 area opens at 1728 by 972. On 1024 by 768 the margins 51 and 38
        // leave 922 by 692, which is under 700 high, so the stored geometry stays.
        const bool roomy = initial.width() >= kSmallestUsable.width() && initial.height() >= kSmallestUsable.height();
        setGeometry(cramped && roomy ? initial : stored);
    }
    HM_LOG(GUI_EMERGENCY, "MainWindow::ctor finished");
}

// Connects the keys to their actions. It uses the sink, the undo manager, the recipe view and the
// favourites panel, so it can run only after those are built. Some keys go directly to the editor,
// the favourites panel or the undo manager, and the rest to slots of the window.
void MainWindow::connectKeys()
{
    KeyboardSink* k = keyboardSink_;
    StyletView* editor = recipeView_->styletView();
    connect(k, &KeyboardSink::commandZPressed, undo_.get(), &UndoRedoManager::undoEvent);
    connect(k, &KeyboardSink::commandControlZPressed, undo_.get(), &UndoRedoManager::redoEvent);
    connect(k, &KeyboardSink::commandEnterPressed, this, &MainWindow::okClicked);
    connect(k, &KeyboardSink::tabPressed, this, &MainWindow::toggleThumbnailPanel);
    connect(k, &KeyboardSink::enterPressed, this, &MainWindow::determineEnterDest);
    connect(k, &KeyboardSink::commandFPressed, this, &MainWindow::focusSearchBox);
    connect(k, &KeyboardSink::pageUpPressed, this, &MainWindow::libraryNextPage);
    connect(k, &KeyboardSink::pageDownPressed, this, &MainWindow::libraryPreviousPage);
    connect(k, &KeyboardSink::commandPlusPressed, this, &MainWindow::zoomPreviewIn);
    connect(k, &KeyboardSink::commandMinusPressed, this, &MainWindow::zoomPreviewOut);
    connect(k, &KeyboardSink::commandDeletePressed, this, &MainWindow::clearClicked);
    connect(k, &KeyboardSink::deletePressed, this, &MainWindow::removeStylet);
    connect(k, &KeyboardSink::commandAPressed, this, &MainWindow::clickSideBySide);
    connect(k, &KeyboardSink::aPressed, this, &MainWindow::toggleBeforeAfter);
    connect(k, &KeyboardSink::hPressed, editor, &StyletView::toggleStyletVisibility);
    connect(k, &KeyboardSink::slashPressed, editor, &StyletView::toggleStyletExpand);
    connect(k, &KeyboardSink::commandSPressed, this, &MainWindow::saveRecipe);
    connect(k, &KeyboardSink::commandNumberEntered, favoritesPanel_, &FavoritesPanel::applyNumberFavorite);
    // Each digit emits the whole number so far, so typing 1 and then 2 quickly applies 1 first and
    // 12 next.
    connect(k, &KeyboardSink::numberEntered, editor, &StyletView::applyValue);
}

// Takes the window apart in a fixed order: the settings are saved while the buttons exist, the
// engine's work is ended while the watcher can still receive reports, and then the objects that
// read others go before what they read. The members would otherwise be destroyed first and the
// child widgets after them, in the base class.
MainWindow::~MainWindow()
{
    HM_LOG(GUI_EMERGENCY, "MainWindow::dtor running, retcode ", *result_);
    saveThumbnailCanvasState();
    // A window destroyed without its close step (a start-up that failed) still has jobs
    // whose glues, tasks and images only their delivered reports free.
    if (!closing_) {
        // Set before the work is ended, so a panic raised meanwhile schedules no further close.
        closing_ = true;
        // An exception that left a destructor would end the process, so a failure is logged and
        // the teardown goes on.
        try {
            if (const char* gaveUp = endEngineWork())
                HM_LOG(GUI_EMERGENCY, "MainWindow::dtor ", gaveUp);
        } catch (const std::exception& e) {
            HM_LOG(GUI_EMERGENCY, "MainWindow::dtor ending the engine work: ", e.what());
        }
    }
    // From here on the engine no longer holds the bare pointer to the watcher, which is released
    // with the members.
    engine_->clearWatcher();
    // Jobs a close that gave up left on the pool finish or stop on their own; nothing
    // here waits for them.
    if (previewJob_)
        previewJob_->cancel();
    // Cancelling is a request and does not wait, just as for the preview job above.
    if (commitJob_)
        commitJob_->cancel();
    windowAdjuster_.reset();
    // The sink goes before the undo manager and the models, so a key event during the rest of the
    // teardown cannot start an action on them.
    delete keyboardSink_;
    keyboardSink_ = nullptr;
    undo_.reset();
    delete recipeModel_;
    recipeModel_ = nullptr;
    delete ephemeralModel_;
    ephemeralModel_ = nullptr;
    delete drawerAnimation_;
    drawerAnimation_ = nullptr;
    delete compareAnimation_;
    compareAnimation_ = nullptr;
    // The canvases read their structures, which go with the members below.
    delete styletCanvas_;
    styletCanvas_ = nullptr;
    delete recipeCanvas_;
    recipeCanvas_ = nullptr;
    // The panes convert on the workers through the transform; deleting them waits for
    // their conversions, so they go before it.  The window's filter, which reads the
    // preview's buttons, must not see the events of their teardown.
    for (QObject* watched : {static_cast<QObject*>(afterPane_->label), static_cast<QObject*>(afterScrollArea_),
                             static_cast<QObject*>(beforePane_->label), static_cast<QObject*>(beforeScrollArea_)})
        watched->removeEventFilter(this);
    // Deleting the panel deletes the widgets below it too, which is why the pointers to the
    // splitter, scroll areas, panes and mode buttons are cleared next and not deleted again.
    delete previewPanel_;
    previewPanel_ = nullptr;
    compareSplitter_ = nullptr;
    beforeScrollArea_ = afterScrollArea_ = nullptr;
    beforePane_ = afterPane_ = nullptr;
    fitButton_ = fullButton_ = beforeButton_ = afterButton_ = compareButton_ = splitButton_ = nullptr;
    if (monitorTransform_) {
        cmsDeleteTransform(monitorTransform_);
        monitorTransform_ = nullptr;
    }
    HM_LOG(GUI_EMERGENCY, "MainWindow::dtor finished");
    if (panicked_)
        logging::MyBackEnd::dumpIfRecorded();
}

// Gives the editor inside the recipe view, or null when there is no recipe view.
StyletView* MainWindow::recipeStyletView() const noexcept
{
    return recipeView_ ? recipeView_->styletView() : nullptr;
}

// Keeps the image with the width and height the caller states; these are held apart from the
// image's own bounds and both are logged. The caption is read as UTF-8 by its explicit length.
void MainWindow::addInputImage(const ImagePtr& image, int width, int height, const std::string& caption)
{
    const Rect& b = image->bounds();
    HM_LOG(GUI_EMERGENCY, "MainWindow::addInputImage running dim=(", b.width(), ",", b.height(), ") w=", width,
           " h=", height);
    inputImage_ = image;
    imageWidth_ = width;
    imageHeight_ = height;
    caption_ = QString::fromUtf8(caption.data(), qsizetype(caption.size()));
}

// Stores the orientation and hands it to both panes, both canvases and the histogram, so that they
// turn the image alike. A value that is no valid orientation is replaced by the one that leaves
// the image as stored.
void MainWindow::setInputOrientation(int orientation)
{
    HM_LOG(GUI_NOTICE, "MainWindow::setInputOrientation ", orientation);
    orientation_ = isOrientation(orientation) ? orientation : kOrientationAsStored;
    for (ImageDisplay* pane : {afterPane_, beforePane_})
        pane->setOrientation(orientation_);
    for (ThumbnailCanvas* canvas : {styletCanvas_, recipeCanvas_})
        canvas->setOrientation(orientation_);
    histogramPanel_->histogram->setOrientation(orientation_);
}

// Gives the width as the user sees it. An image of 6000 by 4000 whose orientation swaps the sides
// has a shown width of 4000 and a shown height of 6000.
int MainWindow::shownWidth() const noexcept
{
    return orientationSwapsSides(orientation_) ? imageHeight_ : imageWidth_;
}

int MainWindow::shownHeight() const noexcept
{
    return orientationSwapsSides(orientation_) ? imageWidth_ : imageHeight_;
}

// Keeps the caller's pointer, not a copy of the text, so the string must live as long as the
// window may use it. Null is allowed and is logged as such.
void MainWindow::setRecipeString(std::string* target)
{
    recipeText_ = target;
    if (target)
        HM_LOG(GUI_EMERGENCY, "MainWindow::setRecipeString \"", *target, "\"");
    else
        HM_LOG(GUI_EMERGENCY, "MainWindow::setRecipeString NULL");
}

// Stores which library page was chosen: 0 if the Stylets button is checked, otherwise 1. That
// includes the case where neither button is checked, as after the drawer has slid shut. The key is
// stored with the spelling used here, so correcting it would lose the values already saved.
void MainWindow::saveThumbnailCanvasState()
{
    QSettings s = editorSettings();
    s.setValue(QStringLiteral("hm_thumbnail_canvas_group/hm_thumbnial_canvas_state"),
               styletsButton_ && styletsButton_->isChecked() ? 0 : 1);
}

// Shows or hides the widgets of a layout and goes down into nested ones, such as the slider row
// inside the library's footer. Spacers are neither widget nor layout and are passed over; a null
// layout does nothing.
void MainWindow::hideShowAllLayoutWidgets(QLayout* layout, bool show)
{
    HM_LOG(GUI_INFO, "MainWindow::hideShowAllLayoutWidgets");
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget())
            w->setVisible(show);
        else if (QLayout* nested = item->layout())
            hideShowAllLayoutWidgets(nested, show);
    }
}

// ---- panels, drawer, preferences

void MainWindow::fillVisualParameterBar(QModelIndex, QModelIndex) {}

// Flips the flag and brings the button, the settings and the panel in line with it. The flag
// decides, not the button: a click has already flipped the button, so setChecked changes nothing
// then, while the Tab key leaves it untouched and needs the call. The toggled state is stored at
// once.
void MainWindow::togglePanel(const char* logLine, bool& shown, HMButton* toggle, const char* key, QWidget* panel)
{
    HM_LOG(GUI_INFO, logLine);
    shown = !shown;
    toggle->setChecked(shown);
    editorSettings().setValue(QStringLiteral("MainWindow/") + QString::fromLatin1(key), shown);
    panel->setVisible(shown);
}

void MainWindow::toggleThumbnailPanel()
{
    togglePanel("MainWindow::toggleThumbnailPanel", libraryShown_, libraryToggle_, "showlibrary", libraryPanel_);
}

// The views' item widgets are laid out anew after the change, because a hidden view has not
// followed changes of size.
void MainWindow::toggleBasicsPanel()
{
    togglePanel("MainWindow::toggleBasicsPanel", basicsShown_, basicsToggle_, "showbasics", basicsPanel_);
    basicsView_->layoutItemWidgets();
}

void MainWindow::toggleFavoritesPanel()
{
    togglePanel("MainWindow::toggleFavoritesPanel", favoritesShown_, favoritesToggle_, "showfavorites",
                favoritesModule_);
}

void MainWindow::toggleHistogramPanel()
{
    togglePanel("MainWindow::toggleHistogramPanel", histogramShown_, histogramToggle_, "showhistogram",
                histogramPanel_);
}

// Remembers the widths after a drag and stores them. A hidden library reports 0, so its last width
// is kept: sizes of 1100, 0 and 256 with a remembered 600 become 1100, 600 and 256. Without this,
// the library would come back with no width.
void MainWindow::splitterHandlesMoved(int, int)
{
    const QList<int> sizes = mainSplitter_->sizes();
    // Read before the list is cleared, as it would otherwise be the default of 600 each time.
    const int libraryWidth = mainSplitterSizes_.value(1, 600);
    mainSplitterSizes_.clear();
    for (int i = 0; i < sizes.size(); ++i)
        mainSplitterSizes_.append(i == 1 && !libraryShown_ ? libraryWidth : sizes[i]);
    // The writes below use at(), which requires the three entries to exist.
    if (mainSplitterSizes_.size() < 3)
        return;
    QSettings s = editorSettings();
    s.beginGroup(QStringLiteral("MainWindow"));
    s.setValue(QStringLiteral("mainsplitter/normalzero"), mainSplitterSizes_.at(0));
    s.setValue(QStringLiteral("mainsplitter/normalone"), mainSplitterSizes_.at(1));
    s.setValue(QStringLiteral("mainsplitter/normaltwo"), mainSplitterSizes_.at(2));
}

// Slides the library open to its remembered width, or hands over to the closing slide when open is
// false. The widgets are shown before the slide, so that they are visible while it grows.
void MainWindow::splitterAnimateThumbDrawerOut(bool open)
{
    if (!open) {
        splitterAnimateThumbDrawerIn();
        return;
    }
    mainSplitter_->handle(1)->setEnabled(true);
    libraryDrawer_->show();
    // Lifts the limit of 18 that the finished closing slide sets; with it in place the panel could
    // not grow.
    libraryPanel_->setMaximumWidth(2000);
    hideShowAllLayoutWidgets(libraryPanel_->header->layout(), true);
    hideShowAllLayoutWidgets(libraryPanel_->footer->layout(), true);
    // Drops every connection from the animation. Both slides use the same object, so a finished
    // slot left from a closing slide would hide the drawer right after it opened.
    drawerAnimation_->disconnect();
    // Starting from the present sizes lets a slide begin smoothly even if another one was under
    // way.
    drawerAnimation_->setStartSizes(mainSplitter_->sizes());
    // Size updates are on just for the one resize to the final width and off during the slide, so
    // the canvases need not follow each step of it. The finished slot turns them on again.
    styletCanvas_->setSizeUpdates(true);
    libraryDrawer_->resize(mainSplitterSizes_.value(1, 600), libraryDrawer_->height());
    styletCanvas_->setSizeUpdates(false);
    recipeCanvas_->setSizeUpdates(false);
    drawerAnimation_->setEndSizes(mainSplitterSizes_);
    drawerAnimation_->setDuration(100);
    connect(drawerAnimation_, &QAbstractAnimation::finished, this, &MainWindow::splitterAnimateThumbDrawerOutFinished);
    drawerAnimation_->start();
}

// Slides the library shut. The remembered widths are read but not changed, so the middle one is
// still there for the next opening; the end sizes give the library 0 while the first and last
// entries stay.
void MainWindow::splitterAnimateThumbDrawerIn()
{
    mainSplitter_->handle(1)->setEnabled(false);
    // Unchecked both: the group is exclusive only while one is checked.
    libraryButtons_->setExclusive(false);
    styletsButton_->setChecked(false);
    recipesButton_->setChecked(false);
    libraryButtons_->setExclusive(true);
    drawerAnimation_->disconnect();
    drawerAnimation_->setStartSizes(mainSplitter_->sizes());
    drawerAnimation_->setEndSizes({mainSplitterSizes_.value(0, 600), 0, mainSplitterSizes_.value(2, 256)});
    drawerAnimation_->setDuration(100);
    styletCanvas_->setSizeUpdates(false);
    recipeCanvas_->setSizeUpdates(false);
    connect(drawerAnimation_, &QAbstractAnimation::finished, this, &MainWindow::splitterAnimateThumbDrawerInFinished);
    drawerAnimation_->start();
}

// Restores the size updates that were held back during the slide.
void MainWindow::splitterAnimateThumbDrawerOutFinished()
{
    styletCanvas_->setSizeUpdates(true);
    recipeCanvas_->setSizeUpdates(true);
}

// Hides the content once the slide is over, not before, and pins the panel to a strip 18 pixels
// wide by making its minimum and maximum equal.
void MainWindow::splitterAnimateThumbDrawerInFinished()
{
    libraryDrawer_->hide();
    hideShowAllLayoutWidgets(libraryPanel_->header->layout(), false);
    hideShowAllLayoutWidgets(libraryPanel_->footer->layout(), false);
    libraryPanel_->setMinimumWidth(18);
    libraryPanel_->setMaximumWidth(18);
}

// Shows the stylet page. Size updates are turned on first because the drawer slides switch them
// off, and the canvas is then sized to its viewport. Thumbnails are refreshed only if there is a
// preview image; without one they stay as they are.
void MainWindow::addStyletClicked(bool)
{
    HM_LOG(GUI_INFO, "MainWindow::addStyletClicked");
    recipesButton_->setChecked(false);
    styletCanvas_->setSizeUpdates(true);
    styletCanvas_->updateCanvasSize(styletCanvas_->viewport()->width(), styletCanvas_->viewport()->height());
    libraryStack_->setCurrentIndex(0);
    if (previewImage_)
        styletCanvas_->updateThumbnailsToImage(previewImage_);
    HM_LOG(GUI_INFO, "MainWindow::addStyletClicked done");
}

// Filters both canvases, hidden page included, so switching between stylets and recipes keeps the
// same search.
void MainWindow::textChanged(QString text)
{
    styletCanvas_->setFilterText(text);
    recipeCanvas_->setFilterText(text);
}

// Resizes the thumbnails at once but puts off the redraw. Each change restarts the 500 ms, so a
// drag of the slider leads to one redraw, half a second after its last movement.
void MainWindow::thumbSizeChanged(int size)
{
    styletCanvas_->setThumbnailSize(size);
    recipeCanvas_->setThumbnailSize(size);
    redrawTimer_->start(500);
}

void MainWindow::redrawThumbnails()
{
    HM_LOG(GUI_INFO, "MainWindow::redrawThumbnails");
    updatePreview(true);
    // Saved here and not on each slider step, so a drag writes the settings once.
    editorSettings().setValue(QStringLiteral("Preferences/thumbnailsize"), thumbSlider_->value());
}

// Scrolls the visible canvas by its own height, forwards for 1 and backwards for -1. With a height
// of 500, a bar at 300 goes to 800, or back to its minimum of 0, since the scroll bar limits the
// value -200 to its range.
void MainWindow::scrollLibraryPage(int direction)
{
    if (auto* canvas = qobject_cast<ThumbnailCanvas*>(libraryStack_->currentWidget())) {
        QScrollBar* bar = canvas->verticalScrollBar();
        bar->setValue(bar->value() + direction * canvas->height());
    }
}

void MainWindow::libraryNextPage()
{
    scrollLibraryPage(1);
}

void MainWindow::libraryPreviousPage()
{
    scrollLibraryPage(-1);
}

void MainWindow::focusSearchBox()
{
    searchBox_->setFocus(Qt::OtherFocusReason);
}

// Focusing the window hands the focus to the recipe editor through the focus proxy, so keys act on
// the recipe again.
void MainWindow::clearSearchBoxFocus()
{
    searchBox_->clearFocus();
    setFocus(Qt::OtherFocusReason);
}

// Enter leaves the search box when the focus is there and does nothing elsewhere.
void MainWindow::determineEnterDest()
{
    if (searchBox_->hasFocus())
        clearSearchBoxFocus();
}

// Removes the top-level row that holds the current index, for instance when one of its knobs is
// current. If the current index is itself at the top level, or there is none, its parent is
// invalid and nothing happens. The preview follows through rowsRemoved.
void MainWindow::removeStylet()
{
    StyletView* editor = recipeView_->styletView();
    const QModelIndex parent = editor->currentIndex().parent();
    if (parent.isValid() && editor->model())
        editor->model()->removeRow(parent.row());
}

// Takes a check state as an int, and a value other than 0 counts as shown.
void MainWindow::prefsSlidersShownDefaultClicked(int state)
{
    editorSettings().setValue(QStringLiteral("Preferences/slidersDefaultShown"), state != 0);
}

// Paints the preview and library backgrounds in a grey from 0 to 255 and stores it. One palette,
// copied from the after pane, is given to each widget, so they end up alike. The viewports are
// listed besides their canvases because a scroll area draws its content there.
void MainWindow::prefsChangePreviewBackgroundColor(int grey)
{
    QPalette palette = afterPane_->container->palette();
    const QColor colour(grey, grey, grey);
    palette.setBrush(QPalette::All, QPalette::Window, colour);
    palette.setBrush(QPalette::All, QPalette::Base, colour);
    const auto paint = [&palette](QWidget* w) {
        w->setPalette(palette);
        w->setAutoFillBackground(true);
    };
    for (QWidget* w : {afterPane_->container, beforePane_->container, static_cast<QWidget*>(afterScrollArea_),
                       static_cast<QWidget*>(beforeScrollArea_), static_cast<QWidget*>(styletCanvas_),
                       styletCanvas_->viewport(), static_cast<QWidget*>(recipeCanvas_), recipeCanvas_->viewport()})
        paint(w);
    compareSplitter_->handle(1)->setPalette(palette);
    editorSettings().setValue(QStringLiteral("Preferences/backgroundColor"), grey);
}

void MainWindow::applyStyletByName(QString) {}

void MainWindow::splitterVisualParamAnimate(bool) {}

void MainWindow::editCurrentParam() {}

// ---- favourites

void MainWindow::addMimeDataToFavorites(QSharedPointer<QMimeData> data)
{
    if (data)
        favoritesModel_->dropMimeData(data.data(), Qt::CopyAction, favoritesModel_->rowCount(), 0, QModelIndex());
}

namespace {

// A favourite is identified by its name together with its replace flag, so the same name with the
// other flag is a different favourite.
bool isFavorite(const QModelIndex& item, const QString& name, bool replace)
{
    return item.data(NameRole).toString() == name && item.data(ReplaceRole).toBool() == replace;
}

} // namespace

// Removes each favourite that matches the name and flag, duplicates too, and saves once if
// something went.
void MainWindow::removeFromFavorites(QString name, bool replace)
{
    HM_LOG(GUI_INFO, "MainWindow::removeFromFavorites");
    bool removed = false;
    // Goes from the last row up, so a removal does not shift the rows still to be looked at.
    // removeRow stands on the left of the "or" on purpose: the other way round, a first success
    // would skip the later removals.
    for (int row = favoritesModel_->rowCount() - 1; row >= 0; --row)
        if (isFavorite(favoritesModel_->index(row, 0), name, replace))
            removed = favoritesModel_->removeRow(row) || removed;
    // A removal is no drop: the model does not save it by itself.
    if (removed)
        favoritesPanel_->saveToSettings();
    favoritesPanel_->viewport()->update();
}

// Takes the row at the start of the inserted range, reads its name and flag and passes them to the
// overload by name.
void MainWindow::addFavoritesToThumbCanvas(const QModelIndex& parent, int first, int)
{
    HM_LOG(GUI_INFO, "MainWindow::addFavoritesToThumbCanvas");
    const QModelIndex added = favoritesModel_->index(first, 0, parent);
    addFavoritesToThumbCanvas(added.data(NameRole).toString(), added.data(ReplaceRole).toBool());
}

// Calls visit for each item below each category of both libraries and then repaints the canvases.
// The categories themselves are not visited. The visitor may change an item's data but must not
// add or remove rows, as the loops count on stable indices.
void MainWindow::forEachLibraryItem(const std::function<void(QAbstractItemModel&, const QModelIndex&)>& visit)
{
    // The canvases' whole models, not their views through the search filter.
    const std::pair<ThumbnailCanvas*, QAbstractItemModel*> libraries[] = {
        {styletCanvas_, styletStructure_->categorizedModel()}, {recipeCanvas_, recipeStructure_->categorizedModel()}};
    for (const auto& [canvas, model] : libraries) {
        for (int c = 0; c < model->rowCount(); ++c) {
            const QModelIndex category = model->index(c, 0);
            for (int k = 0; k < model->rowCount(category); ++k)
                visit(*model, model->index(k, 0, category));
        }
        canvas->viewport()->update();
    }
}

// Sets or clears the favourite flag on each matching item. The same stylet may be listed in
// several categories, and the walk does not stop at the first match.
void MainWindow::flagFavoriteInCanvases(const QString& name, bool replace, bool on)
{
    forEachLibraryItem([&](QAbstractItemModel& model, const QModelIndex& item) {
        if (isFavorite(item, name, replace))
            model.setData(item, on, FavoriteRole);
    });
}

// Brings the flags of both libraries in line with the favourites in one pass. The names and flags
// are gathered in a set first, so each item needs one lookup and not a walk through the
// favourites.
void MainWindow::flagAllFavoritesInCanvases()
{
    // A library built anew holds no hearts of its own: without them a favourite would
    // show none, and its heart would add it a second time.
    if (favoritesModel_ == nullptr)
        return;
    std::set<std::pair<QString, bool>> favourites;
    for (int row = 0; row < favoritesModel_->rowCount(); ++row) {
        const QModelIndex favourite = favoritesModel_->index(row, 0);
        // An entry the model reports as unread is left out, so it marks nothing in the library.
        if (!ThumbnailModel::isUnread(favourite))
            favourites.emplace(favourite.data(NameRole).toString(), favourite.data(ReplaceRole).toBool());
    }
    forEachLibraryItem([&](QAbstractItemModel& model, const QModelIndex& item) {
        const bool on = favourites.count({item.data(NameRole).toString(), item.data(ReplaceRole).toBool()}) != 0;
        // Writes only where the flag differs, which clears stale flags as well as setting new ones
        // and spares the model needless change signals.
        if (item.data(FavoriteRole).toBool() != on)
            model.setData(item, on, FavoriteRole);
    });
}

void MainWindow::addFavoritesToThumbCanvas(QString name, bool replace)
{
    HM_LOG(GUI_INFO, "MainWindow::addFavoritesToThumbCanvas (named)");
    flagFavoriteInCanvases(name, replace, true);
}

void MainWindow::removeFavoritesFromThumbCanvas(QString name, bool replace)
{
    HM_LOG(GUI_INFO, "MainWindow::removeFavoritesFromThumbCanvas");
    flagFavoriteInCanvases(name, replace, false);
}

// Opens the favourites to a fixed 340 for the module and 300 for the panel in it, or shuts them to
// 40 and 0. After shutting, the freed height is shared out by the stretch factors.
void MainWindow::favoritesPanelButtonClicked(bool open)
{
    if (open) {
        favoritesPanel_->setFixedHeight(300);
        favoritesModule_->setFixedHeight(340);
        favoritesPanel_->show();
    } else {
        favoritesPanel_->setFixedHeight(0);
        favoritesModule_->setFixedHeight(40);
        favoritesPanel_->hide();
        // The splitter's recorded sizes are compared with the widgets' heights now. If the module
        // is recorded at 300 and has shrunk to 40, the slack is 260; with the recipe panel holding
        // the whole stretch, 5 of 5, it gains all 260.
        const QList<int> recorded = rightColumn_->sizes();
        int slack = 0;
        int stretch = 0;
        for (int i = 0; i < rightColumn_->count(); ++i) {
            slack += recorded.value(i) - rightColumn_->widget(i)->height();
            stretch += rightColumn_->widget(i)->sizePolicy().verticalStretch();
        }
        // Guards the division below: with no stretch at all there is nobody to give the slack to,
        // and the sizes are left alone.
        if (stretch > 0) {
            QList<int> sizes;
            for (int i = 0; i < rightColumn_->count(); ++i) {
                QWidget* w = rightColumn_->widget(i);
                const float share = float(slack) * (float(w->sizePolicy().verticalStretch()) / float(stretch));
                sizes.append(w->height() + int(share));
            }
            rightColumn_->setSizes(sizes);
        }
    }
    rightColumn_->refresh();
}

// ---- update notice, help, closing, panic

void MainWindow::checkVersionInfo()
{
    HM_LOG(GUI_INFO, "MainWindow::checkVersionInfo");
    if (!versionChecker_->getVersionInfo(0).isEmpty()) {
        updateButton_->styleNumber = HMButton::VersionNew;
        updateButton_->update();
    }
}

// Shows the checker's short and long texts in a modal dialog. If either is empty, both are
// replaced by the up-to-date notice, so the two cannot be mixed, and the last check is reset.
void MainWindow::updateClicked()
{
    HM_LOG(GUI_INFO, "MainWindow::updateClicked");
    QString shortText = versionChecker_->getVersionInfo(1);
    QString longText = versionChecker_->getVersionInfo(2);
    if (shortText.isEmpty() || longText.isEmpty()) {
        shortText = QStringLiteral("Orvane is up-to-date");
        longText = QStringLiteral("<body text=\"#4d4d4f\" style=\"font-size:14px;font-weight:normal;\">"
                                  "<p align=\"center\" style=\"text-align:center;\">"
                                  "<img src=\"progress-bar-beaker-icon.png\"></p>"
                                  "<p>Your version of Orvane is up-to-date! Congratulations!</p>"
                                  "</body>");
        versionChecker_->resetLastCheck();
    }
    HMUpdateDialog dialog(shortText, longText, this);
    dialog.exec();
}

// Opens the support address set at build time, but only as https. An empty or relative address has
// no scheme and is refused and logged too.
void MainWindow::helpClicked()
{
    const QUrl url(QStringLiteral(HM_SUPPORT_URL));
    if (url.scheme() != QLatin1String("https")) {
        HM_LOG(GUI_ALERT, "MainWindow::helpClicked the support address is not https; not opened");
        return;
    }
    QDesktopServices::openUrl(url);
}

// Closes the window without writing a result, so the value set in the constructor stands unless
// something else has changed it.
void MainWindow::cancelClicked()
{
    HM_LOG(GUI_INFO, "MainWindow::cancelClicked");
    close();
    HM_LOG(GUI_INFO, "MainWindow::cancelClicked done");
}

// Closes the window a second later from the event loop, so the caller can return first. The window
// is the timer's context, so the call is dropped if it has been destroyed by then.
void MainWindow::closeAfterDelay()
{
    HM_LOG(GUI_INFO, "MainWindow::closeAfterDelay");
    QTimer::singleShot(1000, this, &QWidget::close);
    HM_LOG(GUI_INFO, "MainWindow::closeAfterDelay done");
}

// Ends the session after a fatal error. The window is silenced and disabled and the engine's panic
// chute opened before the user is told, so that work does not go on behind the message. The code
// is stored before the message too, and the close is scheduled last.
void MainWindow::panicking(QString text, hm::ReturnCode code)
{
    panicked_ = true;
    // Blocks the signals of the redraw timer, the recipe view and the canvases, so they start no
    // new previews while the window waits to close.
    for (QObject* o : {static_cast<QObject*>(redrawTimer_), static_cast<QObject*>(recipeView_),
                       static_cast<QObject*>(styletCanvas_), static_cast<QObject*>(recipeCanvas_)})
        o->blockSignals(true);
    setUpdatesEnabled(false);
    setEnabled(false);
    if (engine_)
        engine_->openPanicChute();
    *result_ = code;
    const std::string utf8 = text.toStdString();
    HM_LOG(GUI_EMERGENCY, "MainWindow panicking due to EXCEPTION ", utf8);
    // Also written to stderr, so the text can be seen where the log is not at hand.
    std::fprintf(stderr, "MainWindow panicking %s\n", utf8.c_str());
    // Inside a host, the text says that the editor closes and the document is unchanged; on its
    // own, it says that the program exits. Running out of memory has its own wording in both
    // cases.
    const QString told =
        insideHost_ ? (code == RC_OUT_OF_MEMORY
                           ? QStringLiteral("Sorry! Orvane has run out of memory and must close. The document is "
                                            "unchanged.")
                           : QStringLiteral("Sorry! Orvane has had a fatal error and must close. The document is "
                                            "unchanged."))
                    : (code == RC_OUT_OF_MEMORY ? QStringLiteral("Sorry! Orvane has run out of memory and must exit.")
                                                : QStringLiteral("Sorry! Orvane has had a fatal error and must exit."));
    util::DialogLayer::current().critical(QStringLiteral("ohh noes!!1!"), told, text);
    // A second panic while the first one's close is pending schedules no other.
    if (!closing_ && !closeScheduled_) {
        // Set before the close is scheduled, and tested above together with closing_, so repeated
        // panics lead to one close.
        closeScheduled_ = true;
        closeAfterDelay();
    }
}

} // namespace hm
