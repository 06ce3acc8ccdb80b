// The style's drawing, checked by painted pixels over a solid-colour asset set.
#include "orvane/SolidAssets.h"
#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "orvane/gui/qt/HMParamItem.h"
#include "orvane/gui/qt/HMSearchBox.h"
#include "orvane/gui/qt/HMThumbnailSlider.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/OrvaneStyle.h"
#include "orvane/gui/qt/StyletDraggingLabel.h"
#include "util/PathHelper.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QSlider>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <vector>

namespace hm {
namespace {

using S = OrvaneStyle;
// Paints widgets into images prefilled with kUntouched and compares single pixels with the solid
// colour that stands for each picture, so a pixel's colour tells which picture was drawn there and
// kUntouched tells that nothing was. The fixture writes the solid pictures once, loads them into
// one style and installs it on the application, and the widgets in the tests then pick it up
// without being told. Tests that need other loading conditions build their own OrvaneStyle. The
// last test leaves the solid set aside and measures the real asset files.
constexpr QRgb kUntouched = 0xff123456;

// The folder and the style are shared by the whole suite, so a test must not alter them; one that
// removes pictures works on a folder of its own.
class OrvaneStyleTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new QTemporaryDir;
        test::writeSolidAssets(folder_->path().toStdString());
        style_ = new OrvaneStyle;
        style_->createAssets(std::filesystem::path(folder_->path().toStdString()));
        // Ownership passes to the application here, which is why TearDownTestSuite deletes the
        // folder but not the style; deleting it there too would free it twice.
        QApplication::setStyle(style_);  // the application owns it now
    }
    static void TearDownTestSuite()
    {
        delete folder_;
    }

    // The widget painted over a known colour, without its background.
    static QImage paint(QWidget& w)
    {
        // Polishing comes first because it lets the style adjust the widget before anything is
        // measured or drawn; a widget that was never shown has not been polished yet.
        w.ensurePolished();
        QImage image(w.size(), QImage::Format_RGB32);
        image.fill(kUntouched);
        // The empty flags replace the defaults, which would draw the window background and the
        // child widgets. With a background, no pixel would keep kUntouched.
        w.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        return image;
    }

    static inline QTemporaryDir* folder_ = nullptr;
    static inline OrvaneStyle* style_ = nullptr;
};

// The order matters: the values index the expected[] array in ButtonLooksByStyleAndState, which
// lists normal, hover, down and checked in the same order.
enum State { Normal, Hover, Down, Checked };

// Brings a button into exactly one state without mouse events. WA_UnderMouse is the attribute
// behind QWidget::underMouse(), so setting it imitates a pointer over the button. Every call sets
// all three conditions, so nothing is left over from an earlier state.
void setState(QAbstractButton& b, State s)
{
    // Has to precede setChecked, which does nothing on a button that is not checkable.
    b.setCheckable(true);
    b.setAttribute(Qt::WA_UnderMouse, s == Hover);
    b.setDown(s == Down);
    b.setChecked(s == Checked);
}

// The enumerator count is no picture's index, so it can mark a table entry where nothing should be
// drawn.
constexpr S::Pix None = S::PixCount;

