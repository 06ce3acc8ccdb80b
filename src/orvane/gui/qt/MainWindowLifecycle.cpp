/*
 * Carries the main window from its first show to its close. makeVisible fills the library and
 * editor, loads the starting recipe and reports what did not read. The recipe being edited lives
 * in recipeModel_ and travels as packages between that model, the undo stack and the recipe text.
 * Edits change the model, write knob rows back into their stylet text, update the preview and push
 * an undo state. Finish waits for rendering before it calls close(); closeEvent then refuses new
 * work, cancels the rest, waits for it and saves the history. closing_ makes sure the close is
 * worked through once.
 */
#include "orvane/gui/qt/MainWindow.h"

#include "orvane/gui/qt/BasicAdjustmentsView.h"
#include "orvane/gui/qt/EditorSettings.h"
#include "orvane/gui/qt/FavoritesPanel.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "orvane/gui/qt/HMModuleWidget.h"
#include "orvane/gui/qt/HMImageLabel.h"
#include "orvane/gui/qt/HMLabel.h"
#include "orvane/gui/qt/HMThumbnailSlider.h"
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/KeyboardSink.h"
#include "orvane/gui/qt/OrvaneSplitter.h"
#include "orvane/gui/qt/RecipeModel.h"
#include "orvane/gui/qt/RecipeFiles.h"
#include "orvane/gui/qt/ReportIgnored.h"
#include "orvane/gui/qt/StyletView.h"
#include "orvane/gui/qt/ThumbnailCanvas.h"
#include "orvane/gui/qt/ThumbnailModel.h"
#include "orvane/gui/qt/ThumbnailProxyModel.h"
#include "orvane/gui/qt/ThumbnailStructure.h"
#include "orvane/gui/qt/UndoRedoManager.h"
#include "orvane/gui/qt/platform/WindowAdjuster.h"
#include "tincture/NumberVal.h"
#include "util/ReplacingFile.h"
#include "tincture/XmlBlueprintFactory.h"
#include "util/Assert.h"
#include "util/escapeControlChars.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/qt/DialogLayer.h"
#include "util/qt/VersionChecker.h"
#include "util/xml/readRegularFile.h"

#include <boost/filesystem/operations.hpp>
#include <boost/pointer_cast.hpp>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMimeData>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace hm {

using logging::formatPointer;

namespace {

constexpr int kCentred = Qt::AlignHCenter | Qt::AlignVCenter;
// Failed stylet files named one by one in the start-up notice; the rest are counted.
constexpr std::size_t kNamedFailedFiles = 10;

// The 50 ms liveness watchdog of a wait: no event wait sleeps longer than one
// interval.  Gone on every way out of the wait.
class Watchdog {
public:
    // The timer does more than call the window: yieldWhile blocks until an event arrives, and each
    // timeout is such an event. Without it a wait with no other events would never look at its
    // count or limits again.
    explicit Watchdog(MainWindow* window)
    {
        QObject::connect(&timer_, &QTimer::timeout, window, &MainWindow::livenessWatchdog);
        timer_.start(50);
    }

private:
    QTimer timer_;
};

// The package's stylet lines: what two recipes are compared by.
std::string styletLines(const RecipePackage& package)
{
    // Two packages are different objects even when they hold the same recipe, so
    // keepRecipeTextCurrent needs their written form to tell a real change from none.
    std::ostringstream text;
    package.writeToStream(text);
    return text.str();
}

// Puts the values of the knob rows into the recipe text of their stylet row.  A row
// whose knob index is not one of the stylet's number knobs is left out.
void writeStyletBack(QAbstractItemModel& model, const QModelIndex& stylet, const std::vector<QModelIndex>& knobRows,
                     const EnginePtr& engine)
{
    // The row's text is the source here: it is parsed into a fresh package, the knob values are
    // changed there, and the package is written out as text again.
    const QByteArray text = stylet.data(RecipeTextRole).toString().toUtf8();
    const RecipePackagePtr package = RecipePackage::loadFromString(text.toStdString(), engine);
    if (!package || !package->blueprint)
        return;
    // Without a knob group the count is 0, so the check below turns away every index and front()
    // is not called on an empty list.
    const std::size_t knobs = package->knobGroups.empty() ? 0 : package->knobGroups.front().knobs.size();
    for (const QModelIndex& row : knobRows) {
        bool isIndex = false;
        const int k = row.data(KnobIndexRole).toInt(&isIndex);
        // With 3 knobs, indexes 0 to 2 pass; 3, -1 and data that is no number are skipped, and the
        // other rows are still written.
        if (!isIndex || k < 0 || std::size_t(k) >= knobs) {
            HM_LOG(GUI_WARNING, "MainWindow knob write-back skips knob row ", row.row(), " of ",
                   package->blueprint->id, ": no knob ", row.data(KnobIndexRole).toString().toStdString(), " of ",
                   knobs);
            continue;
        }
        // Just parsed: the package's values are its own.
        const auto number =
            boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(package->knobGroups.front().knobs[k]));
        // The row's number is brought into the knob's own range before it is stored, so the recipe
        // text may hold another value than the row.
        number->value = number->clamped(row.data(ValueRole).toDouble());
    }
    // One write after the loop, so the text changes once however many knobs were set. A text that
    // gave no package returned earlier and stays as it was.
    model.setData(stylet, ThumbnailModel::recipeText(*package), RecipeTextRole);
}

