/*
 * Paints the widgets of a Qt plug-in on top of the Fusion style, mostly by placing and tiling
 * small pictures. A compile-time table names a file, or a rotation of an earlier picture, for each
 * picture index, and createAssets() must run before painting because until then the lookups return
 * empty pictures that draw nothing. Qt enters through drawPrimitive, drawControl and
 * drawComplexControl, which choose a private painter by element, widget class or frame line width,
 * or hand the work to the base style. The painters share the loaded pictures and a small font, and
 * read live state straight from the widget.
 */
#include "orvane/gui/qt/OrvaneStyle.h"

#include "orvane/gui/qt/FavoritesPanel.h"
#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/HMLabel.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "orvane/gui/qt/HMSearchBox.h"
#include "orvane/gui/qt/HMThumbnailSlider.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "util/Assert.h"
#include "util/PathHelper.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSplitter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace hm {

namespace {

// Where one picture comes from. An entry with a file repeats its own index in `from`, which gives
// sourcesInOrder() something to check; an entry without one names the picture to turn and the
// angle in degrees.
struct PixSource {
    const char* file;  // null: rotated from `from`
    OrvaneStyle::Pix from;
    int angle;
};

using S = OrvaneStyle;

// One entry per picture, in the order of OrvaneStyle::Pix.
constexpr PixSource kSources[S::PixCount] = {
    {"drop_shadow_corner.png", S::ShadowCorner, 0},
    {nullptr, S::ShadowCorner, 90},
    {nullptr, S::ShadowCorner, -90},
    {nullptr, S::ShadowCorner, 180},
    {"drop_shadow_edge.png", S::ShadowEdge, 0},
    {nullptr, S::ShadowEdge, 180},
    {nullptr, S::ShadowEdge, 90},
    {nullptr, S::ShadowEdge, -90},
    {"panel-top-1.png", S::PanelTop1, 0},
    {"panel-top-progressbar-1.png", S::PanelTopProgress1, 0},
    {"panel-top-2.png", S::PanelTop2, 0},
    {"panel-top-progressbar-2.png", S::PanelTopProgress2, 0},
    {"panel-top-3.png", S::PanelTop3, 0},
    {"panel-top-progressbar-3.png", S::PanelTopProgress3, 0},
    {"panel-bottom-1.png", S::PanelBottom1, 0},
    {"panel-bottom-2.png", S::PanelBottom2, 0},
    {"panel-bottom-3.png", S::PanelBottom3, 0},
    {"favorites-panel-bottom-right.png", S::FavoritesBottomRight, 0},
    {"favorites-panel-bottom-left.png", S::FavoritesBottomLeft, 0},
    {"panel-top-button-up-all.png", S::TopButtonUp, 0},
    {"panel-top-button-click-center.png", S::TopButtonClickCenter, 0},
    {"panel-top-button-click-sides.png", S::TopButtonClickSides, 0},
    {"panel-top-button-hover-center.png", S::TopButtonHoverCenter, 0},
    {"panel-top-button-hover-sides.png", S::TopButtonHoverSides, 0},
    {"panel-top-button-down-center.png", S::TopButtonDownCenter, 0},
    {"panel-top-button-down-sides.png", S::TopButtonDownSides, 0},
    {"panel-bottom-button-up-all.png", S::BottomButtonUp, 0},
    {"panel-bottom-button-click-center.png", S::BottomButtonClickCenter, 0},
    {"panel-bottom-button-click-sides.png", S::BottomButtonClickSides, 0},
    {"panel-bottom-button-hover-center.png", S::BottomButtonHoverCenter, 0},
    {"panel-bottom-button-hover-sides.png", S::BottomButtonHoverSides, 0},
    {"panel-bottom-button-down-center.png", S::BottomButtonDownCenter, 0},
    {"panel-bottom-button-down-sides.png", S::BottomButtonDownSides, 0},
    {"panel-top-corner-button-both-left.png", S::CornerBothLeft, 0},
    {"panel-top-corner-button-clicked-center.png", S::CornerClickedCenter, 0},
    {"panel-top-corner-button-clicked-right.png", S::CornerClickedRight, 0},
    {"panel-top-corner-button-plain-center.png", S::CornerPlainCenter, 0},
    {"panel-top-corner-button-plain-right.png", S::CornerPlainRight, 0},
    {"show-and-collapse-arrow-up.png", S::CollapseArrowUp, 0},
    {"show-and-collapse-arrow.png", S::CollapseArrow, 0},
    {"show-and-collapse-arrow.png", S::CollapseArrow2, 0},
    {"trashcan.png", S::TrashCan, 0},
    {"trashcan-hover.png", S::TrashCanHover, 0},
    {"checkbox-checked.png", S::BoxChecked, 0},
    {"checkbox-cleared.png", S::BoxCleared, 0},
    {"checkbox-clicked.png", S::BoxClicked, 0},
    {"slider-handle.png", S::SliderHandle, 0},
    {"library-show-collapse-arrow.png", S::LibraryCollapseArrow, 0},
    {"arrow-collapsed.png", S::ArrowCollapsed, 0},
    {"arrow-expanded.png", S::ArrowExpanded, 0},
    {"stylet-hide-arrow-collapsed.png", S::StyletArrowCollapsed, 0},
    {"stylet-hide-arrow-expanded.png", S::StyletArrowExpanded, 0},
    {"thumbnail-size-slider-handle.png", S::ThumbSliderHandle, 0},
    {"thumbnail-size-slider-scale.png", S::ThumbSliderScale, 0},
    {"thumbnail-size-slider-big-icon.png", S::ThumbSliderBigIcon, 0},
    {"thumbnail-size-slider-small-icon.png", S::ThumbSliderSmallIcon, 0},
    {"search-box-1.png", S::Search1, 0},
    {"search-box-2.png", S::Search2, 0},
    {"search-box-3.png", S::Search3, 0},
    {"search-box-4.png", S::Search4, 0},
    {"search-box-5.png", S::Search5, 0},
    {"search-clear.png", S::SearchClear, 0},
    {"search-clear-hover.png", S::SearchClearHover, 0},
    {"finish-cancel-down-1.png", S::TextDown1, 0},
    {"finish-cancel-down-2.png", S::TextDown2, 0},
    {"finish-cancel-down-3.png", S::TextDown3, 0},
    {"finish-cancel-hover-1.png", S::TextHover1, 0},
    {"finish-cancel-hover-2.png", S::TextHover2, 0},
    {"finish-cancel-hover-3.png", S::TextHover3, 0},
    {"finish-cancel-normal-1.png", S::TextNormal1, 0},
    {"finish-cancel-normal-2.png", S::TextNormal2, 0},
    {"finish-cancel-normal-3.png", S::TextNormal3, 0},
    {"library-down.png", S::LibraryDown, 0},
    {"library-hover.png", S::LibraryHover, 0},
    {"library-normal.png", S::LibraryNormal, 0},
    {"basics-down.png", S::BasicsDown, 0},
    {"basics-hover.png", S::BasicsHover, 0},
    {"basics-normal.png", S::BasicsNormal, 0},
    {"faves-down.png", S::FavesDown, 0},
    {"faves-hover.png", S::FavesHover, 0},
    {"faves-normal.png", S::FavesNormal, 0},
    {"histogram-down.png", S::HistogramDown, 0},
    {"histogram-hover.png", S::HistogramHover, 0},
    {"histogram-normal.png", S::HistogramNormal, 0},
    {"prefs-down.png", S::PrefsDown, 0},
    {"prefs-hover.png", S::PrefsHover, 0},
    {"prefs-normal.png", S::PrefsNormal, 0},
    {"help-down.png", S::HelpDown, 0},
    {"help-hover.png", S::HelpHover, 0},
    {"help-normal.png", S::HelpNormal, 0},
    {"save-icon-off.png", S::SaveOff, 0},
    {"save-icon-hover.png", S::SaveHover, 0},
    {"trashcan-recipes-normal.png", S::RecipeTrashNormal, 0},
    {"trashcan-recipes-hover.png", S::RecipeTrashHover, 0},
    {"heart-12x12-bevel-off.png", S::HeartOff, 0},
    {"heart-12x12-bevel-on.png", S::HeartOn, 0},
    {"stylet-16x16.png", S::StyletIcon, 0},
    {"stylet-16x16-bevel.png", S::StyletIconBevel, 0},
    {"recipe-16x16.png", S::RecipeIcon, 0},
    {"recipe-16x16-bevel.png", S::RecipeIconBevel, 0},
    {"update-check-down.png", S::CheckDown, 0},
    {"update-check-hover.png", S::CheckHover, 0},
    {"update-check-normal.png", S::CheckNormal, 0},
    {"update-new-down.png", S::NewDown, 0},
    {"update-new-hover.png", S::NewHover, 0},
    {"update-new-normal.png", S::NewNormal, 0},
};

// Checks the table at compile time. A file entry must name its own index, so a row added or
// dropped in the middle shifts the later ones and breaks the build. A rotated entry must point to
// a lower index: entry 1 turns entry 0, and 0 >= 1 is false, so it passes. createAssets() relies
// on this because it fills the slots in ascending order.
constexpr bool sourcesInOrder()
{
    for (int i = 0; i < S::PixCount; ++i)
        if (kSources[i].file ? kSources[i].from != i : kSources[i].from >= i)
            return false;
    return true;
}
static_assert(sourcesInOrder(), "one picture source per member, in declaration order");

const QColor kEmbossGrey(77, 77, 77);
const QColor kLineGrey(128, 128, 128);

// The pictures of a three-state look: down (pressed), hover, normal.
struct ThreeState {
    S::Pix down, hover, normal;
};

// Pressed wins over hover, since a button being clicked normally has the mouse over it as well.
S::Pix pick(const ThreeState& s, bool down, bool hover)
{
    return down ? s.down : hover ? s.hover : s.normal;
}

// The left edge of a slider handle; an empty range puts it at the left end.
int handleLeft(int value, int minimum, int maximum, int travel)
{
    // The subtraction is done in 64 bits because a range such as INT_MIN to INT_MAX does not fit
    // in an int.
    const long long span = static_cast<long long>(maximum) - minimum;
    // Travel is zero or negative when the widget is no wider than its handle. Returning here also
    // keeps the division below from dividing by zero.
    if (span <= 0 || travel <= 0)
        return 0;
    // A value outside the range is pinned to the nearer end, so the handle stays within its
    // travel.
    const long long offset = std::clamp(static_cast<long long>(value) - minimum, 0LL, span);
    // Multiplying before dividing keeps the precision: value 25 in 0..100 with a travel of 91
    // gives 25 * 91 / 100 = 22, where dividing first would give 0.
    return static_cast<int>(offset * travel / span);
}

} // namespace