// The bounds of what was painted over the known colour, leaving out the given colours.
QRect inkOf(const QImage& image, std::initializer_list<QRgb> ignored = {})
{
    // Starts null, and uniting a null rectangle with a pixel gives that pixel's rectangle. The
    // result therefore stays null when no ink is found, which callers can test with isNull().
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (c != kUntouched && std::find(ignored.begin(), ignored.end(), c) == ignored.end())
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

// Rows map a style number to the picture for each state. A picture repeated in a row means that
// the state has no look of its own: style 5, for example, changes only when checked.
TEST_F(OrvaneStyleTest, ButtonLooksByStyleAndState)
{
    struct Row {
        int style;
        S::Pix normal, hover, down, checked;
    };
    const Row rows[] = {
        {0, None, None, None, None},
        {1, S::BoxChecked, S::BoxChecked, S::BoxClicked, S::BoxCleared},
        {2, S::TrashCan, S::TrashCanHover, S::TrashCan, S::TrashCan},
        {3, S::RecipeTrashNormal, S::RecipeTrashHover, S::RecipeTrashNormal, S::RecipeTrashNormal},
        {4, S::SaveOff, S::SaveHover, S::SaveOff, S::SaveOff},
        {5, S::StyletArrowCollapsed, S::StyletArrowCollapsed, S::StyletArrowCollapsed, S::StyletArrowExpanded},
        // The clear button shows its hover picture while the pointer is over it.
        {6, S::SearchClear, S::SearchClearHover, S::SearchClear, S::SearchClear},
        {7, S::TextNormal1, S::TextHover1, S::TextDown1, S::TextNormal1},
        {8, S::LibraryNormal, S::LibraryHover, S::LibraryDown, S::LibraryNormal},
        {9, S::BasicsNormal, S::BasicsHover, S::BasicsDown, S::BasicsNormal},
        {10, S::FavesNormal, S::FavesHover, S::FavesDown, S::FavesNormal},
        {11, S::HistogramNormal, S::HistogramHover, S::HistogramDown, S::HistogramNormal},
        {12, S::PrefsNormal, S::PrefsHover, S::PrefsDown, S::PrefsNormal},
        {13, S::HelpNormal, S::HelpHover, S::HelpDown, S::HelpNormal},
        {14, S::HeartOff, S::HeartOn, S::HeartOff, S::HeartOff},
        {15, S::ArrowCollapsed, S::ArrowCollapsed, S::ArrowCollapsed, S::ArrowExpanded},
        {16, S::CheckNormal, S::CheckHover, S::CheckDown, S::CheckNormal},
        {17, S::NewNormal, S::NewHover, S::NewDown, S::NewNormal},
        {18, None, None, None, None},
    };
    for (const Row& row : rows) {
        const S::Pix expected[] = {row.normal, row.hover, row.down, row.checked};
        for (int s = Normal; s <= Checked; ++s) {
            SCOPED_TRACE(testing::Message() << "style " << row.style << " state " << s);
            HMButton b;
            b.styleNumber = row.style;
            b.resize(12, 12);
            setState(b, State(s));
            const QImage image = paint(b);
            // Pixel (1, 1) also works for the text button of style 7: its left cap covers columns
            // 0 to 4, so the cap's picture is expected there.
            EXPECT_EQ(image.pixel(1, 1), expected[s] == None ? kUntouched : test::solidColour(expected[s]));
            if (expected[s] == None) {
                // The opposite corner is probed as well, so a picture drawn away from the top left
                // does not go unnoticed.
                EXPECT_EQ(image.pixel(11, 11), kUntouched);
            }
        }
    }
}

// At width 40 the caps take columns 0 to 4 and 35 to 39, and the middle fills 5 to 34. The probes
// sit on both sides of each join, so a cap one column too wide or narrow fails. Adding 1 and 2 to
// the left piece relies on the three pieces of a state being consecutive in S::Pix.
TEST_F(OrvaneStyleTest, TextButtonHasCapsAndATiledMiddle)
{
    for (const auto& [state, left] : {std::pair{Normal, S::TextNormal1}, std::pair{Hover, S::TextHover1},
                                      std::pair{Down, S::TextDown1}}) {
        HMButton b;
        b.styleNumber = HMButton::TextButton;
        b.resize(40, 22);
        setState(b, state);
        const QImage image = paint(b);
        EXPECT_EQ(image.pixel(4, 0), test::solidColour(left));
        EXPECT_EQ(image.pixel(5, 0), test::solidColour(S::Pix(left + 1)));
        EXPECT_EQ(image.pixel(34, 21), test::solidColour(S::Pix(left + 1)));
        EXPECT_EQ(image.pixel(35, 0), test::solidColour(S::Pix(left + 2)));
    }
}

TEST_F(OrvaneStyleTest, HeaderProgressGrowsFromTheRightCap)
{
    // Width 100: caps of 3 columns leave a middle of 94.
    struct Row {
        float progress;
        int progressColumns;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Half of 94 gives 47 columns, and 0.005 gives 0.47, which counts as none. Out-of-range values
    // are held to the ends, so 7 fills the middle like 1 and -1 leaves it empty. NaN needs its own
    // row because every ordered comparison with it is false, so a simple range check can let it
    // through.
    for (const Row& row : {Row{0, 0}, Row{0.005f, 0}, Row{0.5f, 47}, Row{1, 94}, Row{nan, 0}, Row{7, 94}, Row{-1, 0}}) {
        SCOPED_TRACE(row.progress);
        HMModuleHeaderFooter strip;
        strip.kind = HMModuleHeaderFooter::Header;
        strip.setProgress(row.progress);
        strip.resize(100, 18);
        const QImage image = paint(strip);
        // Progress ends at column 96, just before the right cap, and grows leftwards: 47 columns
        // start at 97 - 47 = 50.
        const int firstProgress = 97 - row.progressColumns;
        for (int x = 0; x < 100; ++x) {
            // The right cap changes its picture as soon as one progress column is drawn, so at
            // 0.005 it is still the plain one. The left cap is the same at any progress.
            S::Pix p = x < 3 ? S::PanelTop1
                     : x < firstProgress ? S::PanelTop2
                     : x < 97 ? S::PanelTopProgress2
                     : row.progressColumns ? S::PanelTopProgress3 : S::PanelTop3;
            ASSERT_EQ(image.pixel(x, 9), test::solidColour(p)) << "column " << x;
        }
    }
}

TEST_F(OrvaneStyleTest, FooterKindsAndPlainStrip)
{
    HMModuleHeaderFooter footer;
    footer.kind = HMModuleHeaderFooter::Footer;
    footer.resize(50, 18);
    QImage image = paint(footer);
    EXPECT_EQ(image.pixel(0, 5), test::solidColour(S::PanelBottom1));
    EXPECT_EQ(image.pixel(25, 5), test::solidColour(S::PanelBottom2));
    EXPECT_EQ(image.pixel(49, 5), test::solidColour(S::PanelBottom3));

    footer.kind = HMModuleHeaderFooter::CornerFooter;
    footer.resize(50, 30);
    image = paint(footer);
    EXPECT_EQ(image.pixel(0, 29), test::solidColour(S::FavoritesBottomLeft));
    EXPECT_EQ(image.pixel(49, 29), test::solidColour(S::FavoritesBottomRight));
    // The corner kind draws only its two bottom corners; the space between them and the upper left
    // edge stay clear.
    EXPECT_EQ(image.pixel(25, 29), kUntouched);
    EXPECT_EQ(image.pixel(0, 5), kUntouched);

    // A kind of 0 paints nothing, even on a widget that was painted as a footer before.
    footer.kind = 0;
    image = paint(footer);
    EXPECT_EQ(image.pixel(25, 5), kUntouched);
}

TEST_F(OrvaneStyleTest, ModuleButtonBackgroundByState)
{
    struct Row {
        State state;
        bool top;
        S::Pix centre, sides;
    };
    const Row rows[] = {
        {Normal, true, S::TopButtonUp, S::TopButtonUp},
        {Hover, true, S::TopButtonHoverCenter, S::TopButtonHoverSides},
        {Down, true, S::TopButtonClickCenter, S::TopButtonClickSides},
        {Checked, true, S::TopButtonDownCenter, S::TopButtonDownSides},
        {Normal, false, S::BottomButtonUp, S::BottomButtonUp},
        {Hover, false, S::BottomButtonHoverCenter, S::BottomButtonHoverSides},
        {Down, false, S::BottomButtonClickCenter, S::BottomButtonClickSides},
        {Checked, false, S::BottomButtonDownCenter, S::BottomButtonDownSides},
    };
    const QRgb grey = qRgb(128, 128, 128);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.state << " top " << row.top);
        // The braces matter: HMModuleButton b(QString()) would declare a function instead of a
        // button. The empty text keeps letters off the probed pixels.
        HMModuleButton b(QString{});
        b.topStrip = row.top;
        b.resize(30, 18);
        setState(b, row.state);
        const QImage image = paint(b);
        EXPECT_EQ(image.pixel(0, 9), grey);  // the left line, always
        EXPECT_EQ(image.pixel(1, 2), test::solidColour(row.sides));
        EXPECT_EQ(image.pixel(15, 2), test::solidColour(row.centre));
        EXPECT_EQ(image.pixel(29, 2), test::solidColour(row.sides));
        // The right line takes over column 29, which showed the side picture until now, so the
        // side picture is looked for at column 28 instead.
        b.setRightBorder(true);
        const QImage bordered = paint(b);
        EXPECT_EQ(bordered.pixel(29, 9), grey);
        EXPECT_EQ(bordered.pixel(28, 2), test::solidColour(row.sides));
    }
}