// Live update off for as long as it lives, whatever way the scope is left.
class LiveUpdatePause {
public:
    // No earlier state is remembered: the end sets live update to true whatever it was before. The
    // setter is therefore called twice for each pause.
    explicit LiveUpdatePause(const std::function<void(bool)>& set) : set_(set) { set_(false); }
    ~LiveUpdatePause() { set_(true); }
    // A copy would switch live update on when it went away, while the first pause was still meant
    // to hold.
    LiveUpdatePause(const LiveUpdatePause&) = delete;
    LiveUpdatePause& operator=(const LiveUpdatePause&) = delete;

private:
    std::function<void(bool)> set_;
};

} // namespace

// ---- showing

void MainWindow::makeVisible()
{
    HM_LOG(GUI_EMERGENCY, "MainWindow::makeVisible");
    // Done before anything is shown: it fills the library and puts the basics stylet into the
    // editor, which stays there when there is no starting text.
    setupInputImage();

    previewPanel_->show();
    mainSplitter_->show();
    rightColumn_->show();
    show();
    windowAdjuster_ = std::make_unique<WindowAdjuster>(this);

    StyletView* editor = recipeStyletView();
    editor->layoutItemWidgets();
    basicsView_->layoutItemWidgets();
    editor->setFocus(Qt::OtherFocusReason);
    // The unique connection keeps a second call of makeVisible from running rescalePreview twice
    // for each timeout.
    connect(rescaleTimer_, &QTimer::timeout, this, &MainWindow::rescalePreview, Qt::UniqueConnection);

    // A null pointer means that nobody asked for a recipe text. The basics from setupInputImage
    // stay, and no opening state is set here.
    if (recipeText_) {
        std::string unreadable;
        bool tooLong = false;
        try {
            // Inside a host the text is the step recorded there (or the panel's); else a file.
            const auto origin = insideHost_ ? RecipePackage::Origin::RecordedStep : RecipePackage::Origin::File;
            // Parsing and filling the model share one try. A failure half-way through the stylets
            // also lands in the handler, which replaces what was loaded so far.
            loadRecipePackageToModel(RecipePackage::loadFromString(*recipeText_, engine_, origin));
        } catch (const std::exception& e) {
            openingTextRead_ = false;
            // A length_error means the text was too long, not malformed, and picks the "cannot be
            // rendered" wording of the notice.
            tooLong = dynamic_cast<const std::length_error*>(&e) != nullptr;
            unreadable = util::escapeControlChars(e.what());
            HM_LOG(GUI_ALERT, "MainWindow::makeVisible the starting recipe does not read, starting with basics: ",
                   unreadable);
            // The reset does not touch the preview, so the update follows by hand; on the good
            // path loadRecipePackageToModel does both.
            resetModelToBasics();
            updatePreview(true);
        }
        // What the editor opened with is the first undo state, so the first change can be
        // undone; and it is the text from now on, so that Finish, even while the notice is
        // still open, takes what the editor shows and not the text that did not read.
        undo_->setOpeningState(saveModelToRecipePackage());
        undo_->attachRecipeText(recipeText_);
        // The flag stays false after this block: keepRecipeTextCurrent looks at it again on Finish
        // and rewrites the text even if the user changed nothing.
        if (!openingTextRead_) {
            undo_->writeRecipeString();
            util::DialogLayer::current().information(
                (tooLong ? QStringLiteral("Sorry! The recipe to start with cannot be rendered (%1). Orvane starts "
                                          "with \"basics\" instead.")
                         : QStringLiteral("Sorry! The recipe to start with could not be read (%1). Orvane starts "
                                          "with \"basics\" instead."))
                    .arg(QString::fromStdString(unreadable)));
        }
    }
    // After the recipe is in: loading it is no edit that should leave the Before mode.
    switch (editorSettings().value(QStringLiteral("MainWindow/previewstyle"), 0).toInt()) {
    case 1:
        showOrigClicked();
        break;
    case 3:
        clickSideBySide();
        break;
    case 4:
        clickSplit();
        break;
    // A missing setting (0), a stored 2 and text that is no number, which toInt turns into 0, all
    // end here.
    default:
        showAfterClicked();
        break;
    }
    // Escape is tied to cancelling only now, after the recipe is loaded and the preview mode is
    // chosen.
    connect(keyboardSink_, &KeyboardSink::escPressed, this, &MainWindow::cancelClicked, Qt::UniqueConnection);
    showFailedStyletFiles();
    showFailedRecipeFiles();
    showUnreadLists();
    HM_LOG(GUI_EMERGENCY, "MainWindow::makeVisible done");
}

