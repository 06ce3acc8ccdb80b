// The thumbnail canvas as a hand drives it: its grid (every cell found again where it
// is drawn, whatever the width, the open categories and the search), the search text,
// the wheel, the hover panel's badges and the rename field.

#include "orvane/gui/qt/ThumbnailCanvas.h"

#include "ThumbnailLibraryFixture.h"
#include "tincture/stylet/StyletFixtures.h"

#include "orvane/gui/qt/GlueReceiver.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/ThumbnailCanvasModel.h"
#include "orvane/gui/qt/ThumbnailStructure.h"
#include "tincture/Image.h"

#include <QAbstractProxyModel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <vector>

namespace hm {
namespace {

using test::stylet;

class ThumbnailCanvasTest : public ::testing::Test {
protected:
    ThumbnailCanvasTest()
    {
        test::useBadgeAssets(assets.dir);
        std::vector<std::string> looks;
        for (const char* id : {"basics", "warm-glow", "soft-blur", "film-grain", "faded-film", "crisp", "deep-blue",
                               "grey-day", "cross-process", "low-key", "high-key"})
            looks.push_back(stylet(id, id, "", test::copyChain()));
        fixture.write("looks.stylet", test::styletFile(looks));
        fixture.load();
        library = test::makeStyletLibrary(fixture.engine, PathHelper(),
                                          {{"Tone", {"warm-glow", "crisp", "low-key", "high-key", "grey-day"}},
                                           {"Film/Look", {"film-grain", "faded-film", "cross-process"}},
                                           {"Colour", {"deep-blue", "soft-blur"}}});
        canvas = std::make_unique<ThumbnailCanvas>(fixture.engine, &fixture.engine->pixelPool(), nullptr, nullptr);
        canvas->setThumbnailStructure(library.get());
        canvas->setImageSize(300, 200);
        canvas->setThumbnailSize(10);
        canvas->resize(500, 400);
        canvas->show();
    }
    ~ThumbnailCanvasTest() override
    {
        canvas->close();
        canvas.reset();
        receiver.detach();
    }

    const QAbstractItemModel& view() const { return *canvas->model(); }
    std::vector<QModelIndex> items() const
    {
        std::vector<QModelIndex> all;
        for (int c = 0; c < view().rowCount(); ++c)
            for (int k = 0; k < view().rowCount(view().index(c, 0)); ++k)
                all.push_back(view().index(k, 0, view().index(c, 0)));
        return all;
    }
    // Gives the canvas a picture, so that it sizes its scroll range.
    void givePicture()
    {
        const ImagePtr image = Image::createAtOrigin(fixture.engine->pixelPool(), {30, 20}, ColorModeRGB8());
        canvas->updateThumbnailsToImage(image);
    }