TEST_F(OrvaneStyleTest, EmptySliderRangePutsTheHandleAtTheLeft)
{
    struct Row {
        int minimum, maximum, value, left;
    };
    // Thumbnail slider 109 wide with a 9-wide handle: 100 columns of travel.
    for (const Row& row : {Row{0, 100, 50, 50}, Row{0, 100, 100, 100}, Row{5, 5, 5, 0}, Row{10, 20, 15, 50}}) {
        SCOPED_TRACE(testing::Message() << row.minimum << ".." << row.maximum << " = " << row.value);
        HMThumbnailSlider thumb;
        thumb.setRange(row.minimum, row.maximum);
        thumb.setValue(row.value);
        thumb.resize(109, 13);
        const QImage image = paint(thumb);
        const QRgb handle = test::solidColour(S::ThumbSliderHandle);
        EXPECT_EQ(image.pixel(row.left, 6), handle);
        EXPECT_EQ(image.pixel(row.left + 8, 6), handle);
        // The column before the handle must show the scale, which pins the handle's left edge; at
        // column 0 there is no such column to read.
        if (row.left > 0) {
            EXPECT_EQ(image.pixel(row.left - 1, 7), test::solidColour(S::ThumbSliderScale));
        }

        // The value slider of the knob rows: the handle scaled into 9 x 7 at row 1.
        QSlider value(Qt::Horizontal);
        value.setRange(row.minimum, row.maximum);
        value.setValue(row.value);
        value.resize(109, 8);
        const QImage drawn = paint(value);
        EXPECT_EQ(drawn.pixel(row.left, 1), test::solidColour(S::SliderHandle));
        EXPECT_EQ(drawn.pixel(row.left + 8, 7), test::solidColour(S::SliderHandle));
        // The line in row 0 shows even where the handle stands at column 50, because the handle
        // covers rows 1 to 7.
        EXPECT_EQ(drawn.pixel(50, 0), qRgb(161, 161, 161));
    }
}