// Collects up to three paragraphs for one notice: lists that did not read at all, single entries
// that did not read, and the settings notice. With none of them no dialog opens.
void MainWindow::showUnreadLists()
{
    const auto named = [](const std::wstring& file) {
        return QString::fromStdString(util::escapeControlChars(PathHelper::narrow(file)));
    };
    QStringList unreadFiles;
    if (historyUnreadFile_)
        unreadFiles << QStringLiteral("the history, ") + named(paths_.historiesFile);
    if (favoritesPanel_->unreadFile())
        unreadFiles << QStringLiteral("the favourites, ") + named(paths_.favoritesFile);
    if (styletStructure_->keepsUserFile())
        unreadFiles << QStringLiteral("the categories, ") + named(paths_.userCategoriesFile);
    QStringList unreadEntries;
    // A history with 2 unread entries adds "2 of the history (file)"; a count of 0 adds nothing.
    // The tuples hold the addresses of the paths, so the paths must outlive the loop, as these
    // members do.
    for (const auto& [model, what, file] : {std::tuple{historyModel_, "the history", &paths_.historiesFile},
                                            std::tuple{favoritesModel_, "the favourites", &paths_.favoritesFile}})
        if (const int n = model->unreadCount(); n > 0)
            unreadEntries << QStringLiteral("%1 of %2 (%3)").arg(n).arg(QLatin1String(what), named(*file));

    QStringList text;
    if (!unreadFiles.isEmpty())
        text << QStringLiteral("Sorry! These lists could not be read: ") + unreadFiles.join(QStringLiteral("; ")) +
                    QStringLiteral(". Each is left as it is, and this run's changes to it are not saved. Please "
                                   "check that you may read it.");
    if (!unreadEntries.isEmpty())
        text << QStringLiteral("Some entries are not available: ") + unreadEntries.join(QStringLiteral(", ")) +
                    QStringLiteral(". They name looks or knobs that are not installed, or do not read. They are "
                                   "kept in their files as they are, and come back when their looks are installed "
                                   "again.");
    if (const QString settings = takeEditorSettingsNotice(); !settings.isEmpty())
        text << settings;
    if (text.isEmpty())
        return;
    HM_LOG(GUI_ALERT, "MainWindow lists not read whole: ", text.join(QLatin1Char(' ')).toStdString());
    util::DialogLayer::current().information(text.join(QStringLiteral("\n\n")));
}

namespace {

// One notice naming the first files and their reasons; the list is emptied.
void showFailedFiles(const QString& heading, std::vector<FailedStyletFile>& files)
{
    if (files.empty())
        return;
    QString text = heading;
    // With 13 failures ten are named and logged and the text ends with "... and 3 more"; with
    // exactly ten there is no such line.
    for (std::size_t i = 0; i < files.size() && i < kNamedFailedFiles; ++i) {
        const FailedStyletFile& f = files[i];
        HM_LOG(GUI_ALERT, "MainWindow file not loaded: ", f.path, ": ", f.message);
        text += QStringLiteral("\n") + QString::fromStdString(util::escapeControlChars(f.path)) +
                QStringLiteral(": ") + QString::fromStdString(util::escapeControlChars(f.message));
    }
    if (files.size() > kNamedFailedFiles)
        text += QStringLiteral("\n... and %1 more").arg(files.size() - kNamedFailedFiles);
    // The text is complete by now. Emptying the list before the dialog opens means that nothing
    // running while it is open can report the same files again.
    files.clear();
    util::DialogLayer::current().information(text);
}

} // namespace

void MainWindow::showFailedStyletFiles()
{
    showFailedFiles(QStringLiteral("Sorry! These stylet files could not be loaded:"), failedStyletFiles_);
}

void MainWindow::showFailedRecipeFiles()
{
    showFailedFiles(QStringLiteral("Sorry! These recipe files could not be read, so the library does not list them:"),
                    failedRecipeFiles_);
}