// The proxy takes ownership of the Fusion style and forwards to it whatever the overrides here do
// not handle.
OrvaneStyle::OrvaneStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

OrvaneStyle::~OrvaneStyle() = default;

// Returns null both for an index out of range and for a picture made by rotation, so a null result
// does not by itself mean a bad index. Other results are string literals that need no freeing.
const char* OrvaneStyle::assetFileName(Pix p)
{
    return p >= 0 && p < PixCount ? kSources[p].file : nullptr;
}

// Takes the folder from the running application, which must therefore exist and be an OrvaneApp;
// the overload with a path has no such need.
void OrvaneStyle::createAssets()
{
    auto* pluginApp = qobject_cast<OrvaneApp*>(QCoreApplication::instance());
    HM_ASSERT(pluginApp);
    createAssets(PathHelper::toPath(pluginApp->assetsDir()));
}

// Fills the empty slots in index order and leaves filled ones alone, so a second call is cheap and
// references handed out by pixmap() stay valid. Pixmaps need a running GUI application, so this
// cannot be called before one exists.
void OrvaneStyle::createAssets(const std::filesystem::path& assetsFolder)
{
    for (int i = 0; i < PixCount; ++i) {
        // A file that failed to load still leaves a null pixmap in its slot, so it counts as
        // filled and a later call, even with another folder, does not try it again.
        if (pix_[i])
            continue;
        const PixSource& src = kSources[i];
        if (src.file) {
            pix_[i] = std::make_unique<QPixmap>(QString::fromStdString((assetsFolder / src.file).string()));
        } else {
            // Dereferencing is sound because sourcesInOrder() guarantees a lower index, whose slot
            // was filled earlier in this loop or by a previous call.
            const QPixmap& from = *pix_[src.from];
            // Positive angles turn clockwise on screen, as y grows downwards: the top-left shadow
            // corner turned by 90 becomes the top-right one, and by -90 the bottom-left one. A
            // null source gives a null result, so the whole family is skipped in drawing.
            pix_[i] = std::make_unique<QPixmap>(
                from.isNull() ? QPixmap() : from.transformed(QTransform().rotate(src.angle), Qt::SmoothTransformation));
        }
    }
    if (!font_) {
        // Verdana where the machine has it, else the DejaVu face every install carries.
        font_ = std::make_unique<QFont>();
        font_->setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
        font_->setPointSize(8);
    }
}

