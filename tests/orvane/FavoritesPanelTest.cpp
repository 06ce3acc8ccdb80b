// The favourites panel driven by the mouse: reordering by drag (and favorites.txt after
// each), the delete button that follows the mouse, digits, drops from a library, and
// the rows the style draws for this panel and for no other view.

#include "orvane/gui/qt/FavoritesPanel.h"

#include "orvane/SolidAssets.h"
#include "UnreadableFile.h"
#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/OrvaneStyle.h"
#include "orvane/gui/qt/ThumbnailModel.h"
#include "tincture/io/IoFixtures.h"
#include "tincture/stylet/StyletFixtures.h"
#include "util/ReplacingFile.h"
#include "util/qt/ScriptedDialogLayer.h"
#include "util/readWholeFile.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include <filesystem>

namespace hm {
namespace {

using test::numberKnob;
using test::stylet;

// What a drag ending over w does: enter (which makes w the drop's target), then drop.
void dropOn(QWidget* w, QPoint at, const QMimeData* data, Qt::DropAction action)
{
    // sendEvent delivers at once and does not take the event over, so both events can live on the
    // stack and the data need only last for this call.
    QDragEnterEvent enter(at, action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    QDropEvent drop(at, action, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
}

// Stands in for the platform's drag loop: the drag ends in a drop at dropAt.
class DroppingPanel : public FavoritesPanel {
public:
    using FavoritesPanel::FavoritesPanel;
    // A point in the viewport's coordinates, to be set before the mouse press that starts the
    // drag.
    QPoint dropAt;
    // Counts the calls of execDrag; a test that drags more than once sets it back to 0 itself.
    int drags = 0;

protected:
    // The drop happens inside this call, while the panel is still handling the mouse move. The
    // drag is deleted later, from the event loop, so the caller can still use it on return.
    void execDrag(QDrag* drag) override
    {
        ++drags;
        dropOn(viewport(), dropAt, drag->mimeData(), Qt::MoveAction);
        drag->deleteLater();
    }
};

// Style and images are made once for the suite; engine, model, panel and favourites file start
// anew for each test.
class FavoritesPanelTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        assets_ = new QTemporaryDir;
        // The image files have to be in the folder before createAssets is pointed at it.
        test::writeSolidAssets(assets_->path().toStdString());
        style_ = new OrvaneStyle;
        style_->createAssets(std::filesystem::path(assets_->path().toStdString()));
    }
    static void TearDownTestSuite()
    {
        // The style goes before the folder that its images came from.
        delete style_;
        delete assets_;
    }

    FavoritesPanelTest()
    {
        // The engine knows a single look, warm, with one number knob, so a recipe that names
        // another look cannot be resolved.
        looks.write("looks.stylet", test::styletFile({stylet("warm", "Warm", numberKnob("amount", "Amount", 0, 1, 0, 100, 50),
                                                             test::copyChain())}));
        looks.load();
        // The model needs the engine before recipes are put into it or read from the file.
        model.setEngine(looks.engine);
        // The product folder is made at start-up.
        std::filesystem::create_directories(PathHelper::toPath(paths.hmUserDir));
        // A list left by an earlier test would otherwise be there at the start; removing a file
        // that does not exist is no error.
        std::filesystem::remove(PathHelper::toPath(paths.favoritesFile));
        panel.setStyle(style_);
        panel.setModel(&model);
        panel.resize(200, 200);
        panel.show();
    }

    // Favourites named 1 to n; the even ones are whole recipes.
    void fill(int n)
    {
        // For i = 2 the recipe text is the name 2, the look warm and amount 2, and the flag for a
        // whole recipe is true. Items are added to what the model holds, so calling this twice
        // gives repeated names.
        for (int i = 1; i <= n; ++i)
            model.makeItem(RecipePackage::loadFromString(std::to_string(i) + "\nwarm:Warm\n\tamount\t" +
                                                             std::to_string(i) + "\n",
                                                         looks.engine),
                           i % 2 == 0, {}, -1);
    }
    // Joins the names in row order with commas, as in 1,2,3; an empty model gives an empty text.
    static std::string names(const QAbstractItemModel& m)
    {
        std::string out;
        for (int row = 0; row < m.rowCount(); ++row)
            out += (row ? "," : "") + m.index(row, 0).data(NameRole).toString().toStdString();
        return out;
    }
    // Reads the file into a model of its own, so the result shows what was saved and not what the
    // panel's model holds in memory.
    std::string namesInFile()
    {
        ThumbnailModel fresh(paths);
        fresh.setEngine(looks.engine);
        fresh.readThumbnailsFromFile({}, paths.favoritesFile);
        return names(fresh);
    }
    // The row need not exist: with four favourites, row 6 gives a point below the last one, which
    // the tests use for drops at the end.
    static QPoint rowCentre(int row) { return QPoint(60, FavoritesPanel::kRowHeight * row + 8); }
    // Sends the move straight to the widget with the held buttons named, which a drag needs, since
    // a move without the left button is mere hovering.
    void moveTo(QWidget* w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }

    static inline QTemporaryDir* assets_ = nullptr;
    static inline OrvaneStyle* style_ = nullptr;
    test::StyletEngine looks;
    // The order of these members matters: the model and the panel are built from paths, so it has
    // to come before them and be destroyed after them.
    PathHelper paths;
    ThumbnailModel model{paths};
    DroppingPanel panel{&paths};
};

// A list that could not be read stays on disk as it was, whatever the panel then holds.
TEST_F(FavoritesPanelTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    fill(2);
    ASSERT_TRUE(panel.saveToSettings());
    const std::filesystem::path file = PathHelper::toPath(paths.favoritesFile);
    // The good list is remembered before the model is emptied, as the text the file must still
    // have at the end.
    const std::string bytes = util::readWholeFile(file.string());
    model.clear();
    // Starts as true, so the test also fails if the helper never runs the lambda.
    bool saved = true;
    test::withUnreadableFile(file, [&] {
        // The load fails, yet the panel can still be filled; what must be refused is the save that
        // would replace two favourites nobody could read with one.
        panel.loadFromSettings();
        fill(1);
        saved = panel.saveToSettings();
    });
    EXPECT_FALSE(saved);
    EXPECT_EQ(util::readWholeFile(file.string()), bytes);
}

// Takes the place of the write system call and fails as a full disk does, by returning -1 with
// errno set.
ssize_t fullDiskWrite(int, const void*, std::size_t)
{
    errno = ENOSPC;
    return -1;
}

// Every change saves, so a disk that refuses them is told once, with its reason, and
// told again only after a save has worked in between.
TEST_F(FavoritesPanelTest, AWriteThatFailsIsToldOnceUntilASaveWorks)
{
    util::ScriptedDialogLayer dialogs;
    fill(1);
    // The other calls stay real, so the save gets as far as writing before it fails.
    ReplacingFile::SystemCalls calls = ReplacingFile::defaultSystemCalls();
    calls.write = fullDiskWrite;
    // The failing call is in force for one save and the defaults are put back at once, so nothing
    // else in the process meets it.
    const auto failingSave = [&] {
        ReplacingFile::setSystemCalls(calls);
        const bool saved = panel.saveToSettings();
        ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls());
        return saved;
    };
    EXPECT_FALSE(failingSave());
    EXPECT_FALSE(failingSave());
    // Two saves failed but one prompt was shown, as no save worked between them.
    ASSERT_EQ(dialogs.prompts().size(), 1u);
    const QString text = dialogs.prompts()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Sorry! There was a problem saving your favourites. Please check the "
                                               "permissions on: ") +
                                QString::fromStdString(PathHelper::narrow(paths.favoritesFile))))
        << text.toStdString();
    // This is the system's text for ENOSPC, so it shows that the errno of the failed write reached
    // the message.
    EXPECT_TRUE(text.contains(QStringLiteral("No space left on device"))) << text.toStdString();

    // A save that works arms the message again, so the next failure makes the second prompt.
    EXPECT_TRUE(panel.saveToSettings());
    EXPECT_FALSE(failingSave());
    EXPECT_EQ(dialogs.prompts().size(), 2u);
}