// Sets up everything the window shows before it appears. The library is loaded before the engine
// is handed to the thumbnail models, and the editor is then reset to basics; a missing basics
// stylet therefore ends the start here with an exception.
void MainWindow::setupInputImage()
{
    HM_LOG(GUI_NOTICE, "MainWindow::setupInputImage");
    for (ThumbnailCanvas* canvas : {styletCanvas_, recipeCanvas_})
        canvas->setImageSize(imageWidth_, imageHeight_);

    previewPanel_->header->setSecondaryText(caption_, kCentred);
    for (ImageDisplay* pane : {afterPane_, beforePane_}) {
        // A picture of 600 by 400 gives the label at most 634 by 434. The caption gets the same
        // extra 34 in width, so both parts of a pane share one limit.
        pane->label->setMaximumSize(shownWidth() + 34, shownHeight() + 34);
        pane->caption->setMaximumSize(shownWidth() + 34, 16);
    }

    reloadStyletScrollArea();
    loadRecipesIntoModel(PathHelper::toPath(paths_.recipesDir).native());
    loadHistory();
    reloadRecipeScrollArea();

    // The two names serve only as the text of the assertion, so a failure tells which canvas has
    // the wrong model.
    const std::tuple<ThumbnailCanvas*, const char*, const char*> canvases[] = {
        {styletCanvas_, "thumbProxy", "thumbModel"}, {recipeCanvas_, "recipeThumbProxy", "recipeThumbModel"}};
    for (const auto& [canvas, proxyName, modelName] : canvases) {
        // A canvas shows its thumbnails through a proxy; the engine belongs to the ThumbnailModel
        // behind it, so both layers have to be unwrapped.
        auto* proxy = qobject_cast<ThumbnailProxyModel*>(canvas->model());
        if (!proxy)
            util::throwAssert(proxyName, __FILE__, __LINE__);
        auto* model = qobject_cast<ThumbnailModel*>(proxy->sourceModel());
        if (!model)
            util::throwAssert(modelName, __FILE__, __LINE__);
        model->setEngine(engine_);
    }

    resetModelToBasics();

    const int thumbSize = editorSettings().value(QStringLiteral("Preferences/thumbnailsize"), 40).toInt();
    thumbSlider_->setValue(thumbSize);
    // The canvases get the size directly and do not depend on the slider reporting a change, for
    // instance when it already stood at that value.
    for (ThumbnailCanvas* canvas : {styletCanvas_, recipeCanvas_})
        canvas->setThumbnailSize(thumbSize);
    redrawTimer_->start(500);

    // The window filters its own events. Qt moves a filter that is installed again to the front
    // and does not add it twice.
    installEventFilter(this);
    loadThumbnailCanvasState();
    zoomPreviewOut();

    favoritesPanel_->loadFromSettings();
    flagAllFavoritesInCanvases();
    // Connected before the checker starts, so that an early answer finds its receiver.
    connect(versionChecker_, &VersionChecker::versionInfoUpdated, this, &MainWindow::checkVersionInfo,
            Qt::UniqueConnection);
    versionChecker_->start();
    HM_LOG(GUI_NOTICE, "MainWindow::setupInputImage done");
}

// Restores the library page of the last run: 0 or a missing setting means the stylets, any other
// number the recipes.
void MainWindow::loadThumbnailCanvasState()
{
    HM_LOG(GUI_NOTICE, "MainWindow::loadThumbnailCanvasState");
    const int page =
        editorSettings().value(QStringLiteral("hm_thumbnail_canvas_group/hm_thumbnial_canvas_state"), 0).toInt();
    HMModuleButton* shown = page != 0 ? recipesButton_ : styletsButton_;
    HMModuleButton* other = page != 0 ? styletsButton_ : recipesButton_;
    shown->setChecked(true);
    other->setChecked(false);
    // The click handler does the switching and is called only when the page really changes. It
    // runs while currentPageButton_ still names the old page, so that member is set afterwards.
    if (currentPageButton_ != shown) {
        if (page != 0)
            loadRecipeClicked(true);
        else
            addStyletClicked(true);
    }
    currentPageButton_ = shown;
    HM_LOG(GUI_NOTICE, "MainWindow::loadThumbnailCanvasState done");
}

// ---- acceptance and closing

MainWindow::WaitEnd MainWindow::yieldWhile(const char* what, const char* unit, const std::function<int()>& count,
                                           int recancelPass, int passLimit, std::chrono::milliseconds timeLimit,
                                           const std::function<void()>& recancel)
{
    using Clock = std::chrono::steady_clock;
    // The wait ends as Idle when the count reaches 0, as IdleAfterRecancel when that took the
    // extra cancel, or as GaveUp at a limit. A pass or time limit of 0 means that this limit does
    // not apply.
    const Clock::time_point start = Clock::now();
    bool recancelled = false;
    int passes = 0;
    for (int n = count(); n != 0; n = count()) {
        HM_LOG(GUI_NOTICE, what, n, unit);
        QThread::yieldCurrentThread();
        // Sleeps until an event comes, so the caller must keep a Watchdog running. User input is
        // held back and not thrown away: Qt delivers it once events are processed without this
        // flag.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        ++passes;
        // Runs at most once, since passes meets the number a single time. It counts from 1, so a
        // recancelPass of 0 never matches.
        if (recancel && passes == recancelPass) {
            recancel();
            recancelled = true;
        }
        // The pass limit is exceeded, not met: with 100 the wait gives up after pass 101. The
        // count is then asked one last time, so work that ended during the last pass still counts
        // as idle.
        if ((passLimit > 0 && passes > passLimit) || (timeLimit.count() > 0 && Clock::now() - start >= timeLimit))
            return count() == 0 ? (recancelled ? WaitEnd::IdleAfterRecancel : WaitEnd::Idle) : WaitEnd::GaveUp;
    }
    return recancelled ? WaitEnd::IdleAfterRecancel : WaitEnd::Idle;
}