// Never fails: an index out of range or a slot not yet loaded gives a shared null pixmap. Its
// width and height are 0, so layout sums in the painters still work and the drawing helpers skip
// it.
const QPixmap& OrvaneStyle::pixmap(Pix p) const
{
    static const QPixmap none;
    return p >= 0 && p < PixCount && pix_[p] ? *pix_[p] : none;
}

// Before createAssets() has run this is the application's default font, so text can still be
// drawn.
QFont OrvaneStyle::styleFont() const
{
    return font_ ? *font_ : QFont();
}

// The Base role set here is what drawModuleBackground() and the splitter branch of drawControl()
// fill with, so changing it recolours those areas too. Without a colour group, setBrush applies to
// active, inactive and disabled alike.
void OrvaneStyle::polish(QPalette& palette)
{
    // The base style goes first; run afterwards, it could overwrite the colours set below.
    QProxyStyle::polish(palette);
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::AlternateBase,
                                           QPalette::ToolTipBase, QPalette::ToolTipText, QPalette::Button,
                                           QPalette::BrightText})
        palette.setBrush(role, QBrush(Qt::white));
    palette.setBrush(QPalette::Text, QBrush(Qt::black));
    palette.setBrush(QPalette::ButtonText, QBrush(Qt::black));
}

int OrvaneStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_SizeGripSize)
        return 2;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

// Draws at the picture's own size, with no scaling to the widget.
void OrvaneStyle::drawPix(QPainter* painter, int x, int y, Pix p) const
{
    const QPixmap& pm = pixmap(p);
    if (!pm.isNull())
        painter->drawPixmap(x, y, pm);
}

// Callers pass widths such as W - L - R, which turn negative when a widget is narrower than its
// end pieces. Such rectangles are skipped here, so the callers need no check of their own.
void OrvaneStyle::tilePix(QPainter* painter, const QRect& rect, Pix p) const
{
    const QPixmap& pm = pixmap(p);
    if (!pm.isNull() && rect.width() > 0 && rect.height() > 0)
        painter->drawTiledPixmap(rect, pm);
}

// Gives an engraved look with a white copy one pixel lower and the grey text over it; swapping the
// two would let the white cover the grey. The pen is left at the embossing grey, so restoring it
// is up to the caller.
void OrvaneStyle::drawEmbossed(QPainter* painter, const QRect& rect, int flags, const QString& text)
{
    painter->setPen(Qt::white);
    painter->drawText(rect.translated(0, 1), flags, text);
    painter->setPen(kEmbossGrey);
    painter->drawText(rect, flags, text);
}