TEST_F(OrvaneStyleTest, MissingPictureDrawsNothingAndLoadingTwiceLoadsNothing)
{
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    test::writeSolidAssets(folder);
    std::filesystem::remove(folder / "trashcan.png");
    std::filesystem::remove(folder / "drop_shadow_corner.png");

    OrvaneStyle style;
    style.createAssets(folder);
    EXPECT_TRUE(style.pixmap(S::TrashCan).isNull());
    EXPECT_TRUE(style.pixmap(S::ShadowCorner90).isNull());  // rotated from a missing picture
    EXPECT_FALSE(style.pixmap(S::TrashCanHover).isNull());
    // The cache key identifies a pixmap's contents, so an unchanged key after the second
    // createAssets proves that the picture was kept. Its file is removed in between, so a second
    // load could not bring it back.
    const qint64 key = style.pixmap(S::TrashCanHover).cacheKey();

    std::filesystem::remove(folder / "trashcan-hover.png");
    style.createAssets(folder);
    EXPECT_EQ(style.pixmap(S::TrashCanHover).cacheKey(), key);

    HMButton b;
    b.styleNumber = HMButton::Trash;
    b.resize(12, 12);
    // QWidget::setStyle does not take ownership. The style is declared before the button, so it is
    // destroyed after it.
    b.setStyle(&style);
    const QImage image = paint(b);
    for (const QPoint p : {QPoint(0, 0), QPoint(6, 6), QPoint(11, 11)})
        EXPECT_EQ(image.pixel(p), kUntouched);
}

TEST_F(OrvaneStyleTest, LoadsFromTheApplicationsAssetFolder)
{
    auto* app = qobject_cast<OrvaneApp*>(QCoreApplication::instance());
    // Which branch runs depends on the application object the test program created. Without an
    // OrvaneApp there is nowhere to take the asset folder from, and createAssets() must throw.
    if (!app) {
        OrvaneStyle style;
        EXPECT_THROW(style.createAssets(), std::logic_error);
        return;
    }
    PathHelper paths;
    paths.assetsDir = PathHelper::widen(folder_->path().toStdString());
    app->setPaths(paths);
    OrvaneStyle style;
    style.createAssets();
    EXPECT_EQ(style.pixmap(S::TrashCan).toImage().pixel(0, 0), test::solidColour(S::TrashCan));
}