    test::ScratchFolder assets;
    test::StyletEngine fixture;
    GlueReceiver receiver{fixture.engine};
    std::unique_ptr<ThumbnailStructure> library;
    std::unique_ptr<ThumbnailCanvas> canvas;
};

// Each header and each open cell is found again at its own centre; the rectangles are
// those of the view's (proxy) indexes, also when the search hides rows.
TEST_F(ThumbnailCanvasTest, EveryCellIsFoundAtItsCentre)
{
    ThumbnailCanvasModel& categorized = *library->categorizedModel();
    for (const int width : {60, 260, 500, 1200})
        for (const bool filmOpen : {true, false})
            for (const char* filter : {"", "e", "\\r^f"}) {
                SCOPED_TRACE(testing::Message() << width << " film open " << filmOpen << " filter " << filter);
                canvas->resize(width, 400);
                categorized.setData(categorized.index(1, 0), filmOpen, CategoryVisibleRole);
                canvas->setFilterText(QString::fromLatin1(filter));
                int cells = 0;
                for (int c = 0; c < view().rowCount(); ++c) {
                    const QModelIndex header = view().index(c, 0);
                    EXPECT_EQ(canvas->indexAt(canvas->visualRect(header).center()), header);
                    for (int k = 0; k < view().rowCount(header); ++k) {
                        const QModelIndex item = view().index(k, 0, header);
                        const QRect r = canvas->visualRect(item);
                        const bool open = *filter || header.data(CategoryVisibleRole).toBool();
                        EXPECT_EQ(r.isEmpty(), !open);
                        if (r.isEmpty())
                            continue;
                        ++cells;
                        // 75 x 50 and the name, or as wide as one column fits.
                        const int room = canvas->viewport()->width() - 20;
                        EXPECT_EQ(r.size(), room < 75 ? QSize(room, int(std::lround(room / 1.5)) + 20) : QSize(75, 70));
                        EXPECT_EQ(canvas->indexAt(r.center()), item) << item.data().toString().toStdString();
                    }
                }
                EXPECT_GT(cells, 0);
            }
}

TEST_F(ThumbnailCanvasTest, ANarrowViewportLaysOutOneColumn)
{
    canvas->resize(40, 400);
    int top = -1;
    for (const QModelIndex& item : items()) {
        if (item.row() == 0)
            top = -1;
        const QRect r = canvas->visualRect(item);
        EXPECT_GT(r.top(), top);
        top = r.top();
    }
}

// However narrow the library, a thumbnail and its name lie inside it: none starts left of
// it or runs past its right edge.
TEST_F(ThumbnailCanvasTest, EveryThumbnailFitsTheWidthItHas)
{
    for (const int width : {70, 110, 500}) {
        SCOPED_TRACE(width);
        canvas->resize(width, 400);
        const int shown = canvas->viewport()->width();
        for (const QModelIndex& item : items()) {
            const QRect r = canvas->visualRect(item);
            EXPECT_GE(r.left(), 0) << item.data().toString().toStdString();
            EXPECT_LT(r.right(), shown) << item.data().toString().toStdString();
        }
    }
}

TEST_F(ThumbnailCanvasTest, SearchTextIsAFixedStringOrABackslashRRegularExpression)
{
    struct Case {
        const char* text;
        std::vector<const char*> shown;
    };
    const Case cases[] = {
        {"", {"warm-glow", "crisp", "low-key", "high-key", "grey-day", "film-grain", "faded-film", "cross-process",
              "deep-blue", "soft-blur"}},
        {"FILM", {"film-grain", "faded-film"}},
        {"h-k", {"high-key"}},
        {"^f", {}},  // a fixed string: no name holds a caret
        {"\\r", {"warm-glow", "crisp", "low-key", "high-key", "grey-day", "film-grain", "faded-film",
                 "cross-process", "deep-blue", "soft-blur"}},
        {"\\r^F", {"film-grain", "faded-film"}},
        {"\\r-k.y$\\r^crisp", {"low-key", "high-key"}},  // the pattern ends at the second prefix
        {"\\R^f", {}},                                    // the prefix is case-sensitive
        {"\\r[", {}},                                     // a broken pattern shows nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        canvas->setFilterText(QString::fromLatin1(c.text));
        std::vector<std::string> shown;
        for (const QModelIndex& item : items())
            shown.push_back(item.data(NameRole).toString().toStdString());
        std::vector<std::string> expected(c.shown.begin(), c.shown.end());
        EXPECT_EQ(shown, expected);
    }
}

TEST_F(ThumbnailCanvasTest, AWheelNotchScrolls40PixelsAndSmallDeltasAddUp)
{
    canvas->resize(200, 120);
    givePicture();
    ASSERT_GT(canvas->verticalScrollBar()->maximum(), 200);
    struct Case {
        std::vector<int> deltas;
        int moved;
    };
    // Every case but the last leaves no remainder behind; the last keeps its two.
    const Case cases[] = {{{-120}, 40},      {{120}, -40},        {{-1, -1, -1}, 1}, {{-60, -60}, 40},
                          {{-4, -5}, 3},     {{-2, -2, -2}, 2},   {{-1, -1}, 0}};
    for (const Case& c : cases) {
        QScrollBar& bar = *canvas->verticalScrollBar();
        bar.setValue(100);
        for (const int delta : c.deltas) {
            QWheelEvent wheel(QPointF(10, 10), canvas->viewport()->mapToGlobal(QPointF(10, 10)), {}, {0, delta},
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(canvas->viewport(), &wheel);
        }
        EXPECT_EQ(bar.value(), 100 + c.moved) << c.deltas.size() << " deltas from " << c.deltas[0];
    }
}

// Fault caught: a very narrow or very short picture made cells (and the hover panel
// with its two badge pictures) as long as the base size times the picture's shape, a
// 1 x 3000 picture 200 x 600000 pixels, gigabytes for one opened picture.
TEST_F(ThumbnailCanvasTest, ACellIsBoundedByTheCanvasAndTheBaseSizeInBothDirections)
{
    const struct {
        int width, height;  // the picture
        int slider;         // base size slider x 5
        QSize canvas;       // the shown canvas (empty: hidden)
        QSize cell;         // the cell's picture
    } cases[] = {
        {300, 200, 10, {500, 400}, {75, 50}},   // as ever
        {200, 300, 10, {500, 400}, {50, 75}},
        {1, 1, 10, {500, 400}, {50, 50}},
        {1, 3000, 10, {500, 400}, {1, 150}},    // three base sizes at most, one pixel at least
        {3000, 1, 10, {500, 400}, {150, 1}},
        {2, 6000, 24, {}, {1, 360}},
        {6000, 2, 24, {}, {360, 1}},
        {1000, 100, 10, {500, 400}, {150, 15}},
        {1, 3000, 10, {60, 100}, {}},           // and one cell with its margins fits the canvas
        {1000, 100, 10, {60, 100}, {}},
        {300, 200, 10, {60, 100}, {}},
    };
    const QModelIndex first = view().index(0, 0, view().index(0, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " slider " << c.slider << " canvas "
                                        << c.canvas.width() << "x" << c.canvas.height());
        canvas->setVisible(!c.canvas.isEmpty());
        if (!c.canvas.isEmpty())
            canvas->resize(c.canvas);
        canvas->setImageSize(c.width, c.height);
        canvas->setThumbnailSize(c.slider);
        const QSize t = canvas->thumbSize();
        if (!c.cell.isEmpty()) {
            EXPECT_EQ(t, c.cell);
        }
        EXPECT_TRUE(t.width() >= 1 && t.height() >= 1 && t.width() <= 15 * c.slider && t.height() <= 15 * c.slider)
            << t.width() << "x" << t.height();
        if (t.width() > 1 && t.height() > 1) {
            EXPECT_NEAR(double(t.width()) / t.height(), double(c.width) / c.height, 0.1 * c.width / c.height);
        }
        if (c.canvas.isEmpty())
            continue;
        EXPECT_LE(t.width(), canvas->viewport()->width() - 20);
        EXPECT_LE(t.height(), canvas->viewport()->height() - 65);
        EXPECT_EQ(canvas->visualRect(first).size(), t + QSize(0, 20));
        // The hover panel over the cell is the cell's size.
        const QRect r = canvas->visualRect(first);
        QTest::mouseMove(canvas->viewport(), canvas->visualRect(view().index(0, 0)).center());
        QTest::mouseMove(canvas->viewport(), r.center());
        QWidget* panel = canvas->viewport()->childAt(r.center());
        ASSERT_NE(panel, nullptr);
        while (panel->parentWidget() != canvas->viewport())
            panel = panel->parentWidget();
        EXPECT_EQ(panel->size(), t + QSize(0, 20));
    }
}

// Hovering shows the add badge over an item and the replace badge over a whole
// recipe; a click hands the hovered item on.
TEST_F(ThumbnailCanvasTest, TheHoverPanelShowsTheItemsBadgeAndAClickAppliesIt)
{
    ThumbnailCanvasModel& categorized = *library->categorizedModel();
    const QModelIndex crisp = categorized.indexNamed("crisp");
    categorized.setData(crisp, true, ReplaceRole);
    QSignalSpy applied(canvas.get(), &ThumbnailCanvas::emitMimeData);
    for (const char* name : {"warm-glow", "crisp"}) {
        SCOPED_TRACE(name);
        const QModelIndex item =
            static_cast<const QAbstractProxyModel&>(view()).mapFromSource(categorized.indexNamed(name));
        const QRect r = canvas->visualRect(item);
        QTest::mouseMove(canvas->viewport(), r.topLeft() + QPoint(5, 5));
        QTest::mouseMove(canvas->viewport(), r.center());
        const QImage shot = canvas->viewport()->grab().toImage();
        EXPECT_EQ(shot.pixel(r.left() + r.width() / 2, r.top() + (r.height() - 20) / 2),
                  std::string(name) == "crisp" ? test::kReplaceBadge : test::kPlusBadge);
        QWidget* panel = canvas->viewport()->childAt(r.center());
        ASSERT_NE(panel, nullptr);
        QTest::mouseClick(panel, Qt::LeftButton, {}, panel->mapFrom(canvas->viewport(), r.center()));
    }
    ASSERT_EQ(applied.size(), 2);
    QStandardItemModel dropped;
    const auto data = applied[1][0].value<QSharedPointer<QMimeData>>();
    ASSERT_TRUE(dropped.dropMimeData(data.get(), Qt::CopyAction, 0, 0, {}));
    EXPECT_EQ(dropped.index(0, 0).data(NameRole).toString(), QStringLiteral("crisp"));
}

// The toggle on a hovered header closes and opens its category, and the state is kept
// in the settings under the category's (encoded) name.
TEST_F(ThumbnailCanvasTest, TheHeaderToggleClosesTheCategoryAndKeepsItsState)
{
    const QModelIndex film = view().index(1, 0);
    ASSERT_EQ(film.data().toString(), QStringLiteral("Film/Look"));
    const QModelIndex grain = view().index(0, 0, film);
    ASSERT_FALSE(canvas->visualRect(grain).isEmpty());
    for (const bool open : {false, true}) {
        const QRect header = canvas->visualRect(film);
        QTest::mouseMove(canvas->viewport(), QPoint(2, 2));
        QTest::mouseMove(canvas->viewport(), header.center());
        HMButton* toggle = nullptr;
        for (auto* b : canvas->viewport()->findChildren<HMButton*>(Qt::FindDirectChildrenOnly))
            if (b->isVisible() && b->geometry().intersects(header))
                toggle = b;
        ASSERT_NE(toggle, nullptr);
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(film.data(CategoryVisibleRole).toBool(), open);
        EXPECT_EQ(canvas->visualRect(grain).isEmpty(), !open);
        QSettings settings(QStringLiteral("Hollowmere!"), QStringLiteral("Orvane"));
        settings.beginGroup(QStringLiteral("MainWindow"));
        EXPECT_EQ(settings.value(ThumbnailStructure::visibilityKey("Film/Look")), QVariant(open));
    }
}

// Without its badge pictures the hover panel cannot be laid out: an installation that
// lacks them is told which picture folder to mend, and the application's event handling
// survives the error.
TEST_F(ThumbnailCanvasTest, AMissingBadgePictureNamesThePictureFolder)
{
    test::ScratchFolder parent;
    struct Case {
        const char* name;
        std::vector<const char*> kept;  // the badges left in the folder; none: no folder
        const char* missing;
    };
    const Case cases[] = {
        {"no folder", {}, "thumbnail-plus.svg"},
        {"no add badge", {"thumbnail-replace.svg"}, "thumbnail-plus.svg"},
        {"no replace badge", {"thumbnail-plus.svg"}, "thumbnail-replace.svg"},
    };
    int size = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = std::filesystem::path(parent.dir) / c.name;
        if (!c.kept.empty()) {
            std::filesystem::create_directories(folder);
            test::writeBadgeAssets(folder.string());
            for (const char* badge : {"thumbnail-plus.svg", "thumbnail-replace.svg"})
                if (std::find(c.kept.begin(), c.kept.end(), std::string_view(badge)) == c.kept.end())
                    std::filesystem::remove(folder / badge);
        }
        PathHelper paths;
        paths.assetsDir = PathHelper::widen(folder.string());
        OrvaneApp::running().setPaths(paths);
        try {
            canvas->setThumbnailSize(++size);
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& e) {
            ADD_FAILURE() << "an internal error: " << e.what();
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("The picture folder \"" + folder.string() + "\" is missing or incomplete"),
                      std::string::npos) << text;
            EXPECT_NE(text.find(c.missing), std::string::npos) << text;
        }
    }
}

// A recipe name typed into the rename field is handed on only when it can name a file.
TEST_F(ThumbnailCanvasTest, TheRenameFieldRefusesNamesThatCannotNameAFile)
{
    ThumbnailCanvasModel& categorized = *library->categorizedModel();
    const QModelIndex source = categorized.indexNamed("low-key");
    categorized.setData(source, true, RenamableRole);
    const QModelIndex item = static_cast<const QAbstractProxyModel&>(view()).mapFromSource(source);
    QSignalSpy renamed(canvas.get(), &ThumbnailCanvas::emitRenameRecipeFile);
    struct Case {
        QString name;
        bool accepted;
    };
    const Case cases[] = {
        {QStringLiteral("Night Walk"), true},
        {QStringLiteral("caf\u00e9 cr\u00e8me"), true},
        {QString(200, QLatin1Char('a')), true},
        {QString(101, QChar(0xE9)), false},  // 202 bytes of UTF-8
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral(".hidden"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("tab\there"), false},
        {QStringLiteral("low-key"), false},  // unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        renamed.clear();
        const QRect r = canvas->visualRect(item);
        // From elsewhere onto the item: the panel comes back after each rename.
        QTest::mouseMove(canvas->viewport(), QPoint(2, 2));
        QTest::mouseMove(canvas->viewport(), r.center());
        const QPoint nameStrip(r.left() + 5, r.bottom() - 5);
        QWidget* area = canvas->viewport()->childAt(nameStrip);
        ASSERT_NE(area, nullptr);
        QTest::mouseClick(area, Qt::LeftButton, {}, area->mapFrom(canvas->viewport(), nameStrip));
        auto* field = canvas->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), QStringLiteral("low-key"));
        field->setText(c.name);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(renamed.size(), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(renamed[0][0].value<QModelIndex>(), item);
            EXPECT_EQ(renamed[0][1].toString(), c.name);
        }
    }
}

} // namespace
} // namespace hm