// Another copy of the editor (or the user) changed the list since this panel read or
// wrote it: its list stays, and this run's changes are told as not saved.
TEST_F(FavoritesPanelTest, AFileChangedByAnotherProgramIsNotWrittenOver)
{
    const std::filesystem::path file = PathHelper::toPath(paths.favoritesFile);
    const std::string other = "append\nother\nwarm:Warm\n\tamount\t7\n\n";
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "the file was there" : "there was no file");
        // Made anew in each round, so the count of prompts starts from zero for both cases.
        util::ScriptedDialogLayer dialogs;
        model.clear();
        std::filesystem::remove(file);
        if (existed)
            std::ofstream(file, std::ios::binary) << "append\nearlier\nwarm:Warm\n\tamount\t3\n\n";
        // The panel has to look at the file first, even when there is none, since a change is
        // judged against what it last read or wrote.
        panel.loadFromSettings();
        fill(2);
        // This save must work in both rounds: the file is still as the panel found it.
        ASSERT_TRUE(panel.saveToSettings());
        // The temporary stream closes at the end of the statement, so the other program's list is
        // on disk before the panel saves again.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << other;
        fill(1);
        // The refused save must not make the panel accept the new file as its own: the second try
        // is refused too, and without another prompt.
        EXPECT_FALSE(panel.saveToSettings());
        EXPECT_FALSE(panel.saveToSettings());
        EXPECT_EQ(util::readWholeFile(file.string()), other);
        ASSERT_EQ(dialogs.prompts().size(), 1u);
        EXPECT_TRUE(dialogs.prompts()[0].text.contains(QLatin1String("were changed by another program")))
            << dialogs.prompts()[0].text.toStdString();
    }
}