TEST_F(OrvaneStyleTest, ShapedFramesDrawShadowsAndRotatedPieces)
{
    QFrame frame;
    frame.setFrameShape(QFrame::Box);
    frame.setLineWidth(17);
    frame.resize(200, 150);
    const QImage image = paint(frame);
    // Turning a solid picture does not change its colour, so the rotated corners and edges are
    // compared with the same two colours as the unrotated ones.
    const QRgb corner = test::solidColour(S::ShadowCorner);
    const QRgb edge = test::solidColour(S::ShadowEdge);
    EXPECT_EQ(image.pixel(0, 0), corner);
    EXPECT_EQ(image.pixel(199, 0), corner);
    EXPECT_EQ(image.pixel(100, 0), edge);
    EXPECT_EQ(image.pixel(0, 75), edge);
    // The bottom row reaches 6 pixels below the frame and is clipped there.
    EXPECT_EQ(image.pixel(100, 149), edge);
    EXPECT_EQ(image.pixel(199, 149), corner);
}

TEST_F(OrvaneStyleTest, ItemViewsKeepTheBaseLook)
{
    QListWidget list;
    list.addItems({QStringLiteral("one"), QStringLiteral("two")});
    // A current row makes the list paint a selected item as well as a plain one, so both go
    // through the colour check.
    list.setCurrentRow(0);
    list.resize(120, 60);
    const QImage image = paint(list);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            ASSERT_NE(p, qRgb(255, 0, 0)) << x << "," << y;
            ASSERT_NE(p, qRgb(0, 0, 255)) << x << "," << y;
        }
}

TEST_F(OrvaneStyleTest, SearchBoxElementOnlyForASearchBox)
{
    QWidget other;
    other.resize(50, 20);
    QImage image(50, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    QStyleOption option;
    option.initFrom(&other);
    // The image has no defined contents yet, which does no harm because this call has to throw; it
    // is filled before the calls whose result is read.
    EXPECT_THROW(style_->drawPrimitive(S::PE_SearchBox, &option, &painter, &other), std::logic_error);
    // The other custom elements ignore a widget of the wrong class.
    image.fill(kUntouched);
    for (int n = 2; n <= 6; ++n)
        style_->drawPrimitive(QStyle::PrimitiveElement(QStyle::PE_CustomBase + n), &option, &painter, &other);
    painter.end();
    EXPECT_EQ(image.pixel(10, 10), kUntouched);
}

TEST_F(OrvaneStyleTest, SearchBoxPieces)
{
    HMSearchBox box;
    box.resize(200, 20);
    const QImage image = paint(box);
    // Piece 1 at (3,1), 6 wide; the field runs to 9 + 200 - 6 - 1 - 6 - 53 = 143.
    EXPECT_EQ(image.pixel(3, 1), test::solidColour(S::Search1));
    // Columns 142, 143 and 144 are neighbours showing three different pieces, so a field one
    // column too long or too short fails.
    EXPECT_EQ(image.pixel(9, 1), test::solidColour(S::Search2));
    EXPECT_EQ(image.pixel(142, 1), test::solidColour(S::Search2));
    EXPECT_EQ(image.pixel(143, 1), test::solidColour(S::Search3));
    EXPECT_EQ(image.pixel(144, 1), test::solidColour(S::Search4));
    EXPECT_EQ(image.pixel(194, 1), test::solidColour(S::Search5));
}

TEST_F(OrvaneStyleTest, LongSearchTextShowsItsEndAndTheCaretCountsFromIt)
{
    HMSearchBox box;
    box.resize(200, 20);
    box.show();
    box.activateWindow();
    box.setFocus();
    // A widget has keyboard focus only while its window is active, so the test waits for that
    // before it looks for a caret.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    const QString full = QStringLiteral("the quick brown fox jumps over the lazy dog twice");
    box.setText(full);
    const QFontMetrics metrics(box.font());
    // The field is 200 - 6 - 1 - 6 - 53 = 134 wide; the text gets 20 less.
    const QString shown = metrics.elidedText(full, Qt::ElideLeft, 134 - 20);
    // These two checks make sure that the text really was shortened and that its last five letters
    // are visible; otherwise the caret positions below would prove little.
    ASSERT_TRUE(shown.endsWith(QStringLiteral("twice")));
    ASSERT_LT(shown.size(), full.size());

    // Gathers the pure black columns of row 10. Comparing the whole list with one expected column
    // also rejects a second caret or other black ink in that row.
    const auto caretColumns = [&] {
        const QImage image = paint(box);
        std::vector<int> xs;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, 10) == qRgb(0, 0, 0))
                xs.push_back(x);
        return xs;
    };
    box.setCursorPosition(full.size());
    EXPECT_EQ(caretColumns(), std::vector<int>{10 + metrics.horizontalAdvance(shown)});
    box.setCursorPosition(full.size() - 5);
    // Eliding on the left keeps the end of the text whole, so the distance from the end is the
    // same in the full and the shown text. Five letters before the end, the caret follows
    // everything shown except "twice".
    EXPECT_EQ(caretColumns(), std::vector<int>{10 + metrics.horizontalAdvance(shown.left(shown.size() - 5))});
    // A cursor inside the hidden start puts the caret at the field's start.
    box.setCursorPosition(0);
    EXPECT_EQ(caretColumns(), std::vector<int>{10});
}