// Sends the custom elements to their painters and the rest to the base style. The painters below
// may change the pen freely, because it is put back at the end; fonts and transforms they must
// restore themselves.
void OrvaneStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    const QPen pen = painter->pen();
    // The custom elements lie outside the enumeration's named values.
    switch (static_cast<int>(element)) {
    case PE_ModuleBackground:
        drawModuleBackground(option, painter, widget);
        break;
    case PE_ModuleStrip:
        drawModuleStrip(painter, widget);
        break;
    case PE_ModuleButton:
        drawModuleButton(option, painter, widget);
        break;
    case PE_Button:
        drawButton(option, painter, widget);
        break;
    case PE_ThumbnailSlider:
        drawThumbnailSlider(painter, widget);
        break;
    case PE_Label:
        drawLabel(painter, widget);
        break;
    case PE_SearchBox:
        drawSearchBox(option, painter, widget);
        break;
    // Drawn as nothing on purpose of this look: without this case the default branch would let the
    // base style paint its frame.
    case PE_Frame:
        break;
    case PE_FrameGroupBox:
        painter->setPen(kLineGrey);
        // An outline one pixel wide covers one column and one row more than the rectangle it is
        // given, so the size is cut by one to keep the right and bottom lines inside.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        break;
    // A custom element with no case above is dropped rather than forwarded, as the base style
    // knows nothing of it.
    default:
        // Item-view rows and cells keep the base look, so file dialogs and lists read right.
        if (element <= PE_CustomBase)
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        break;
    }
    painter->setPen(pen);
}

// Fills the whole widget, not just option->rect, and needs a widget to do so; without one nothing
// is painted.
void OrvaneStyle::drawModuleBackground(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (widget)
        painter->fillRect(widget->rect(), option->palette.brush(QPalette::Base));
}

// Draws the strip by its kind and then its two texts on top. The pictures go down first because
// they would otherwise cover the lettering.
void OrvaneStyle::drawModuleStrip(QPainter* painter, const QWidget* widget) const
{
    const auto* strip = qobject_cast<const HMModuleHeaderFooter*>(widget);
    if (!strip)
        return;
    const int W = strip->width();
    const int H = strip->height();
    switch (strip->kind) {
    case HMModuleHeaderFooter::Header: {
        const int L = pixmap(PanelTop1).width();
        const int R = pixmap(PanelTop3).width();
        // The stretch between the end pieces, held at 0 when the strip is too narrow for both.
        const int A = std::max(0, W - L - R);
        // A NaN or out-of-range fraction must not size the tiles.
        const float progress = std::clamp(std::isnan(strip->progress()) ? 0.0f : strip->progress(), 0.0f, 1.0f);
        // Progress grows leftwards from the right end. With W = 200 and end pieces of 10, A is
        // 180; a fraction of 0.25 gives P = 45 and rest = 135, so plain tiles cover x 10 to 144
        // and progress tiles 145 to 189.
        const int P = static_cast<int>(progress * A);
        const int rest = A - P;
        drawPix(painter, 0, 0, PanelTop1);
        tilePix(painter, QRect(L, 0, rest, H), PanelTop2);
        tilePix(painter, QRect(L + rest, 0, P, H), PanelTopProgress2);
        // The right end piece follows P, not the fraction: 0.005 of 180 truncates to 0, and the
        // strip then looks entirely idle.
        drawPix(painter, W - R, 0, P == 0 ? PanelTop3 : PanelTopProgress3);
        break;
    }
    case HMModuleHeaderFooter::Footer: {
        const int L = pixmap(PanelBottom1).width();
        const int R = pixmap(PanelBottom3).width();
        drawPix(painter, 0, 0, PanelBottom1);
        tilePix(painter, QRect(L, 0, W - L - R, H), PanelBottom2);
        drawPix(painter, W - R, 0, PanelBottom3);
        break;
    }
    // Both corner pictures sit on the bottom edge whatever their height, and the space between
    // them is left unpainted.
    case HMModuleHeaderFooter::CornerFooter:
        drawPix(painter, 0, H - pixmap(FavoritesBottomLeft).height(), FavoritesBottomLeft);
        drawPix(painter, W - pixmap(FavoritesBottomRight).width(), H - pixmap(FavoritesBottomRight).height(),
                FavoritesBottomRight);
        break;
    case HMModuleHeaderFooter::Vertical: {
        const QTransform saved = painter->transform();
        // After this a point (x, y) lands on (W - y, x), so x runs down the widget and y runs in
        // from its right edge. That is why the tiled rectangle below is H wide and W high.
        painter->setTransform(QTransform(saved).translate(W, 0).rotate(90));
        tilePix(painter, QRect(0, 0, H, W), PanelTop2);
        // The transform goes back before the texts are drawn, so on a vertical strip they still
        // run horizontally.
        painter->setTransform(saved);
        break;
    }
    default:
        break;
    }
    const QFont font = painter->font();
    painter->setFont(styleFont());
    for (const auto& [text, align] : {std::pair{strip->centerText(), strip->centerAlignment()},
                                      std::pair{strip->rightText(), strip->rightAlignment()}}) {
        // The corners given are inclusive, which leaves 7 free columns on either side: x runs from
        // 7 to W - 8. Both texts share this rectangle and are kept apart only by their alignments.
        if (!text.isNull())
            drawEmbossed(painter, QRect(QPoint(7, 0), QPoint(W - 8, H - 1)), align, text);
    }
    painter->setFont(font);
}