// A favourite whose look is not installed previews nothing, and stays in its place in
// the file when the others change.
TEST_F(FavoritesPanelTest, AFavouriteThatDoesNotReadIsKeptInItsPlace)
{
    // The engine has no look called ghost, so this entry cannot be turned into a working recipe
    // and has to be carried along as text.
    const std::string ghost = "append\nghost\nghost:Ghost\n\tsize\t2\n";
    const std::filesystem::path file = PathHelper::toPath(paths.favoritesFile);
    std::ofstream(file, std::ios::binary) << "replace\n1\nwarm:Warm\n\tamount\t1\n\n" + ghost +
                                                 "\nappend\n2\nwarm:Warm\n\tamount\t2\n\n";
    panel.loadFromSettings();
    // The unreadable entry still takes a row, with its name, so the rows match the order of the
    // file.
    ASSERT_EQ(names(model), "1,ghost,2");
    // The mouse moves below go through the window system, which needs the window on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy previews(&panel, &FavoritesPanel::emitMimeDataForPreview);
    QSignalSpy reset(&panel, &FavoritesPanel::emitResetPreview);
    QTest::mouseMove(panel.viewport(), rowCentre(1));
    // Resting on the ghost row sends a reset in place of a preview, so the picture of a row
    // visited before does not stay.
    EXPECT_EQ(previews.size(), 0);
    EXPECT_EQ(reset.size(), 1);

    // The button follows the mouse, so row 0 has to be hovered first; the click then deletes
    // favourite 1.
    QTest::mouseMove(panel.viewport(), rowCentre(0));
    QTest::mouseMove(panel.deleteButton(), QPoint(5, 5));
    QTest::mouseClick(panel.deleteButton(), Qt::LeftButton, {}, QPoint(5, 5));
    // The ghost entry is now first and has kept its text, the unknown knob included, although the
    // whole list was written anew.
    EXPECT_EQ(util::readWholeFile(file.string()), ghost + "\nappend\n2\nwarm:Warm\n\tamount\t2\n\n");
}

TEST_F(FavoritesPanelTest, DraggingReordersAndSaves)
{
    struct Reorder {
        int from;
        QPoint to;
        const char* order;
    };
    // The dragged row ends at the place of the row it is dropped on. Favourite 1 dropped on row 2
    // comes after 3, giving 2,3,1,4; favourite 4 dropped on row 1 comes before 2, giving 1,4,2,3.
    const Reorder cases[] = {
        {0, rowCentre(2), "2,3,1,4"},
        {3, rowCentre(1), "1,4,2,3"},
        {1, rowCentre(6), "1,3,4,2"},             // below the last row: to the end
        {2, rowCentre(2) + QPoint(45, 0), "1,2,3,4"},  // onto itself
    };
    for (const Reorder& c : cases) {
        SCOPED_TRACE(c.order);
        // Each case starts again from 1,2,3,4, so the expected orders do not build on one another.
        model.clear();
        fill(4);
        QSignalSpy started(&panel, &FavoritesPanel::newDragStarted);
        panel.dropAt = c.to;
        QTest::mousePress(panel.viewport(), Qt::LeftButton, {}, rowCentre(c.from));
        // The drag waits for 40 pixels of travel.
        const QPoint almost = rowCentre(c.from) + QPoint(39, 0);
        moveTo(panel.viewport(), almost, Qt::LeftButton);
        EXPECT_EQ(panel.drags, 0);
        // A target in another row gets 40 more pixels sideways, so the travel is long enough
        // whatever the distance between the rows. The target in the same row is already 45 pixels
        // away.
        moveTo(panel.viewport(), c.to.y() == rowCentre(c.from).y() ? c.to : c.to + QPoint(40, 0), Qt::LeftButton);
        QTest::mouseRelease(panel.viewport(), Qt::LeftButton, {}, c.to);
        ASSERT_EQ(panel.drags, 1);
        panel.drags = 0;
        EXPECT_EQ(started.size(), 1);
        // The signal carries the row the drag began on, counted before the move.
        EXPECT_EQ(started.value(0).value(0).toInt(), c.from);
        EXPECT_EQ(names(model), c.order);
        EXPECT_EQ(namesInFile(), c.order);
    }
}