TEST_F(OrvaneStyleTest, PaletteIsLight)
{
    // Read from the application and not from the style, so it shows what widgets get once the
    // style is installed.
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(palette.color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(palette.color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(style_->pixelMetric(QStyle::PM_SizeGripSize, nullptr, nullptr), 2);
}

// Faults caught: a knob's value raised past its row's top (the digits' tops cut off,
// "0%" read as "U%"), and drawn so low that the row above's handle at 100 % met it.
TEST_F(OrvaneStyleTest, KnobRowsKeepTheirValuesWholeAndClearOfTheHandles)
{
    constexpr int W = 300, kRow = 24;
    QWidget list;
    list.resize(W, 2 * kRow);
    HMParamItem* rows[2] = {new HMParamItem(&list), new HMParamItem(&list)};
    for (int r = 0; r < 2; ++r) {
        rows[r]->setGeometry(0, r * kRow, W, kRow);
        // At 100 the upper handle stands at the right end, the spot closest to the value of the
        // row below. The lower slider is at 0, which keeps its own handle away from its value.
        rows[r]->slider->setValue(r == 0 ? 100 : 0);
        rows[r]->valueLabel->setText(r == 0 ? QStringLiteral("100%") : QStringLiteral("0%"));
    }
    list.ensurePolished();
    QImage image(list.size(), QImage::Format_RGB32);
    image.fill(kUntouched);
    // The sliders and labels are child widgets, so DrawChildren is needed here, unlike in paint().
    // The window background is still left out, and bare pixels keep kUntouched.
    list.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRgb handle = test::solidColour(S::SliderHandle);
    int handleBottom = -1;
    for (int y = 0; y < kRow; ++y)
        if (image.pixel(W - 2, y) == handle)
            handleBottom = y;
    ASSERT_GE(handleBottom, 0) << "no handle at the right end";
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        const QRect value = rows[r]->valueLabel->geometry().translated(0, r * kRow);
        // The copy has its own origin, so the ink is moved back into the list's coordinates: in
        // the second row, ink at y = 5 of the copy lies at y = 29. The handle and line colours are
        // left out because the slider shares these columns with the value.
        const QRect ink = inkOf(image.copy(QRect(value.left(), r * kRow, value.width(), kRow)), {handle, qRgb(161, 161, 161)})
                              .translated(value.left(), r * kRow);
        ASSERT_FALSE(ink.isNull());
        // Ink in the row's very first line counts as cut, since digits that lost their tops would
        // begin exactly there.
        EXPECT_GT(ink.top(), r * kRow) << "cut at the row's top";
        EXPECT_LT(ink.bottom(), r * kRow + 12) << "down on the slider";
        if (r == 1) {
            // A difference of 4 leaves three clear lines: with the handle ending at y = 20, the
            // digits may begin at 24.
            EXPECT_GE(ink.top() - handleBottom, 4) << "against the handle above";
        }
    }
}

// Fault caught: Finish and Cancel taller than their drawn pieces, so the middle piece
// tiled a second time below the first (a white bar under each button).
TEST_F(OrvaneStyleTest, TheDrawnTextButtonPiecesAreAsHighAsTheButtons)
{
    constexpr int kButtonHeight = 28;  // the window's Finish and Cancel
    for (S::Pix p : {S::TextNormal1, S::TextNormal2, S::TextNormal3, S::TextHover1, S::TextHover2, S::TextHover3,
                     S::TextDown1, S::TextDown2, S::TextDown3}) {
        // Takes the pictures that are really drawn on the buttons, because the solid set says
        // nothing about their true heights.
        const QString file = QStringLiteral(HM_ASSETS_DIR "/") + QString::fromLatin1(S::assetFileName(p));
        SCOPED_TRACE(file.toStdString());
        // A file that cannot be loaded gives a null image of height 0, so a missing picture fails
        // here too.
        EXPECT_EQ(QImage(file).height(), kButtonHeight);
    }
}

} // namespace
} // namespace hm