// Finish. Waits until the engine and the after pane are done, then closes with RC_DONE, or with
// RC_RENDER_FAILED when the wait passes acceptLimit. The wait handles events, so closing_ is
// checked again after it.
void MainWindow::okClicked()
{
    HM_LOG(GUI_EMERGENCY, "MainWindow::okClicked");
    if (closing_)
        return;
    // A hover (the pointer resting on a library item, Finish given by a key) is no part
    // of the recipe: it ends, so the window shows what is written.
    accepting_ = true;
    endHover();
    WaitEnd end;
    {
        // The inner block ends this watchdog together with its wait; close() gets its own in
        // stopEngineWork. Both pass arguments are 0, so only the time limit applies.
        const Watchdog watchdog(this);
        // The after pane's picture counts too: the window closes showing the recipe.
        end = yieldWhile(
            "MainWindow::okClicked yielding for ", " outstanding submissions",
            [this] { return engine_->outstandingSubmissions() + (afterPane_->converting() ? 1 : 0); }, 0, 0,
            waits_.acceptLimit, {});
    }
    // A close that came meanwhile (a panic) has decided the result.
    if (closing_)
        return;
    if (end == WaitEnd::GaveUp) {
        // The recipe text is not brought up to date on this path, but closeEvent still runs and
        // tries to save the recipe to the history.
        HM_LOG(GUI_EMERGENCY, "MainWindow::okClicked the engine did not stop");
        *result_ = RC_RENDER_FAILED;
        close();
        HM_LOG(GUI_EMERGENCY, "MainWindow::okClicked done");
        return;
    }
    keepRecipeTextCurrent();
    *result_ = RC_DONE;
    // closeEvent runs inside this call, so the result and the recipe text have to be settled
    // before it.
    close();
    if (recipeText_)
        HM_LOG(GUI_EMERGENCY, "MainWindow final recipe \"", util::escapeControlChars(*recipeText_), "\"");
    else
        HM_LOG(GUI_EMERGENCY, "MainWindow final recipe NULL");
    HM_LOG(GUI_EMERGENCY, "MainWindow::okClicked done");
}

// Brings the recipe text in line with the editor by way of the undo stack. A recipe that differs
// from the current state is pushed as a new one; an equal one adds no undo step, and the text is
// then rewritten only if the opening text did not read.
void MainWindow::keepRecipeTextCurrent()
{
    if (!recipeText_)
        return;
    // Knob changes whose commit is still pending are in the rows already.
    updateKnobsInModel(recipeModel_);
    const RecipePackagePtr shown = saveModelToRecipePackage();
    const RecipePackagePtr kept = undo_->currentState();
    if (!kept || styletLines(*kept) != styletLines(*shown))
        undo_->push(shown);
    else if (!openingTextRead_)
        undo_->writeRecipeString();
}

// closing_ is set before the waits below, because they handle events and a second close arriving
// there must return at once. When the engine does not stop, the history is saved first and then
// the reason is thrown.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (closing_)
        return;
    closing_ = true;
    HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent accepting event");
    event->accept();

    const char* gaveUp = endEngineWork();

    HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent save current recipe");
    if (!gaveUp) {
        saveCurrentRecipeToHistory();
        HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent done");
        return;
    }
    // The recipe is the user's work: it goes into the history also when the engine hangs.
    try {
        // A failure here is only logged, so the reason for giving up is what leaves this method.
        // On the normal path above, a failed save passes on to the caller.
        saveCurrentRecipeToHistory();
    } catch (const std::exception& e) {
        HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent history not saved: ", e.what());
    }
    throw std::runtime_error(gaveUp);
}

// New submissions are refused first: work sent while the canvases close would otherwise come after
// them and lengthen the wait. Returns null when everything ended, or else the reason for giving
// up.
const char* MainWindow::endEngineWork()
{
    HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent reject all new submissions");
    engine_->rejectAllNewSubmissions(true);
    HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent closing thumbScrollArea");
    styletCanvas_->close();
    HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent closing recipeThumbScrollArea");
    recipeCanvas_->close();
    return stopEngineWork();
}