TEST_F(FavoritesPanelTest, TheDeleteButtonDeletesTheRowItStandsOn)
{
    fill(3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy deleted(&panel, &FavoritesPanel::favoriteDeleted);
    QSignalSpy reset(&panel, &FavoritesPanel::emitResetPreview);
    // Through the window system, so the viewport sees the mouse leave for the button.
    QTest::mouseMove(panel.viewport(), rowCentre(1));
    HMButton* button = panel.deleteButton();
    ASSERT_TRUE(button->isVisible());
    // visualRect is in the viewport's coordinates, so it is shifted by the viewport's position to
    // be compared with the button's place in the panel.
    EXPECT_TRUE(panel.visualRect(model.index(1, 0)).translated(panel.viewport()->pos()).intersects(button->geometry()));
    QTest::mouseMove(button, QPoint(5, 5));
    // Moving onto the button takes the mouse out of the viewport; if that hid the button, it could
    // never be clicked.
    ASSERT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(names(model), "1,3");
    EXPECT_EQ(namesInFile(), "1,3");
    ASSERT_EQ(deleted.size(), 1);
    EXPECT_EQ(deleted.value(0).value(0).toString(), "2");
    // Neither moving onto the button nor deleting the row counts as leaving the panel, so no reset
    // has been sent so far.
    EXPECT_EQ(reset.size(), 0);
    // Leaving the panel ends the hover once and hides the button.
    QTest::mouseMove(panel.window(), QPoint(-40, -40));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&panel, &leave);
    EXPECT_FALSE(button->isVisible());
    EXPECT_GE(reset.size(), 1);
}

TEST_F(FavoritesPanelTest, DigitsApplyTheirFavourite)
{
    fill(3);
    QSignalSpy clicked(&panel, &QAbstractItemView::clicked);
    struct Digit {
        int n;
        int row;  // -1: an invalid index; -2: no signal
    };
    // With three favourites, 4 and 0 still emit clicked but with an invalid index, while 10 and -1
    // are no digits and emit nothing.
    const Digit cases[] = {{1, 0}, {3, 2}, {4, -1}, {0, -1}, {10, -2}, {-1, -2}};
    for (const Digit& c : cases) {
        SCOPED_TRACE(c.n);
        clicked.clear();
        panel.applyNumberFavorite(c.n);
        if (c.row == -2) {
            EXPECT_EQ(clicked.size(), 0);
            continue;
        }
        ASSERT_EQ(clicked.size(), 1);
        const QModelIndex index = clicked.value(0).value(0).value<QModelIndex>();
        // An invalid index is turned into -1 here, to match the table.
        EXPECT_EQ(index.isValid() ? index.row() : -1, c.row);
    }
    // A press and a release on two rows apply nothing; on one row, that row.
    clicked.clear();
    QTest::mousePress(panel.viewport(), Qt::LeftButton, {}, rowCentre(0));
    QTest::mouseRelease(panel.viewport(), Qt::LeftButton, {}, rowCentre(1));
    EXPECT_EQ(clicked.size(), 0);
    QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, rowCentre(1));
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.value(0).value(0).value<QModelIndex>().row(), 1);
}