// Paints in layers: background, text, arrows, border lines. A corner button takes a shorter way
// with pictures alone, and a vertical one is painted as a horizontal one under a rotated
// transform.
void OrvaneStyle::drawModuleButton(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* button = qobject_cast<const HMModuleButton*>(widget);
    if (!button)
        return;
    const int W = button->width();
    const int H = button->height();
    const bool pressed = button->isDown();

    // A corner button has no text, hover look or border lines, so it is finished here, before the
    // transform and pen are touched.
    if (button->corner) {
        const Pix centre = pressed ? CornerClickedCenter : CornerPlainCenter;
        const Pix right = pressed ? CornerClickedRight : CornerPlainRight;
        // The centre is tiled across the full width first and the end pieces are laid over it, so
        // the order matters.
        tilePix(painter, button->rect(), centre);
        drawPix(painter, 0, 0, CornerBothLeft);
        drawPix(painter, W - pixmap(right).width(), 0, right);
        // A checked corner button shows CollapseArrow; for the vertical buttons further down the
        // choice is the other way round.
        const Pix arrow = button->isChecked() ? CollapseArrow : CollapseArrowUp;
        const QPixmap& pm = pixmap(arrow);
        drawPix(painter, (W - pm.width()) / 2, (H - pm.height()) / 2, arrow);
        return;
    }

    const QTransform savedTransform = painter->transform();
    const QPen savedPen = painter->pen();
    const bool vertical = button->orientation == HMModuleButton::Vertical;
    QRect rect = button->rect();
    if (vertical) {
        // From here on the code works in local coordinates with the sides swapped, so the same
        // layout serves both orientations.
        rect = QRect(0, 0, H, W);
        // Maps (x, y) to (W + 1 - y, x): x runs down the widget. The shift is one pixel more than
        // the one used for vertical strips.
        painter->setTransform(QTransform(savedTransform).translate(W + 1, 0).rotate(90));
    }
    const bool top = button->topStrip;
    // With a right border the side picture moves one pixel left, to make room for the line drawn
    // at X. The left one always starts at x = 1, next to the line at 0.
    const int s = button->rightBorder() ? -1 : 0;
    const int X = rect.right();

    const auto background = [&](Pix centre, Pix sides) {
        tilePix(painter, rect, centre);
        drawPix(painter, 1, 0, sides);
        drawPix(painter, X + s, 0, sides);
    };
    // The order sets the priority: pressed, then hover, then checked. A vertical button has no
    // checked background and shows that state by its arrows alone.
    if (pressed)
        background(top ? TopButtonClickCenter : BottomButtonClickCenter, top ? TopButtonClickSides : BottomButtonClickSides);
    else if (option->state & State_MouseOver)
        background(top ? TopButtonHoverCenter : BottomButtonHoverCenter, top ? TopButtonHoverSides : BottomButtonHoverSides);
    else if (button->isChecked() && !vertical)
        background(top ? TopButtonDownCenter : BottomButtonDownCenter, top ? TopButtonDownSides : BottomButtonDownSides);
    else
        tilePix(painter, rect, top ? TopButtonUp : BottomButtonUp);

    const QFont font = painter->font();
    painter->setFont(styleFont());
    drawEmbossed(painter, rect, Qt::AlignCenter, button->text());
    painter->setFont(font);

    if (vertical) {
        const Pix arrow = button->isChecked() ? CollapseArrowUp : CollapseArrow;
        const QPixmap& pm = pixmap(arrow);
        const int y = rect.center().y() - pm.height() / 2;
        // The arrows frame the text at a fixed distance from the middle. For a rect 300 long the
        // middle is 150, so the left arrow starts at 90 and the right one ends where x reaches
        // 210, whatever its width.
        const int middle = rect.left() + rect.width() / 2;
        drawPix(painter, middle - 60, y, arrow);
        drawPix(painter, middle + 60 - pm.width(), y, arrow);
    }
    // The borders come last so that neither the tiles nor the side pictures cover them.
    painter->setPen(kLineGrey);
    if (button->rightBorder())
        painter->drawLine(X, rect.top(), X, rect.bottom());
    painter->drawLine(0, rect.top(), 0, rect.bottom());
    painter->setPen(savedPen);
    // drawPrimitive() restores the pen but not the transform, so leaving this out would rotate
    // whatever the painter draws next.
    painter->setTransform(savedTransform);
}