// Stops in two stages: first the engine's submissions run out, then the reports still queued for
// the watcher are delivered. The second stage is skipped when the first gives up.
const char* MainWindow::stopEngineWork()
{
    // On every way out, a give-up included: no report may reach a window that is going away.
    struct Detach {
        // These are references to the window's own members, which outlive this scope, so the
        // destructor can still use them.
        const TaskWatcherPtr& watcher;
        const EnginePtr& engine;
        ~Detach()
        {
            HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent disconnect watcher");
            watcher->disconnectAll();
            HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent clear watcher");
            engine->clearWatcher();
            HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent stop liveness watchdog");
        }
    };
    const char* gaveUp = nullptr;
    HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent starting liveness watchdog");
    const Watchdog watchdog(this);
    // Declared after the watchdog and so destroyed before it: the watcher is cut off first, then
    // the timer stops.
    const Detach detach{watcher_, engine_};
    HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent cancel all current submissions");
    engine_->cancelAll();
    rescalePreview();

    // Only passes are limited here, yet the watchdog bounds the sleeping too: at 50 ms each, a
    // limit of 100 would mean about 5 seconds of sleep at most. Passes woken by other events are
    // shorter. If work is still left at recancelPass, it is cancelled once more.
    const WaitEnd outstanding = yieldWhile(
        "MainWindow::closeEvent yielding for ", " outstanding submissions",
        [this] { return engine_->outstandingSubmissions(); }, waits_.recancelPass, waits_.outstandingPasses,
        std::chrono::milliseconds(0), [this] { engine_->cancelAll(); });
    // Keeps how the wait ended. A give-up on the stragglers below overwrites it, even if the
    // submissions themselves had ended.
    closeWait_ = outstanding;
    if (outstanding == WaitEnd::GaveUp) {
        HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent await outstanding, ABORT!");
        gaveUp = "avoiding lockup (1)";
    } else {
        if (outstanding == WaitEnd::IdleAfterRecancel)
            HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent cancelAll hypothesis");
        HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent await outstanding submissions");
        // Reached only after the count came down to 0. This call takes no limit, so the give-up
        // branch must not come here.
        engine_->waitUntilIdle();
        // Reports still queued hold glue: deliver them before the watcher goes.
        const WaitEnd stragglers = yieldWhile(
            "MainWindow::closeEvent has ", " straggling tasks", [this] { return watcher_->outstanding(); }, 0,
            waits_.stragglerPasses, std::chrono::milliseconds(0), {});
        if (stragglers == WaitEnd::GaveUp) {
            closeWait_ = WaitEnd::GaveUp;
            HM_LOG(GUI_EMERGENCY, "MainWindow::closeEvent await stragglers, ABORT!");
            gaveUp = "avoiding lockup (2)";
        }
    }
    return gaveUp;
}

// ---- knob write-back

void MainWindow::updateKnob(QModelIndex index)
{
    HM_LOG(GUI_NOTICE, "MainWindow::updateKnob");
    const QModelIndex stylet = index.parent();
    // The write-back changes recipeModel_, so a knob from another model, or a row without a
    // parent, must not reach it. The preview is updated in either case. No undo state is pushed
    // here.
    if (stylet.isValid() && index.model() == recipeModel_)
        writeStyletBack(*recipeModel_, stylet, {index}, engine_);
    updatePreview(true);
    HM_LOG(GUI_NOTICE, "MainWindow::updateKnob done");
}

void MainWindow::updateKnobsInModel(QAbstractItemModel* model)
{
    HM_LOG(GUI_NOTICE, "MainWindow::updateKnobsInModel");
    // The indexes are gathered afresh for each stylet, because a plain QModelIndex holds only
    // until the model's structure changes. A stylet without knob rows is still parsed and written
    // out again.
    for (int i = 0; i < model->rowCount(); ++i) {
        const QModelIndex stylet = model->index(i, 0);
        std::vector<QModelIndex> knobs;
        for (int k = 0; k < model->rowCount(stylet); ++k)
            knobs.push_back(model->index(k, 0, stylet));
        writeStyletBack(*model, stylet, knobs, engine_);
    }
}

void MainWindow::updateKnobs()
{
    HM_LOG(GUI_NOTICE, "MainWindow::updateKnobs");
    updateKnobsInModel(recipeModel_);
    updatePreview(true);
}

// ---- imported files