TEST_F(FavoritesPanelTest, ADropFromALibraryAddsOnlyWhatIsNoFavouriteYet)
{
    fill(2);
    ThumbnailModel library(paths);
    library.setEngine(looks.engine);
    library.makeItem(RecipePackage::loadFromString("fresh\nwarm:Warm\n\tamount\t5\n", looks.engine), false, {}, -1);
    library.makeItem(RecipePackage::loadFromString("starred\nwarm:Warm\n\tamount\t6\n", looks.engine), false, {}, -1);
    // The second library row is marked as a favourite already; this mark is what makes its drop do
    // nothing.
    library.setData(library.index(1, 0), true, FavoriteRole);
    QSignalSpy added(&panel, &FavoritesPanel::favoriteAdded);
    struct LibraryDrop {
        int libraryRow;
        QPoint at;
        const char* order;
    };
    // The cases build on each other, as the model is not cleared. Dropping on row 1 inserts there;
    // the starred row changes nothing; a drop below the last row appends. Library row 0 is never
    // marked in this test, so fresh can be added a second time.
    const LibraryDrop cases[] = {
        {0, rowCentre(1), "1,fresh,2"},
        {1, rowCentre(0), "1,fresh,2"},
        {0, rowCentre(5), "1,fresh,2,fresh"},
    };
    for (const LibraryDrop& c : cases) {
        SCOPED_TRACE(c.order);
        added.clear();
        // mimeData hands over a new object, which is freed at the end of the round, after the drop
        // has been handled.
        std::unique_ptr<QMimeData> data(library.mimeData({library.index(c.libraryRow, 0)}));
        dropOn(panel.viewport(), c.at, data.get(), Qt::CopyAction);
        EXPECT_EQ(names(model), c.order);
        EXPECT_EQ(namesInFile(), c.order);
        // The signal belongs to a real addition, so the starred row, library row 1, must not send
        // it.
        EXPECT_EQ(added.size(), c.libraryRow == 0 ? 1 : 0);
        if (!added.isEmpty()) {
            EXPECT_EQ(added.value(0).value(0).toString(), "fresh");
        }
    }
    // Data that holds no row adds nobody.
    added.clear();
    QMimeData text;
    text.setText("2");
    dropOn(panel.viewport(), rowCentre(0), &text, Qt::CopyAction);
    EXPECT_EQ(added.size(), 0);
    EXPECT_EQ(names(model), "1,fresh,2,fresh");
}

TEST_F(FavoritesPanelTest, TheStyleDrawsNumberedRowsForThisPanelOnly)
{
    // Eleven rows of 16 pixels take 176, so all fit in the 200 pixel panel, and the last one is a
    // row without a number.
    fill(11);
    const QImage image = panel.viewport()->grab().toImage();
    // Looks for dark pixels in the strip left of the icon. It starts two pixels down, below the
    // separator line, and its limit of 200 also leaves out the line's own grey of 204.
    const auto rowHasNumber = [&](int row) {
        for (int y = 16 * row + 2; y < 16 * row + 16; ++y)
            for (int x = 4; x < 15; ++x)
                if (qGray(image.pixel(x, y)) < 200)
                    return true;
        return false;
    };
    for (int row = 0; row < 11; ++row) {
        SCOPED_TRACE(row);
        // Rows count from 0 and names from 1, so odd rows hold the even names, which fill() made
        // whole recipes.
        const QRgb icon = test::solidColour(row % 2 == 1 ? OrvaneStyle::RecipeIcon : OrvaneStyle::StyletIcon);
        EXPECT_EQ(image.pixel(20, 16 * row + 8), icon);
        EXPECT_EQ(rowHasNumber(row), row <= 9);
        if (row > 0) {
            // Each row but the first begins with a grey line one pixel high, followed by white.
            EXPECT_EQ(image.pixel(100, 16 * row), qRgb(204, 204, 204));
            EXPECT_EQ(image.pixel(100, 16 * row + 1), qRgb(255, 255, 255));
        }
    }
    EXPECT_NE(image.pixel(100, 0), qRgb(204, 204, 204));

    // A plain list view with the same style and the same model: the style has to tell the panel
    // apart by the view, as the data is equal.
    QListView plain;
    plain.setStyle(style_);
    plain.setModel(&model);
    plain.resize(200, 200);
    const QImage other = plain.viewport()->grab().toImage();
    for (int y = 0; y < other.height(); ++y)
        for (int x = 0; x < other.width(); ++x)
            ASSERT_NE(other.pixel(x, y), test::solidColour(OrvaneStyle::StyletIcon)) << x << "," << y;
}

} // namespace
} // namespace hm