// Most styles come down to one picture chosen from the down, hover and checked states and drawn at
// the top left; text buttons are assembled from several.
void OrvaneStyle::drawButton(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* button = qobject_cast<const HMButton*>(widget);
    if (!button)
        return;
    const bool down = button->isDown();
    const bool hover = option->state & State_MouseOver;
    const bool checked = button->isChecked();
    // Indexed by styleNumber minus HMButton::Library, so the rows must keep the order Library,
    // Basics, Faves, Histogram, Prefs, Help, and those enumerators must stay consecutive.
    static const ThreeState kTools[] = {
        {LibraryDown, LibraryHover, LibraryNormal},     {BasicsDown, BasicsHover, BasicsNormal},
        {FavesDown, FavesHover, FavesNormal},           {HistogramDown, HistogramHover, HistogramNormal},
        {PrefsDown, PrefsHover, PrefsNormal},           {HelpDown, HelpHover, HelpNormal},
    };
    static const ThreeState kCheck{CheckDown, CheckHover, CheckNormal};
    static const ThreeState kNew{NewDown, NewHover, NewNormal};

    // Left unset here: a path through the switch must either assign it or return, as the text
    // button and unknown styles do.
    Pix p;
    switch (button->styleNumber) {
    case HMButton::VisibilityToggle:
        // The box reads the opposite of isChecked(): a checked button shows the cleared box. While
        // the button is held down, the clicked picture hides both.
        p = down ? BoxClicked : checked ? BoxCleared : BoxChecked;
        break;
    case HMButton::Trash:
        p = hover ? TrashCanHover : TrashCan;
        break;
    case HMButton::RecipeTrash:
        p = hover ? RecipeTrashHover : RecipeTrashNormal;
        break;
    case HMButton::Save:
        p = hover ? SaveHover : SaveOff;
        break;
    case HMButton::StyletExpander:
        p = checked ? StyletArrowExpanded : StyletArrowCollapsed;
        break;
    case HMButton::SearchClear:
        p = hover ? SearchClearHover : SearchClear;
        break;
    case HMButton::TextButton:
        drawTextButton(option, painter, widget);
        return;
    case HMButton::Library:
    case HMButton::Basics:
    case HMButton::Faves:
    case HMButton::Histogram:
    case HMButton::Prefs:
    case HMButton::Help:
        p = pick(kTools[button->styleNumber - HMButton::Library], down, hover);
        break;
    case HMButton::Heart:
        p = hover ? HeartOn : HeartOff;
        break;
    case HMButton::CategoryToggle:
        p = checked ? ArrowExpanded : ArrowCollapsed;
        break;
    case HMButton::VersionCheck:
        p = pick(kCheck, down, hover);
        break;
    case HMButton::VersionNew:
        p = pick(kNew, down, hover);
        break;
    default:
        return;
    }
    drawPix(painter, 0, 0, p);
}

// Builds a button of any width from two fixed ends and a tiled middle. The plain cast is valid
// because drawButton() has already tested the widget's class. The text uses the painter's current
// font rather than styleFont().
void OrvaneStyle::drawTextButton(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* button = static_cast<const HMButton*>(widget);
    const bool down = button->isDown();
    const bool hover = option->state & State_MouseOver;
    const Pix left = down ? TextDown1 : hover ? TextHover1 : TextNormal1;
    // Relies on the three pieces of a look being consecutive in Pix, left, middle, right, so no
    // member may be put between them.
    const Pix middle = Pix(left + 1);
    const Pix right = Pix(left + 2);
    const int W = button->width();
    const int H = button->height();
    const int w1 = pixmap(left).width();
    const int w3 = pixmap(right).width();
    drawPix(painter, 0, 0, left);
    tilePix(painter, QRect(w1, 0, W - w3 - w1, H), middle);
    drawPix(painter, W - w3, 0, right);
    drawEmbossed(painter, button->rect(), Qt::AlignCenter, button->text());
}

// The scale and the handle are both centred vertically and then moved down one pixel, so they stay
// aligned; change the two offsets together.
void OrvaneStyle::drawThumbnailSlider(QPainter* painter, const QWidget* widget) const
{
    const auto* slider = qobject_cast<const HMThumbnailSlider*>(widget);
    if (!slider)
        return;
    const int W = slider->width();
    const int H = slider->height();
    const int hs = pixmap(ThumbSliderScale).height();
    tilePix(painter, QRect(0, (H - hs) / 2 + 1, W, hs), ThumbSliderScale);
    const QPixmap& handle = pixmap(ThumbSliderHandle);
    // The travel leaves out the handle's width, so at the maximum its right side meets the
    // widget's edge. With W = 110, a handle of 10 and a range of 0..100, value 50 gives x = 50.
    const int x = handleLeft(slider->value(), slider->minimum(), slider->maximum(), W - handle.width());
    drawPix(painter, x, (H - handle.height()) / 2 + 1, ThumbSliderHandle);
}

void OrvaneStyle::drawLabel(QPainter* painter, const QWidget* widget) const
{
    const auto* label = qobject_cast<const HMLabel*>(widget);
    if (!label)
        return;
    switch (label->kind) {
    case HMLabel::SmallIcon:
        drawPix(painter, 0, 1, ThumbSliderSmallIcon);
        break;
    case HMLabel::BigIcon:
        drawPix(painter, 0, 1, ThumbSliderBigIcon);
        break;
    case HMLabel::Text:
        // The line centred in the label, so that no letter loses its top.
        if (!label->text().isNull()) {
            // drawText with a point takes the baseline, so the ascent is added to the top of the
            // line. For a label 20 high, a font height of 14 and an ascent of 11, the baseline is
            // 6 / 2 + 11 = 14. In a label lower than the font the line starts at the top.
            const QFontMetrics metrics = painter->fontMetrics();
            painter->drawText(QPoint(2, std::max(0, label->height() - metrics.height()) / 2 + metrics.ascent()),
                              label->text());
        }
        break;
    default:
        break;
    }
}