bool MainWindow::copyUserImportFile(const boost::filesystem::path& destinationFolder,
                                    const boost::filesystem::path& sourceFolder, const boost::filesystem::path& fileName,
                                    int kind)
{
    // True means that the import may go on: the file is in place or there was nothing to write.
    // False means that the user declined or has already been told of a failure. The checks run
    // from the link to the overwrite question to reading, and writing comes last.
    HM_LOG(GUI_NOTICE, "MainWindow::copyUserImportFile");
    // Nothing is written for any other kind, so there is nothing to ask about.
    if (kind != 1 && kind != 2)
        return true;
    const boost::filesystem::path source = sourceFolder / fileName;
    const boost::filesystem::path destination = destinationFolder / fileName;
    const auto tellNotSaved = [&](const std::string& reason) {
        util::DialogLayer::current().information(
            QStringLiteral("Sorry! There was a problem saving your file. Please check the permissions on: %1 and make "
                           "sure you have write access to it.\n\n(%2)")
                .arg(QString::fromStdString(util::escapeControlChars(destinationFolder.string())),
                     QString::fromStdString(util::escapeControlChars(reason))));
    };
    // A write follows a link to its target: one that leads out of the folder takes
    // nothing (the library refuses such a link when it reads the folder anyway).
    if (!fileInFolder(std::filesystem::path(destinationFolder.native()), fileName.string(), true)) {
        HM_LOG(GUI_ALERT, "MainWindow::copyUserImportFile refuses ", destination.string(), ": not in its folder");
        tellNotSaved(destination.string() + " is a link that leads out of its folder: remove the link, then import "
                                            "again");
        return false;
    }
    // With an error_code a missing destination shows up in the status and does not throw, so a
    // first import goes on without a question.
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(destination, error);
    if (boost::filesystem::exists(status)) {
        // A file imported onto itself stays as it is.
        if (boost::filesystem::equivalent(source, destination, error) && !error)
            return true;
        const std::string name = fileName.string();
        // The name is cut at its first dot: "soft.glow.xml" is asked about as "soft". A name
        // without a dot is shown whole.
        const QString shown = QString::fromStdString(util::escapeControlChars(name.substr(0, name.find('.'))));
        const QString question =
            QStringLiteral("Sorry! There's already a file named %1. Would you like to overwrite it?").arg(shown);
        // Only the answer 1 allows the overwrite; any other leaves the existing file alone.
        if (util::DialogLayer::current().question(question) != 1)
            return false;
    }
    RecipePackagePtr recipe;
    std::vector<char> bytes;
    // A file that does not read is the file's fault, not the folder's: say which and why.
    try {
        // Kind 1 is parsed as a recipe, kind 2 is only read as bytes up to the size limit. Both
        // are read in full before the destination is touched, so a bad source cannot spoil a file
        // already there.
        if (kind == 1)
            recipe = RecipePackage::loadFromFile(source.native(), engine_);
        else
            bytes = util::xml::readRegularFile(source.native(), XmlBlueprintFactory::kMaxFileBytes);
    } catch (const std::exception& e) {
        HM_LOG(GUI_ALERT, "MainWindow::copyUserImportFile cannot read: ", e.what());
        util::DialogLayer::current().information(
            QStringLiteral("Sorry! %1 could not be imported: %2. Nothing was copied.")
                .arg(QString::fromStdString(util::escapeControlChars(source.string())),
                     QString::fromStdString(util::escapeControlChars(e.what()))));
        return false;
    }
    try {
        if (recipe) {
            recipe->save(boost::filesystem::absolute(destination).native());
        } else {
            // Byte for byte: the copy's includes resolve inside the user's stylet folder,
            // as the reader requires of every file it reads there.
            ReplacingFile file(destination.native());
            file.fill([&] {
                // An empty source skips the write, since the data pointer of an empty vector may
                // be null, and gives an empty copy. A short write throws, so commit below is not
                // reached.
                if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size())
                    throw std::runtime_error("cannot write " + destination.string());
            });
            file.commit();
        }
    } catch (const std::exception& e) {
        HM_LOG(GUI_ALERT, "MainWindow::copyUserImportFile failed: ", e.what());
        tellNotSaved(e.what());
        return false;
    }
    return true;
}

// ---- the current recipe

void MainWindow::setLiveUpdate(bool on)
{
    recipeStyletView()->liveUpdate = on;
    basicsView_->liveUpdate = on;
}

RecipePackagePtr MainWindow::saveModelToRecipePackage()
{
    // Nothing goes to a file here: the package is built from the model, and the callers decide
    // where it goes, such as the undo stack.
    const RecipePackagePtr package = recipeModel_->createRecipeBlueprint();
    HM_LOG(GUI_NOTICE, "MainWindow::saveModelToRecipePackage ", package->blueprint->info.name);
    return package;
}

void MainWindow::loadRecipePackageToModel(const RecipePackagePtr& package)
{
    HM_LOG(GUI_NOTICE, "MainWindow::loadRecipePackageToModel");
    {
        const LiveUpdatePause pause([this](bool on) { setLiveUpdate(on); });
        const RecipeBlueprint& recipe = *package->blueprint;
        // The model gets knob values of its own. The package may be a state of the undo stack, and
        // editing the rows must not change that state.
        const KnobGroupVector groups = package->knobGroups.deepCopy();
        // A package without stylets gives basics, so the editor does not end up empty; the loop
        // below then has nothing to do.
        if (recipe.styletCount() > 0)
            recipeModel_->clear();
        else
            resetModelToBasics();
        for (std::size_t i = 0; i < recipe.styletCount(); ++i) {
            // Each stylet becomes a package of its own, with the knob group and the state of the
            // same number. The three lists must therefore run in step: stylet 2 takes group 2 and
            // state 2.
            const RecipePackagePtr one = RecipePackage::ofStylet(recipe.stylet(i), {groups.at(i)});
            one->states.push_back(package->states.at(i));
            recipeModel_->appendBlueprint(one, recipeModel_->rowCount(), 0);
        }
        basicsView_->layoutItemWidgets();
    }
    // Runs after the pause has ended, so the preview is updated once for the whole recipe and not
    // for each appended stylet.
    updatePreview(true);
}

// Leaves the editor with the single stylet "basics", shown and expanded. The preview and the undo
// stack are left to the callers. If the engine has no such stylet, the exception comes when the
// model has already been cleared.
void MainWindow::resetModelToBasics()
{
    HM_LOG(GUI_NOTICE, "MainWindow::resetModelToBasics");
    {
        const LiveUpdatePause pause([this](bool on) { setLiveUpdate(on); });
        recipeModel_->clear();
    }
    const BlueprintPtr basics = engine_->getBlueprint("basics");
    // A broken installation, not a fault of the program: the user is told where to look.
    if (!basics)
        throw std::runtime_error("The stylet library is missing or incomplete: there is no \"basics\" stylet in \"" +
                                 PathHelper::narrow(paths_.sharedStyletsDir) + "\" or \"" +
                                 PathHelper::narrow(paths_.userStyletsDir) + "\". Reinstall Orvane to restore it.");
    const RecipePackagePtr package = RecipePackage::ofStylet(basics, basics->knobGroups());
    StyletState state;
    state.shown = true;
    package->states.push_back(state);
    recipeModel_->appendBlueprint(package, 0, ThumbnailModel::ClearFirst | ThumbnailModel::Expand);
    recipeStyletView()->layoutItemWidgets();
    basicsView_->layoutItemWidgets();
}

// ---- undo

void MainWindow::pushNewUndoRedo()
{
    HM_LOG(GUI_NOTICE, "MainWindow::pushNewUndoRedo");
    undo_->push(saveModelToRecipePackage());
}

void MainWindow::updateFromUndoRedo()
{
    HM_LOG(GUI_NOTICE, "MainWindow::updateFromUndoRedo");
    // Loading a state pushes nothing, so stepping through the undo stack does not add to it.
    // Without a current state the editor stays as it is.
    if (const RecipePackagePtr state = undo_->currentState())
        loadRecipePackageToModel(state);
}

void MainWindow::clearClicked()
{
    HM_LOG(GUI_NOTICE, "MainWindow::clearClicked");
    // The empty recipe is pushed like any other edit, so Clear itself can be undone.
    resetModelToBasics();
    updatePreview(true);
    pushNewUndoRedo();
}

void MainWindow::favoriteClicked(QModelIndex index)
{
    HM_LOG(GUI_NOTICE, "MainWindow::favoriteClicked");
    // A favourite whose look is not installed has nothing to apply.
    if (!index.isValid() || !index.model() || ThumbnailModel::isUnread(index))
        return;
    // The model hands over a new object that the caller owns, hence the unique_ptr. The favourite
    // then takes the same way into the recipe as a dropped item.
    std::unique_ptr<QMimeData> data(index.model()->mimeData({index}));
    if (!data)
        return;
    try {
        // The row is the current count, so the look goes to the end of the recipe. If the drop
        // throws, the method leaves before the undo push and no step is added.
        recipeModel_->dropMimeData(data.get(), Qt::CopyAction, recipeModel_->rowCount(), 0, {});
    } catch (const std::exception& e) {
        HM_REPORT_IGNORED(e);
        return;
    }
    // The knob rows go into the stylet texts before the state is taken, so the undo step holds the
    // values on show.
    updateKnobs();
    pushNewUndoRedo();
}

// Adds a library item to the end of the recipe and ends its hover preview. The hover is cleared
// only after the drop has worked, and the new recipe then becomes one undo step.
void MainWindow::addMimeDataToRecipe(QSharedPointer<QMimeData> data)
{
    HM_LOG(GUI_NOTICE, "addMimeDataToRecipe ", formatPointer(data.data()), " begin");
    {
        // Live update stays off over the whole change and comes back on the early return too. The
        // one preview update is the explicit one in updateKnobs.
        const LiveUpdatePause pause([this](bool on) { setLiveUpdate(on); });
        try {
            recipeModel_->dropMimeData(data.data(), Qt::CopyAction, recipeModel_->rowCount(), 0, {});
        } catch (const std::exception& e) {
            // The model is unchanged; what was hovered stays on show.
            HM_REPORT_IGNORED(e);
            return;
        }
        ephemeralModel_->clear();
        recipeStyletView()->setShowEphemeral(false);
        basicsView_->setShowEphemeral(false);
        updateKnobs();
        undo_->push(saveModelToRecipePackage());
    }
    HM_LOG(GUI_NOTICE, "addMimeDataToRecipe ", formatPointer(data.data()), " done");
}

} // namespace hm