// Paints the complete box, including the typed text, cursor and selection, from the widget's
// state. Unlike the other painters it asserts the widget's class instead of returning quietly.
void OrvaneStyle::drawSearchBox(const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    const auto* searchBox = qobject_cast<const HMSearchBox*>(widget);
    HM_ASSERT(searchBox);
    const int W = searchBox->width();
    const int H = searchBox->height();
    const int w1 = pixmap(Search1).width();
    const int w3 = pixmap(Search3).width();
    const int w5 = pixmap(Search5).width();
    const int h1 = pixmap(Search1).height();
    // The part that stretches; 53 is the left offset of 3 plus the label's 50. With W = 300 and
    // end widths of 10, 5 and 10, F is 222: the pieces start at 3, 13, 235, 240 and 290, and the
    // last ends exactly at 300.
    const int F = std::max(0, W - w1 - w3 - w5 - 53);

    drawPix(painter, 3, 1, Search1);
    tilePix(painter, QRect(3 + w1, 1, F, h1), Search2);
    drawPix(painter, 3 + w1 + F, 1, Search3);
    const QRect label(3 + w1 + F + w3, 1, 50, h1);
    tilePix(painter, label, Search4);
    // QRect::right() is the last column inside the rectangle, hence the 1.
    drawPix(painter, label.right() + 1, 1, Search5);

    const QFont font = painter->font();
    painter->setFont(styleFont());
    drawEmbossed(painter, label, Qt::AlignCenter, QStringLiteral("Search"));

    painter->setFont(searchBox->font());
    const QFontMetrics metrics(searchBox->font());
    const QString full = searchBox->text();
    // A long text loses its beginning, so the end, where typing usually goes on, stays in view.
    const QString shown = metrics.elidedText(full, Qt::ElideLeft, std::max(0, F - 20));
    // The pen is still the grey that drawEmbossed() left behind, and that is the colour of the
    // typed text.
    painter->drawText(QPoint(10, H - option->fontMetrics.descent() - 3), shown);

    if (searchBox->hasFocus()) {
        if (!searchBox->hasSelectedText()) {
            // Counts the cursor from the end, since the start may have been cut. With 20
            // characters of which 12 are shown, cursor 15 becomes 12 + 15 - 20 = 7, and cursor 3
            // gives -5, held at 0. For an uncut text the result is the cursor position itself.
            const int k = std::clamp<int>(shown.size() + searchBox->cursorPosition() - full.size(), 0, shown.size());
            const int x = 10 + metrics.horizontalAdvance(shown.left(k));
            painter->setPen(Qt::black);
            painter->drawLine(x, 3, x, H - 3);
        } else {
            const int start = std::clamp<int>(searchBox->selectionStart(), 0, shown.size());
            const int x = 10 + metrics.horizontalAdvance(shown.left(start));
            // Painted over the text, so the colour has to stay translucent for the letters to show
            // through.
            painter->fillRect(QRect(x, 0, metrics.horizontalAdvance(searchBox->selectedText()), H),
                              QColor(0, 200, 0, 100));
        }
    }
    painter->setFont(font);
}

// Restores the pen for its helpers, as drawPrimitive() does, so they are free to leave it changed.
void OrvaneStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    const QPen pen = painter->pen();
    switch (element) {
    case CE_Splitter: {
        const QRect& r = option->rect;
        painter->fillRect(r, option->palette.brush(QPalette::Base));
        painter->setPen(kLineGrey);
        const auto* splitter = qobject_cast<const QSplitter*>(widget);
        // A horizontal splitter lays its panes side by side, so its handle gets a vertical line.
        // Any other widget, or none, gets the horizontal line.
        if (splitter && splitter->orientation() == Qt::Horizontal) {
            const int x = r.left() + r.width() / 2;
            painter->drawLine(x, r.top(), x, r.bottom());
        } else {
            const int y = r.top() + r.height() / 2;
            painter->drawLine(r.left(), y, r.right(), y);
        }
        break;
    }
    // Nothing is drawn for these two; falling through to the default would bring back the base
    // look.
    case CE_RubberBand:
    case CE_ColumnViewGrip:
        break;
    case CE_ItemViewItem:
        // The numbered rows belong to the favourites list alone; other views keep the base look.
        if (const auto* row = qstyleoption_cast<const QStyleOptionViewItem*>(option);
            row && qobject_cast<const FavoritesPanel*>(widget))
            drawFavoritesRow(*row, painter);
        else
            QProxyStyle::drawControl(element, option, painter, widget);
        break;
    // The frame's line width serves as a selector, not as a thickness: 17 and 3 give the drop
    // shadow in its two sizes, 4 gives the rounded panel, and other widths keep the base look. A
    // widget that changes its line width changes its whole appearance.
    case CE_ShapedFrame: {
        const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        const QRect area = widget ? widget->rect() : option->rect;
        if (frame && (frame->lineWidth == 17 || frame->lineWidth == 3))
            drawDropShadow(frame->lineWidth, area, painter);
        else if (frame && frame->lineWidth == 4)
            drawRoundedPanel(area, painter);
        else
            QProxyStyle::drawControl(element, option, painter, widget);
        break;
    }
    default:
        if (element <= CE_CustomBase)
            QProxyStyle::drawControl(element, option, painter, widget);
        break;
    }
    painter->setPen(pen);
}

// Lays a row out in fixed columns: number at 4, icon at 16, text at 36. The number and text start
// from the row's left edge, while the icon's x is counted from the painter's origin.
void OrvaneStyle::drawFavoritesRow(const QStyleOptionViewItem& option, QPainter* painter) const
{
    const QRect& r = option.rect;
    const QFont font = painter->font();
    const int row = option.index.row();
    const Pix icon = option.index.data(ReplaceRole).toBool() ? RecipeIcon : StyletIcon;
    painter->drawPixmap(QRect(16, r.top(), 16, r.height()), pixmap(icon));

    QFont small = font;
    small.setPointSize(6);
    painter->setFont(small);
    // A favourite that is not available is drawn fainter.
    painter->setPen((option.state & State_Enabled) ? kEmbossGrey : QColor(160, 160, 160));
    painter->drawText(QRect(QPoint(r.left() + 36, r.top()), r.bottomRight()), Qt::AlignVCenter, option.text);
    // Numbers the first ten rows like the digit keys: row 0 shows \"1.\", row 8 \"9.\" and row 9
    // \"0.\". Later rows have no number.
    if (row >= 0 && row <= 9)
        painter->drawText(QRect(QPoint(r.left() + 4, r.top()), r.bottomRight()), Qt::AlignVCenter,
                          row == 9 ? QStringLiteral("0.") : QString::number(row + 1) + QLatin1Char('.'));
    // A grey line over a white one makes a grooved separator at the top of the row; the first row
    // has nothing above to be separated from.
    if (row > 0) {
        painter->setPen(QColor(204, 204, 204));
        painter->drawLine(r.left(), r.top(), r.right(), r.top());
        painter->setPen(Qt::white);
        painter->drawLine(r.left(), r.top() + 1, r.right(), r.top() + 1);
    }
    painter->setFont(font);
}

// Frames the area with four corners and four edges, scaled to fit. It uses only the area's size
// and draws from the painter's origin.
void OrvaneStyle::drawDropShadow(int lineWidth, const QRect& area, QPainter* painter) const
{
    const int W = area.width();
    const int H = area.height();
    // The side of a corner piece, which is also the thickness of the edges.
    const int n = lineWidth == 17 ? 59 : 9;
    // The top of the bottom row of pieces. It lies lower than H - n, so these pieces run past the
    // area's lower edge: for H = 200 and a line width of 17, b is 147 and they reach down to 206;
    // for 3, b is 192 and they reach 201.
    const int b = lineWidth == 17 ? H - n + 6 : H - n + 1;
    // Skips empty boxes, so in an area no wider than 2 * n the top and bottom edges vanish and the
    // corners alone remain.
    const auto put = [&](Pix p, const QRect& box) {
        const QPixmap& pm = pixmap(p);
        if (!pm.isNull() && box.width() > 0 && box.height() > 0)
            painter->drawPixmap(box, pm);
    };
    put(ShadowEdge, QRect(n, 0, W - 2 * n, n));
    put(ShadowEdge180, QRect(n, b, W - 2 * n, n));
    put(ShadowEdgeM90, QRect(0, n, n, b - n));
    put(ShadowEdge90, QRect(W - n, n, n, b - n));
    put(ShadowCorner, QRect(0, 0, n, n));
    put(ShadowCorner90, QRect(W - n, 0, n, n));
    put(ShadowCornerM90, QRect(0, b, n, n));
    put(ShadowCorner180, QRect(W - n, b, n, n));
}

void OrvaneStyle::drawRoundedPanel(const QRect& area, QPainter* painter) const
{
    const int W = area.width();
    const int H = area.height();
    // This fill stays visible outside the rounded path, in the four corners.
    painter->fillRect(QRect(0, 0, W, H), QColor(153, 153, 153));
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, W - 1, H - 1), 5, 5, Qt::AbsoluteSize);
    QLinearGradient gradient(0, 0, 0, 20);
    gradient.setColorAt(0, QColor(215, 215, 215));
    gradient.setColorAt(1, QColor(201, 201, 201));
    // The gradient spans the top 20 pixels; padding carries its last colour on down the rest of
    // the panel.
    gradient.setSpread(QGradient::PadSpread);
    painter->fillPath(path, gradient);
    painter->setPen(QColor(153, 153, 153));
    painter->drawPath(path);
    painter->setPen(QColor(247, 247, 247));
    painter->drawLine(6, 1, W - 6, 1);
    // Angles are in sixteenths of a degree, counterclockwise from three o'clock. This arc runs
    // from 90 to 150 degrees and the next from 30 to 90, so both meet the highlight line at the
    // top and fade out down the sides.
    painter->drawArc(QRect(1, 1, 10, 10), 90 * 16, 60 * 16);
    painter->drawArc(QRect(W - 12, 1, 10, 10), 30 * 16, 60 * 16);
}

void OrvaneStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                     const QWidget* widget) const
{
    if (control != CC_Slider) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // A slider drawn without a QSlider behind it paints nothing, since value and range are read
    // from the widget and not from the option.
    if (const auto* slider = qobject_cast<const QSlider*>(widget))
        drawValueSlider(painter, slider);
}

// Draws a horizontal groove with the handle hanging below it; the orientation is not consulted. It
// restores the pen itself because drawComplexControl() does not.
void OrvaneStyle::drawValueSlider(QPainter* painter, const QSlider* slider) const
{
    const QPen pen = painter->pen();
    const int W = slider->width();
    painter->setPen(QColor(161, 161, 161));
    painter->drawLine(5, 0, W - 6, 0);
    const QPixmap& handle = pixmap(SliderHandle);
    if (!handle.isNull()) {
        // The 9 is the handle's drawn width, as in the rectangle below, so the two must change
        // together. With W = 109 and a range of 0..100, value 30 gives x = 30, and 100 gives x =
        // 100, where the handle ends at the last column, 108.
        const int x = handleLeft(slider->value(), slider->minimum(), slider->maximum(), W - 9);
        painter->drawPixmap(QRect(x, 1, 9, 7), handle);
    }
    painter->setPen(pen);
}

} // namespace hm
