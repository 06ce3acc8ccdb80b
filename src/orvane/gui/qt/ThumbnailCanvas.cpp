/*
 * Paints recipe thumbnails in a scrolling grid under category headers and has the engine render
 * them from the current picture. Painting, hit testing and the scroll range share the geometry of
 * grid(), computed afresh from the proxy, viewport and scroll bar. Cells are no widgets: one hover
 * panel with the buttons is moved over the cell under the cursor, and eventFilter turns its mouse
 * events into signals. A new picture is scaled once, each recipe is rendered from a scaled
 * picture, and copyImageToIndex caches a result under a key kept in the source model.
 * setThumbnailStructure must come before the recipes are rendered.
 */
#include "orvane/gui/qt/ThumbnailCanvas.h"

#include "orvane/gui/qt/EditorSettings.h"
#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/MonitorTransform.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/PictureOrientation.h"
#include "orvane/gui/qt/ReportIgnored.h"
#include "orvane/gui/qt/SaferQImage.h"
#include "orvane/gui/qt/ThumbnailCanvasModel.h"
#include "orvane/gui/qt/ThumbnailProxyModel.h"
#include "orvane/gui/qt/ThumbnailStructure.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/Scale.h"
#include "util/Assert.h"
#include "util/PathHelper.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

namespace hm {

using logging::formatPointer;

namespace {

constexpr int kHeaderHeight = 25;
constexpr int kNameHeight = 20;
// A cell's longer side is at most this many base sizes (a 3:1 panorama fills it).
constexpr int kLongestSideInBases = 3;
constexpr int kMaxRecipeNameBytes = 200;
const QColor kTextColour(77, 77, 77);

// A w x h badge: white at half opacity with the asset's picture in the centred square
// of side min(w, h) / 2.
QPixmap overlayPixmap(int w, int h, const char* file)
{
    // The assets folder comes from the application object, so the canvas can lay out its hover
    // panel only under an OrvaneApp.
    auto* orvaneApp = qobject_cast<OrvaneApp*>(QCoreApplication::instance());
    HM_ASSERT(orvaneApp);
    const std::filesystem::path folder = PathHelper::toPath(orvaneApp->assetsDir());
    QSvgRenderer renderer(QString::fromStdString((folder / file).string()));
    // A broken installation, not a fault of the program: the user is told where.
    if (!renderer.isValid())
        throw std::runtime_error("The picture folder \"" + folder.string() + "\" is missing or incomplete: \"" + file +
                                 "\" cannot be read. Reinstall Orvane to restore it.");
    QPixmap pixmap(w, h);
    pixmap.fill(QColor(255, 255, 255, 128));
    QPainter painter(&pixmap);
    // The divisions are in whole numbers. For a 150 x 100 badge the square starts at (25 + 25, 25)
    // = (50, 25) with side 50, so its centre is the badge's centre (75, 50).
    const QRectF square = w > h ? QRectF((w - h) / 2 + h / 4, h / 4, std::min(w, h) / 2, std::min(w, h) / 2)
                                : QRectF(w / 4, (h - w) / 2 + w / 4, std::min(w, h) / 2, std::min(w, h) / 2);
    renderer.render(&painter, square);
    return pixmap;
}

// Tells a widget that was moved under a resting cursor that the cursor is now in it, so that it
// shows its hover state without a mouse movement. The events are posted, not sent: they are
// handled after the current event returns, and the event queue deletes them.
void postEnter(QWidget* widget)
{
    const QPointF local = widget->mapFromGlobal(QCursor::pos());
    QCoreApplication::postEvent(widget, new QEnterEvent(local, local, QCursor::pos()));
    QCoreApplication::postEvent(widget, new QHoverEvent(QEvent::HoverEnter, local, QCursor::pos(), QPointF(-1, -1)));
}

} // namespace

// Checks a typed name before a rename is requested. The length limit counts UTF-8 bytes, not
// characters: 100 two-byte letters make 200 bytes and pass, 67 three-byte ones make 201 and fail.
// Slashes of both kinds, control characters and a leading dot are refused anywhere the loop or the
// first test finds them; spaces and dots further in are accepted.
bool acceptableRecipeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > kMaxRecipeNameBytes)
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

// ---- geometry ----

QRect ThumbnailCanvas::Grid::header(int c) const
{
    return QRect(0, categories[std::size_t(c)].top - scroll, width, kHeaderHeight);
}

// k counts the category's rows in the proxy, left to right and then down. The result is in
// viewport coordinates and includes the name strip under the picture. A closed category gives an
// empty rectangle, which contains no point and intersects nothing, so callers need no test of
// their own.
QRect ThumbnailCanvas::Grid::cell(int c, int k) const
{
    const Category& cat = categories[std::size_t(c)];
    if (!cat.open)
        return {};
    const int j = k % columns;
    const int top = (k / columns) * pitch + cat.top - scroll + kHeaderHeight + 10;
    // Left of column j lie j + 1 shares of the spare width. With a viewport of 500 pixels and w =
    // 100, grid() finds 4 columns and a spare of 10, so the cells start at 20, 140, 260 and 380,
    // and the last one ends 20 pixels before the right edge.
    const int left = int((j + 1) * spare + j * (w + 10) + 10);
    return QRect(left, top, w, h + kNameHeight);
}

// A filter opens all categories, so that matches in a collapsed one can be seen. The stored flag
// is left alone and counts again once the filter text is empty.
bool ThumbnailCanvas::isOpen(const QModelIndex& category) const
{
    return filterActive_ || category.data(CategoryVisibleRole).toBool();
}

ThumbnailCanvas::Grid ThumbnailCanvas::grid() const
{
    Grid g;
    const QSize t = thumbSize();
    g.w = t.width();
    g.h = t.height();
    g.width = viewport()->width();
    g.columns = std::max(1, g.width / (g.w + 10));
    // What the cells and their 10-pixel gaps leave is shared among columns + 1 places. It can be
    // negative: 440 pixels hold 4 columns of w = 100 and leave -10, so spare is -2 and the outer
    // margin shrinks from 10 to 8.
    g.spare = double(g.width - (g.w + 10) * g.columns - 10) / (g.columns + 1);
    g.pitch = g.h + 46;
    g.scroll = verticalScrollBar()->value();
    // Without a source model the grid has sizes but no categories, so visualRect gives empty
    // rectangles and indexAt invalid indexes.
    if (!proxy_->sourceModel())
        return g;
    const int count = proxy_->rowCount();
    g.categories.reserve(std::size_t(count));
    // y runs in content coordinates; the scroll is subtracted later, in header() and cell(). For h
    // = 100, 5 children in 4 columns take (5 + 3) / 4 = 2 rows of 146 pixels plus 10, so the next
    // header starts 25 + 302 = 327 pixels further down. A closed category adds its 25 header
    // pixels alone.
    int y = 0;
    for (int c = 0; c < count; ++c) {
        const QModelIndex ci = proxy_->index(c, 0);
        Grid::Category cat{y, proxy_->rowCount(ci), isOpen(ci)};
        y += kHeaderHeight;
        if (cat.open)
            y += (cat.children + g.columns - 1) / g.columns * g.pitch + 10;
        g.categories.push_back(cat);
    }
    return g;
}

QSize ThumbnailCanvas::thumbSize() const
{
    const int b = baseSize_;
    // The base size is the picture's short side: with b = 100 an aspect of 1.5 gives 150 x 100 and
    // an aspect of 0.5 gives 100 x 200. An aspect of 5 gives 500 x 100 here, which the first fit
    // below cuts to 300 x 60.
    QSize size = aspect_ >= 1 ? QSize(int(std::lround(b * aspect_)), b) : QSize(b, int(std::lround(b / aspect_)));
    // The cell keeps the picture's shape inside width x height, its short side at least
    // one pixel: a very narrow or very short picture would otherwise make cells (and
    // the hover panel's pictures) thousands of times the base size.
    const auto fit = [&](int width, int height) {
        if (size.width() > width)
            size = QSize(width, std::max(1, int(std::lround(width / aspect_))));
        if (size.height() > height)
            size = QSize(std::max(1, int(std::lround(height * aspect_))), height);
    };
    fit(kLongestSideInBases * b, kLongestSideInBases * b);
    // While shown, one cell with its margins fits the canvas: a wider thumbnail would
    // start left of it and lose its picture's sides and its name's start, a taller one
    // never shows whole.
    const int roomWidth = viewport()->width() - 20;
    const int roomHeight = viewport()->height() - (kHeaderHeight + kNameHeight + 20);
    if (isVisible() && roomWidth > 0 && roomHeight > 0)
        fit(roomWidth, roomHeight);
    HM_LOG(GUI_DEBUG, "thumb size (", size.width(), ",", size.height(), ") aspect=", aspect_);
    return size;
}

// Takes a ready grid so that a loop over many indexes computes the geometry once. Indexes of the
// source model give an empty rectangle; they must go through mapFromSource first. A category row
// the grid does not have also gives an empty one.
QRect ThumbnailCanvas::visualRect(const Grid& g, const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != proxy_)
        return {};
    const QModelIndex parent = index.parent();
    if (!parent.isValid())
        return index.row() < int(g.categories.size()) ? g.header(index.row()) : QRect();
    if (parent.row() >= int(g.categories.size()))
        return {};
    return g.cell(parent.row(), index.row());
}

QRect ThumbnailCanvas::visualRect(const QModelIndex& index) const
{
    return visualRect(grid(), index);
}

QModelIndex ThumbnailCanvas::indexAt(const Grid& g, const QPoint& point) const
{
    for (int c = 0; c < int(g.categories.size()); ++c) {
        const Grid::Category& cat = g.categories[std::size_t(c)];
        if (g.header(c).contains(point))
            return proxy_->index(c, 0);
        if (!cat.open || cat.children == 0)
            continue;
        // Only the cells of the grid row under the point can hold it.
        const int rel = point.y() + g.scroll - (cat.top + kHeaderHeight + 10);
        if (rel < 0)
            continue;
        // rel counts from the first cell's top, so rel / pitch is the grid row. With a pitch of
        // 146 and 4 columns, rel = 150 gives row 1 and cells 4 to 7. Below the last row first
        // reaches past the children and the loop does not run; the gaps between cells fail the
        // contains test.
        const int first = rel / g.pitch * g.columns;
        for (int k = first; k < std::min(first + g.columns, cat.children); ++k)
            if (g.cell(c, k).contains(point))
                return proxy_->index(k, 0, proxy_->index(c, 0));
    }
    return {};
}

QModelIndex ThumbnailCanvas::indexAt(const QPoint& point) const
{
    return indexAt(grid(), point);
}

// ---- construction ----

ThumbnailCanvas::ThumbnailCanvas(EnginePtr engine, PixelPool* pixelPool, QWidget* parent,
                                 cmsHTRANSFORM colourTransform)
    : QAbstractItemView(parent), engine_(std::move(engine)), pixelPool_(pixelPool), colourTransform_(colourTransform),
      proxy_(new ThumbnailProxyModel(this))
{
    HM_LOG(GUI_NOTICE, "ThumbnailCanvas::ctor ", formatPointer(this));
    proxy_->setDynamicSortFilter(true);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);

    const auto noFocus = [](QWidget* w) {
        w->setFocusPolicy(Qt::NoFocus);
        return w;
    };
    const auto button = [&](int style, QWidget* parentWidget, QSize size) {
        auto* b = new HMButton(parentWidget);
        b->styleNumber = style;
        b->setFixedSize(size);
        noFocus(b);
        return b;
    };
    // The live toggle is parked above the viewport instead of being hidden, and updateHoverWidgets
    // moves it onto the header under the cursor. Its twin is never shown: it is the model for the
    // toggles that paintEvent draws on the headers.
    headerToggle_ = button(HMButton::CategoryToggle, viewport(), {13, 13});
    headerToggle_->setCheckable(true);
    headerToggle_->move(0, -20);
    headerToggleTwin_ = button(HMButton::CategoryToggle, viewport(), {13, 13});
    headerToggleTwin_->setCheckable(true);
    headerToggleTwin_->hide();

    hoverPanel_ = noFocus(new QWidget(viewport()));
    hoverPanel_->move(0, -1000);
    addOverlay_ = new QLabel(hoverPanel_);
    replaceOverlay_ = new QLabel(hoverPanel_);
    favoriteButton_ = button(HMButton::Heart, hoverPanel_, {16, 16});
    favoriteTwin_ = button(HMButton::Heart, hoverPanel_, {16, 16});
    // The twin shows the heart that is on.
    favoriteTwin_->setAttribute(Qt::WA_UnderMouse);
    favoriteTwin_->hide();
    trashButton_ = button(HMButton::RecipeTrash, hoverPanel_, {16, 16});
    exportButton_ = button(HMButton::Save, hoverPanel_, {16, 16});
    renameArea_ = noFocus(new QWidget(hoverPanel_));
    renameArea_->setCursor(Qt::IBeamCursor);
    // A child of the view and not of the hover panel, so it stays in place while the panel is
    // parked and the user is still typing.
    renameField_ = new QLineEdit(this);
    renameField_->move(0, -20);

    hoverTimer_.setSingleShot(true);
    hoverTimer_.setInterval(100);
    connect(&hoverTimer_, &QTimer::timeout, this, &ThumbnailCanvas::timerFinished);
    scrollTimer_.setSingleShot(true);
    scrollTimer_.setInterval(100);
    connect(&scrollTimer_, &QTimer::timeout, this, &ThumbnailCanvas::updatePreviewFromScroll);
    connect(trashButton_, &QPushButton::clicked, this, &ThumbnailCanvas::trashClicked);
    connect(exportButton_, &QPushButton::clicked, this, &ThumbnailCanvas::exportClicked);
    connect(renameField_, &QLineEdit::editingFinished, this, &ThumbnailCanvas::renameIndexFromLineEdit);

    setEditTriggers(NoEditTriggers);
    setSelectionMode(NoSelection);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setDragEnabled(true);
    setDragDropMode(DragOnly);
    verticalScrollBar()->installEventFilter(this);
    viewport()->installEventFilter(this);
    headerToggle_->installEventFilter(this);
    hoverPanel_->installEventFilter(this);
    favoriteButton_->installEventFilter(this);
    renameArea_->installEventFilter(this);
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(viewport()->height() / 5);
    HM_LOG(GUI_NOTICE, "ThumbnailCanvas::ctor ", formatPointer(this), " done");
}

ThumbnailCanvas::~ThumbnailCanvas()
{
    // An exception leaving a destructor would end the program, so it stops here. The jobs are
    // cancelled because their glues were given a pointer to this canvas.
    try {
        HM_LOG(GUI_NOTICE, "ThumbnailCanvas::dtor ", formatPointer(this));
        cancelEngineJobs();
        HM_LOG(GUI_NOTICE, "ThumbnailCanvas::dtor ", formatPointer(this), " done");
    } catch (...) {
        HM_LOG(GUI_EMERGENCY, "ThumbnailCanvas::dtor threw an exception; ignoring");
    }
}

void ThumbnailCanvas::setThumbnailStructure(ThumbnailStructure* thumbStructure)
{
    HM_ASSERT(thumbStructure);
    HM_ASSERT(thumbStructure->categorizedModel());
    structure_ = thumbStructure;
    categorizedModel_ = thumbStructure->categorizedModel();
    proxy_->setSourceModel(categorizedModel_);
    setModel(proxy_);
    // These connections go to the source model, not to the proxy: the keys of cached pictures
    // belong to source items, and a row that the filter hides has to release its picture too.
    connect(categorizedModel_, &ThumbnailCanvasModel::dataAboutToChange, this,
            &ThumbnailCanvas::modelDataAboutToChange);
    connect(categorizedModel_, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &ThumbnailCanvas::modelRowsAboutToBeRemoved);
    connect(categorizedModel_, &QAbstractItemModel::modelReset, this, &ThumbnailCanvas::clearThumbImageMap);
}

// Keeps the stored size and derives the aspect from the shown shape, so setOrientation can call it
// again with the same numbers. A side of 0 or less gives aspect 1, which keeps thumbSize from
// dividing by 0. The scroll range and the hover panel are not updated here.
void ThumbnailCanvas::setImageSize(int width, int height)
{
    imageWidth_ = width;
    imageHeight_ = height;
    const QSize shown = shownSize(orientation_, QSize(width, height));
    aspect_ = height > 0 && width > 0 ? double(shown.width()) / shown.height() : 1.0;
}

void ThumbnailCanvas::setOrientation(int orientation)
{
    orientation_ = orientation;
    setImageSize(imageWidth_, imageHeight_);
}

void ThumbnailCanvas::setThumbnailSize(int n)
{
    // n = 20 gives a base of 100 pixels; 0 and negative values count as 1 and give 5.
    baseSize_ = std::max(1, n) * 5;
    updateCanvasSize(viewport()->width(), viewport()->height());
    layoutHoverWidgets();
    updateHoverWidgets({});
    viewport()->update();
}

// Plain text is searched for literally, without regard to case. Text that starts with a backslash
// and an r is a regular expression up to the next such pair or the end: after the prefix, ^a
// followed by another pair gives the pattern ^a. The scroll range is recomputed because a filter
// changes both the rows and which categories are open.
void ThumbnailCanvas::setFilterText(const QString& text)
{
    static const QString prefix = QStringLiteral("\\r");
    if (text.startsWith(prefix)) {
        const int end = text.indexOf(prefix, prefix.size());
        const QString pattern = text.mid(prefix.size(), end < 0 ? -1 : end - prefix.size());
        proxy_->setFilterRegularExpression(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    } else {
        proxy_->setFilterFixedString(text);
    }
    filterActive_ = !text.isEmpty();
    updateCanvasSize(viewport()->width(), viewport()->height());
    viewport()->update();
}

// Recomputes the scroll range from the content's height. It does nothing until
// resizeImageForThumbnails has set hasImage_, so a change of size or filter before the first
// picture leaves the range as it is.
void ThumbnailCanvas::updateCanvasSize(int width, int height)
{
    if (!hasImage_ || !sizeUpdates_)
        return;
    HM_LOG(GUI_INFO, "thumb canvas size (", width, ",", height, ")");
    const Grid g = grid();
    int contentHeight = 0;
    if (!g.categories.empty()) {
        const int last = int(g.categories.size()) - 1;
        const Grid::Category& cat = g.categories.back();
        const QRect end = cat.open && cat.children > 0 ? g.cell(last, cat.children - 1) : g.header(last);
        // Both rectangles are shifted by the same scroll, so the height of their union does not
        // depend on the scroll position. If the last category is closed or empty, its header is
        // the content's end.
        contentHeight = g.header(0).united(end).height();
    }
    // The scroll area shows and hides its bar itself; the viewport's resize comes back
    // here with the narrower width.
    verticalScrollBar()->setRange(0, contentHeight > height ? contentHeight - height : 0);
}

void ThumbnailCanvas::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    updateCanvasSize(viewport()->width(), viewport()->height());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(viewport()->height() / 5);
}

// ---- painting ----

QPixmap ThumbnailCanvas::twinPixmap(HMButton* twin, bool checked) const
{
    // The twins exist so that drawing a state does not disturb the live button under the cursor.
    // grab() renders a widget even while it is hidden.
    twin->setChecked(checked);
    return twin->grab();
}

void ThumbnailCanvas::paintEvent(QPaintEvent* event)
{
    if (!proxy_->sourceModel())
        return;
    QPainter painter(viewport());
    const QRect area = event->rect();
    const Grid g = grid();
    const QColor base = palette().color(QPalette::Base);
    QFont headerFont = painter.font();
    headerFont.setPointSize(11);
    const QFontMetrics headerMetrics(headerFont);
    // The button pictures are grabbed at most once per paint and state, when the first header or
    // favourite needs them; toggles is indexed by closed (0) and open (1).
    QPixmap toggles[2];
    QPixmap heart;

    for (int c = 0; c < int(g.categories.size()); ++c) {
        const QRect r = g.header(c);
        if (!r.intersects(area))
            continue;
        const QString name = proxy_->index(c, 0).data(Qt::DisplayRole).toString();
        painter.save();
        const int lineLeft = r.left() + headerToggle_->width() + 20;
        const int lineRight = r.left() + g.width - 11;
        painter.setPen(base);
        painter.drawLine(lineLeft, r.top() + 12, lineRight, r.top() + 12);
        painter.setPen(QColor(128, 128, 128));
        painter.drawLine(lineLeft, r.top() + 13, lineRight, r.top() + 13);
        painter.setFont(headerFont);
        const int textWidth = headerMetrics.horizontalAdvance(name);
        const int textHeight = headerMetrics.height();
        const int descent = headerMetrics.descent();
        const int left = r.left() + (g.width - textWidth) / 2;
        const int t = (kHeaderHeight - textHeight) / 2;
        // With a text height of 17 and a descent of 4, t is 4 and the baseline lies 4 + 17 - 4 - 1
        // = 16 pixels below the header's top. The rectangle filled next interrupts the two lines
        // behind the name, with 10 pixels to spare on both sides.
        const int baseline = r.top() + t + textHeight - descent - 1;
        painter.fillRect(QRect(QPoint(left - 10, r.top() + t - descent), QPoint(left + textWidth + 10, baseline)), base);
        painter.setPen(kTextColour);
        painter.drawText(left, baseline, name);
        if (!filterActive_) {
            const bool open = g.categories[std::size_t(c)].open;
            QPixmap& toggle = toggles[open];
            if (toggle.isNull())
                toggle = twinPixmap(headerToggleTwin_, open);
            // The same offset as updateHoverWidgets gives the live toggle, which therefore covers
            // this picture exactly.
            painter.drawPixmap(r.left() + 10, r.top() + (kHeaderHeight - headerToggleTwin_->height()) / 2 + 1, toggle);
        }
        painter.restore();
    }

    painter.setPen(kTextColour);
    for (int c = 0; c < int(g.categories.size()); ++c) {
        const Grid::Category& cat = g.categories[std::size_t(c)];
        if (!cat.open)
            continue;
        const QModelIndex category = proxy_->index(c, 0);
        for (int k = 0; k < cat.children; ++k) {
            const QRect t = g.cell(c, k);
            if (!t.intersects(area))
                continue;
            const QModelIndex item = proxy_->index(k, 0, category);
            const QVariant key = item.data(Qt::DecorationRole);
            // Stays 0 until the item's picture is in the cache. The name is then elided to -16
            // pixels, which leaves it no room, so a cell without a picture shows no name.
            int drawnWidth = 0;
            if (key.isValid()) {
                const auto it = cache_.constFind(key.toULongLong());
                if (it != cache_.constEnd()) {
                    const QRect picture(t.left(), t.top(), t.width(), t.height() - kNameHeight);
                    painter.drawImage(picture, **it);
                    drawnWidth = picture.width();
                }
            }
            const QString name = painter.fontMetrics().elidedText(item.data(Qt::DisplayRole).toString(),
                                                                  Qt::ElideRight, drawnWidth - 16);
            // bottom() is top + height - 1, so bottom() - 19 is the first of the 20 pixel rows
            // below the picture.
            painter.drawText(QRect(t.left(), t.bottom() - 19, t.width(), kNameHeight), name);
            if (item.data(FavoriteRole).toBool()) {
                if (heart.isNull())
                    heart = twinPixmap(favoriteTwin_, false);
                // The place where the hover panel has its favourite button, so the heart does not
                // jump when the panel comes over the cell.
                painter.drawPixmap(t.left() + g.w - 16, t.top() + g.h + 4, heart);
            }
        }
    }
}

// ---- hover widgets ----

void ThumbnailCanvas::layoutHoverWidgets()
{
    const QSize t = thumbSize();
    const int w = t.width(), h = t.height();
    hoverPanel_->resize(w, h + kNameHeight);
    // A panel of the new size is parked just above the viewport. Its children are parked in the
    // same way, outside the panel's own rectangle, where the parent clips them: the overlays at x
    // = w, trash and export below the name strip.
    hoverPanel_->move(hoverPanel_->x(), -hoverPanel_->height());
    addOverlay_->resize(w, h);
    replaceOverlay_->resize(w, h);
    renameArea_->resize(w - 48, kNameHeight);
    renameField_->resize(w - 48, kNameHeight);
    renameArea_->move(0, h);
    addOverlay_->setPixmap(overlayPixmap(w, h, "thumbnail-plus.svg"));
    replaceOverlay_->setPixmap(overlayPixmap(w, h, "thumbnail-replace.svg"));
    addOverlay_->move(w, 0);
    replaceOverlay_->move(w, 0);
    // The buttons take the right 48 pixels of the name strip and the rename area the rest: for w =
    // 150 the area ends at 102, and export, trash and favourite start at 102, 118 and 134.
    favoriteButton_->move(w - 16, h + 4);
    trashButton_->move(w - 32, h + kNameHeight);
    exportButton_->move(w - 48, h + kNameHeight);
}

void ThumbnailCanvas::postEnterEvents(QWidget* widget) const
{
    if (widget->rect().contains(widget->mapFromGlobal(QCursor::pos())))
        postEnter(widget);
}

// Puts the live widgets where index is: the toggle on a header, the panel on a thumbnail. An
// invalid index, or one of another model, parks both, so callers pass an empty index to clear the
// hover state. It does not change hoveredIndex_; that is up to the caller.
void ThumbnailCanvas::updateHoverWidgets(const QModelIndex& index)
{
    const QSize t = thumbSize();
    const int w = t.width(), h = t.height();
    if (hoverPanel_->size() != QSize(w, h + kNameHeight))
        layoutHoverWidgets();
    const Grid g = grid();
    const bool valid = index.isValid() && index.model() == proxy_;
    const bool isHeader = valid && !index.parent().isValid();
    const bool isThumb = valid && index.parent().isValid();
    const QRect r = visualRect(g, index);
    if (isHeader && !filterActive_) {
        headerToggle_->setChecked(isOpen(index));
        headerToggle_->move(r.left() + 10, r.top() + (kHeaderHeight - headerToggle_->height()) / 2 + 1);
        postEnterEvents(headerToggle_);
    } else if (isThumb) {
        // Exactly one overlay lies inside the panel, the other at x = w. Trash, export and the
        // rename area are brought in only for items whose roles allow them, which is what keeps
        // the user from deleting or renaming the others here.
        const bool replace = index.data(ReplaceRole).toBool();
        (replace ? replaceOverlay_ : addOverlay_)->move(0, 0);
        (replace ? addOverlay_ : replaceOverlay_)->move(w, 0);
        const int buttonsTop = index.data(DeletableRole).toBool() ? h + 4 : h + kNameHeight;
        trashButton_->move(w - 32, buttonsTop);
        exportButton_->move(w - 48, buttonsTop);
        renameArea_->move(0, index.data(RenamableRole).toBool() ? h : h + kNameHeight);
        hoverPanel_->move(r.topLeft());
        // Restarted for each thumbnail entered, so a cursor crossing the grid quickly asks for no
        // preview; it has to stay 100 ms without another restart.
        hoverTimer_.start();
        postEnterEvents(favoriteButton_);
    }
    // Has to come before the panel is parked: when the cursor leaves a thumbnail, the panel is
    // still over the old cell, and that is the area to repaint.
    viewport()->update(QRect(hoverPanel_->pos(), hoverPanel_->size() + QSize(50, 50)));
    if (!isThumb)
        hoverPanel_->move(0, -(h + kNameHeight));
    if (!isHeader)
        headerToggle_->move(0, -headerToggle_->height());
}

QModelIndex ThumbnailCanvas::indexUnderCursor() const
{
    return indexAt(viewport()->mapFromGlobal(QCursor::pos()));
}

QSharedPointer<QMimeData> ThumbnailCanvas::mimeDataFor(const QModelIndex& index) const
{
    // The model hands over ownership of the data it creates, so the shared pointer frees it after
    // the last receiver is done.
    return QSharedPointer<QMimeData>(proxy_->mimeData({index}));
}

// ---- events ----

void ThumbnailCanvas::scrollByWheel(int delta)
{
    // Three wheel units move one pixel and the rest is carried over, so small steps of a touchpad
    // are not lost. Deltas of 10, 10 and 10 move 3, 3 and 4 pixels. Division truncates towards
    // zero and the remainder keeps its sign, so scrolling the other way works alike.
    const int sum = delta + wheelRemainder_;
    verticalScrollBar()->setValue(verticalScrollBar()->value() - sum / 3);
    wheelRemainder_ = sum % 3;
    // The cells have moved under a cursor that may be at rest, so no mouse event would bring the
    // panel to the new cell.
    updateHoverWidgets(indexUnderCursor());
    viewport()->update();
    scrollTimer_.start();
}

void ThumbnailCanvas::wheelEvent(QWheelEvent* event)
{
    event->accept();
    scrollByWheel(event->angleDelta().y());
}

void ThumbnailCanvas::leaveGrid()
{
    // Stopped first, otherwise a timer still running could ask for a preview after the reset
    // below.
    hoverTimer_.stop();
    updateHoverWidgets({});
    emit emitResetPreview();
}

// Flips the stored flag of the header under the cursor and saves it under a key made from the
// category's name, in the MainWindow settings group. Thumbnails and invalid indexes are ignored.
// Opening or closing changes the content's height, hence the new scroll range.
void ThumbnailCanvas::toggleCategory()
{
    const QModelIndex category = hoveredIndex_;
    if (!category.isValid() || category.parent().isValid())
        return;
    const bool open = !category.data(CategoryVisibleRole).toBool();
    proxy_->setData(category, open, CategoryVisibleRole);
    QSettings settings = editorSettings();
    settings.beginGroup(QStringLiteral("MainWindow"));
    settings.setValue(ThumbnailStructure::visibilityKey(category.data(Qt::DisplayRole).toString().toStdString()), open);
    settings.endGroup();
    updateCanvasSize(viewport()->width(), viewport()->height());
    viewport()->update();
}

// Handles the events of the bar, the viewport and the hover widgets, which lie above the painted
// cells and so receive the mouse in their place. Returning true keeps an event from the widget
// itself; false lets the widget react as well, as the buttons need for their pressed look.
bool ThumbnailCanvas::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == verticalScrollBar()) {
        if (type == QEvent::Wheel) {
            // A wheel turn over the bar goes the same way as one over the grid, with the same step
            // and the same update of the hover panel.
            wheelEvent(static_cast<QWheelEvent*>(event));
            return true;
        }
        return QAbstractItemView::eventFilter(watched, event);
    }
    if (watched == viewport()) {
        if (type == QEvent::MouseMove) {
            const QModelIndex index = indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
            // Moves within one cell are ignored; otherwise each of them would restart the hover
            // timer through updateHoverWidgets.
            if (index != QModelIndex(hoveredIndex_)) {
                updateHoverWidgets(index);
                if (index.isValid() && !hoverTimer_.isActive())
                    postEnter(hoverPanel_);
                hoveredIndex_ = index;
            }
        } else if (type == QEvent::Enter) {
            const QModelIndex index = indexUnderCursor();
            // Done even if the index is unchanged: leaving parks the widgets but keeps
            // hoveredIndex_, so on a return to the same cell they have to be placed again.
            updateHoverWidgets(index);
            if (index != QModelIndex(hoveredIndex_) && index.isValid())
                postEnter(hoverPanel_);
            hoveredIndex_ = index;
        } else if (type == QEvent::Leave) {
            leaveGrid();
        }
        return QAbstractItemView::eventFilter(watched, event);
    }
    if (watched == headerToggle_) {
        if (type == QEvent::MouseButtonRelease)
            toggleCategory();
        return false;
    }
    if (watched == favoriteButton_) {
        if (type == QEvent::MouseButtonPress) {
            pressPosition_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (type == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->position().toPoint() == pressPosition_) {
            addToFavoritesClicked();
            return true;
        }
        return false;
    }
    if (watched == renameArea_) {
        if (type == QEvent::MouseButtonPress) {
            pressPosition_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            return true;
        }
        if (type == QEvent::MouseButtonRelease) {
            if (renameArea_->rect().contains(pressPosition_) && hoveredIndex_.isValid()) {
                // Kept apart from hoveredIndex_, which follows the cursor to other cells while the
                // user types. Being persistent, it also follows its row if rows are inserted or
                // removed meanwhile.
                renameIndex_ = hoveredIndex_;
                renameField_->move(renameArea_->mapTo(this, QPoint(0, 0)));
                renameField_->setText(QModelIndex(renameIndex_).data(NameRole).toString());
                renameField_->selectAll();
                renameField_->raise();
                renameField_->setFocus();
            }
            return true;
        }
        return false;
    }
    if (watched == hoverPanel_) {
        switch (type) {
        case QEvent::Leave:
            leaveGrid();
            return false;
        case QEvent::MouseButtonPress:
            pressPosition_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            return true;
        case QEvent::MouseButtonRelease: {
            // The panel covers the cell, so its coordinates have to be mapped to the viewport
            // before the grid can be asked which item was clicked.
            const QPoint at = hoverPanel_->mapTo(viewport(), static_cast<QMouseEvent*>(event)->position().toPoint());
            const QModelIndex index = indexAt(at);
            if (index.isValid()) {
                emit emitMimeData(mimeDataFor(index));
                updateHoverWidgets({});
            }
            return true;
        }
        // The second press of a double click arrives as this event and is swallowed. The release
        // after it still comes in above and counts as another click.
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // A drag starts once the horizontal and vertical distances from the press add up to 40
            // pixels, for instance 25 across and 15 down. A shorter movement remains a click.
            if (!(mouse->buttons() & Qt::LeftButton) || !model() ||
                (mouse->position().toPoint() - pressPosition_).manhattanLength() < 40)
                return false;
            // Looks under the press position, because by now the cursor may be over a neighbouring
            // cell.
            const QModelIndex index = indexAt(hoverPanel_->mapTo(viewport(), pressPosition_));
            emit newDragStarted(index.isValid() ? index.row() : -1);
            if (index.isValid()) {
                auto* drag = new QDrag(this);
                // Not taken from mimeDataFor: the drag takes ownership of its data, which a shared
                // pointer would delete a second time.
                QMimeData* data = proxy_->mimeData({index});
                data->setText(index.data(Qt::DisplayRole).toString());
                drag->setMimeData(data);
                drag->exec(Qt::MoveAction);
                drag->deleteLater();
            }
            return false;
        }
        default:
            return false;
        }
    }
    return QAbstractItemView::eventFilter(watched, event);
}

// Replaces the base class's drag, so none starts from the viewport; drags start from the hover
// panel's mouse moves in eventFilter.
void ThumbnailCanvas::startDrag(Qt::DropActions)
{
    std::printf("starting a drag\n");
    std::fflush(stdout);
}

void ThumbnailCanvas::closeEvent(QCloseEvent* event)
{
    HM_LOG(GUI_NOTICE, "ThumbnailCanvas::closeEvent ", formatPointer(this));
    // Set before the jobs are cancelled, so that a result still on its way is dropped by the
    // functions that would start new jobs or fill the cache.
    closing_ = true;
    cancelEngineJobs();
    QAbstractItemView::closeEvent(event);
    HM_LOG(GUI_NOTICE, "ThumbnailCanvas::closeEvent ", formatPointer(this), " done");
}

// ---- slots ----

void ThumbnailCanvas::timerFinished()
{
    HM_LOG(GUI_INFO, "ThumbnailCanvas::timerFinished ", formatPointer(this));
    // Asks for the item under the cursor now, not the one that started the timer, since scrolling
    // may have changed it. Headers and empty space give no preview.
    const QModelIndex index = indexUnderCursor();
    if (index.isValid() && index.parent().isValid())
        emit emitMimeDataForPreview(mimeDataFor(index), index.data(ReplaceRole).toBool());
}

void ThumbnailCanvas::addToFavoritesClicked()
{
    const QModelIndex index = indexUnderCursor();
    if (!index.isValid())
        return;
    if (index.data(FavoriteRole).toBool()) {
        proxy_->setData(index, false, FavoriteRole);
        emit emitRemoveFromFavorites(index.data(NameRole).toString(), index.data(ReplaceRole).toBool());
    } else {
        proxy_->setData(index, true, FavoriteRole);
        emit emitMimeDataForFavorites(mimeDataFor(index));
    }
}

void ThumbnailCanvas::trashClicked()
{
    emit emitDeleteRecipeFile(hoveredIndex_);
    updateHoverWidgets({});
}

void ThumbnailCanvas::exportClicked()
{
    emit emitExportRecipeFile(hoveredIndex_);
    updateHoverWidgets({});
}

// Runs when the field reports the end of editing, by Return or by losing the focus. The field is
// parked in either case; a rename is requested only for a valid item and an acceptable name that
// differs from the displayed one. Clearing the text makes a repeated report harmless, as an empty
// name is refused.
void ThumbnailCanvas::renameIndexFromLineEdit()
{
    renameField_->move(0, -20);
    updateHoverWidgets({});
    const QString text = renameField_->text();
    if (renameIndex_.isValid() && acceptableRecipeName(text) &&
        text != QModelIndex(renameIndex_).data(Qt::DisplayRole).toString()) {
        const QModelIndex index = renameIndex_;
        // Reset before the signal: if its receiver takes the focus, for instance with a message
        // box, editingFinished can come in again while the text is still in the field, and the
        // invalid index then stops a second rename.
        renameIndex_ = QPersistentModelIndex();
        emit emitRenameRecipeFile(index, text);
    }
    renameField_->clear();
}

void ThumbnailCanvas::updatePreviewFromScroll()
{
    const QModelIndex index = indexUnderCursor();
    // When scrolling has ended on empty ground, the posted Leave reaches the hover panel's branch
    // in eventFilter, which parks the panel and resets the preview.
    QCoreApplication::postEvent(hoverPanel_, index.isValid() ? new QEvent(QEvent::Enter) : new QEvent(QEvent::Leave));
}

// Takes an index of the source model. An item that has had no thumbnail yet has no key, and
// nothing is removed.
void ThumbnailCanvas::dropCachedImage(const QModelIndex& sourceIndex)
{
    const QVariant key = sourceIndex.data(Qt::DecorationRole);
    if (key.isValid())
        cache_.remove(key.toULongLong());
}

// Has to run before the change, while the item still holds the old key; afterwards the old picture
// could no longer be found in the cache.
void ThumbnailCanvas::modelDataAboutToChange(const QModelIndex& index, int role)
{
    if (role == Qt::DecorationRole)
        dropCachedImage(index);
}

// end is inclusive, and the rows still exist at this point, so their keys can be read.
void ThumbnailCanvas::modelRowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    const QAbstractItemModel* m = categorizedModel_;
    if (!m)
        return;
    for (int row = start; row <= end; ++row) {
        const QModelIndex index = m->index(row, 0, parent);
        dropCachedImage(index);
        // A category row takes its items' pictures with it.
        for (int child = 0; child < m->rowCount(index); ++child)
            dropCachedImage(m->index(child, 0, index));
    }
}

void ThumbnailCanvas::clearThumbImageMap()
{
    cache_.clear();
}

// ---- rendering ----

void ThumbnailCanvas::updateThumbnailsToImage(const ImagePtr& image)
{
    HM_LOG(GUI_NOTICE, "ThumbnailCanvas::updateThumbnailsToImage ", formatPointer(image.get()));
    resizeImageForThumbnails(image);
    HM_LOG(GUI_NOTICE, "ThumbnailCanvas::updateThumbnailsToImage done");
}

void ThumbnailCanvas::resizeImageForThumbnails(const ImagePtr& image)
{
    if (closing_) {
        HM_LOG(GUI_NOTICE, "ThumbnailCanvas::resizeImageForThumbnails ", formatPointer(this),
               " done early, because we're closing");
        return;
    }
    if (!sizeUpdates_)
        return;
    HM_ASSERT(engine_);
    HM_ASSERT(image);
    // Thumbnails of the older picture are stale already: none of them runs on.
    cancelEngineJobs();
    // Has to be set before updateCanvasSize is called at the end, which returns at once without
    // it; the first picture would otherwise get no scroll range.
    hasImage_ = true;

    // Without a full image size the picture is the whole image.
    const int fullWidth = imageWidth_ > 0 ? imageWidth_ : int(image->bounds().width());
    const int fullHeight = imageHeight_ > 0 ? imageHeight_ : int(image->bounds().height());
    // The cells are of the shown shape; the picture is scaled as stored.
    QSize target = shownSize(orientation_, thumbSize());
    // If either side of the full image is shorter than the target, both sides of the full size are
    // used, so nothing is scaled up and the shape is kept. An image of 120 x 80 for a 150 x 100
    // cell stays 120 x 80, and paintEvent stretches it to the cell.
    if (fullWidth < target.width() || fullHeight < target.height())
        target = QSize(fullWidth, fullHeight);

    const auto source = boost::make_shared<ImageNode>(image);
    const auto scale = boost::make_shared<Scale>(ScaleParams{"SC", target.width(), target.height()}, source);
    const auto graph = boost::make_shared<NodeGraph>("Scaled Image", scale);
    const GraphRunnerContextPtr ctx = engine_->newGraphRunnerContext();
    ctx->setFullImageSize(fullWidth, fullHeight);
    const auto task = boost::make_shared<GraphRunnerTask>(graph, ctx);
    task->setResultImage(
        Image::createAtOrigin(engine_->pixelPool(), {target.width(), target.height()}, image->colorMode()));
    // The glue has to be in place before the submission: the engine's reports look for it in the
    // task, and they can come from another thread as soon as the task is submitted.
    task->setWatcherContext(static_cast<QObject*>(new ResizeForThumbGlue(task, this)));
    resizeSubmission_ = engine_->submit(task);
    updateCanvasSize(viewport()->width(), viewport()->height());
    HM_LOG(GUI_NOTICE, "ThumbnailCanvas::resizeImageForThumbnails done");
}

// Starts one render per recipe from the scaled picture, in two batches: the thumbnails in view go
// first, the others wait in a held batch. Batches of an earlier picture are cancelled before they
// are replaced, so their renders do not compete with the new ones.
void ThumbnailCanvas::updateThumbnailsToResizedImage(const ImagePtr& image)
{
    HM_LOG(GUI_NOTICE, "ThumbnailCanvas::updateThumbnailsToResizedImage ", formatPointer(image.get()));
    if (closing_) {
        HM_LOG(GUI_NOTICE, "ThumbnailCanvas::updateThumbnailsToResizedImage ", formatPointer(image.get()),
               " done early, because we're closing");
        return;
    }
    HM_ASSERT(image);
    HM_ASSERT(categorizedModel_);
    if (visibleBatch_)
        visibleBatch_->cancel();
    if (heldBatch_)
        heldBatch_->cancel();
    visibleBatch_ = engine_->newBatch();
    heldBatch_ = engine_->newBatch();
    heldBatch_->hold = true;

    const Point size{std::int32_t(image->bounds().width()), std::int32_t(image->bounds().height())};
    const Point full{imageWidth_ > 0 ? imageWidth_ : size.x, imageHeight_ > 0 ? imageHeight_ : size.y};
    // Computed once for the whole loop, since grid() walks all categories.
    const Grid g = grid();
    const QRect canvasRect = viewport()->rect();
    const int count = categorizedModel_->count();
    for (int n = 0; n < count; ++n) {
        // Caught for each recipe, so one that cannot be set up is reported and keeps its old
        // thumbnail while the loop goes on with the rest.
        try {
            const QModelIndex index = categorizedModel_->indexForRow(n);
            const QModelIndex shown = proxy_->mapFromSource(index);
            // An item hidden by the filter maps to an invalid index and goes to the held batch. It
            // is still rendered, so its picture can be there when the filter is cleared.
            const bool visible = shown.isValid() && visualRect(g, shown).intersects(canvasRect);
            const RecipePackagePtr package = categorizedModel_->blueprintAt(n);
            const GraphRunnerTaskPtr task = FullSizeRender::renderTask(*engine_, *package, image, full);
            task->setResultImage(Image::createAtOrigin(engine_->pixelPool(), size, image->colorMode()));
            // The glue gets the source index, which is the kind copyImageToIndex accepts; a proxy
            // index would be turned away there.
            task->setWatcherContext(static_cast<QObject*>(new ThumbIndexGlue(task, this, index)));
            (visible ? visibleBatch_ : heldBatch_)->start(task);
        } catch (const std::exception& e) {
            HM_REPORT_IGNORED(e);
        }
    }
    // Comes after the loop, so no held render can start before all those in view have been handed
    // over.
    heldBatch_->unhold();
    HM_LOG(GUI_NOTICE, "ThumbnailCanvas::updateThumbnailsToResizedImage done");
}

// Converts a rendered image to display colours, turns it to the shown orientation and caches it
// for the item at the source index. A result for an invalid index, for another model or for a
// closing canvas is dropped. If memory runs out, the function returns before the model is touched,
// so the item keeps the thumbnail it had.
void ThumbnailCanvas::copyImageToIndex(const QModelIndex& index, const ImagePtr& image)
{
    HM_LOG(GUI_INFO, "ThumbnailCanvas::copyImageToIndex ", formatPointer(image.get()));
    HM_ASSERT(image);
    if (!index.isValid() || closing_ || !categorizedModel_ || index.model() != categorizedModel_)
        return;
    const int width = int(image->bounds().width());
    const int height = int(image->bounds().height());
    std::shared_ptr<SaferQImage> thumb;
    try {
        thumb = std::make_shared<SaferQImage>(*pixelPool_, width, height);
    } catch (const std::bad_alloc&) {
        HM_LOG(GUI_WARNING, "ThumbnailCanvas::copyImageToIndex no memory for a ", width, "x", height,
               " thumbnail; skipped");
        return;
    }
    const ColorMode& mode = image->colorMode();
    // The image's bounds need not start at 0, so rows are addressed from x0 and y0, while the
    // thumbnail's rows count from 0.
    const int x0 = image->bounds().x0;
    const int y0 = image->bounds().y0;
    // The colour transform is applied to 8-bit and 16-bit RGB rows; an image of another colour
    // mode becomes a plain grey thumbnail.
    if (mode == ColorModeRGB8() || mode == ColorModeRGB16()) {
        const bool deep = mode == ColorModeRGB16();
        for (int y = 0; y < height; ++y) {
            HM_LOG(GUI_DEBUG, "ImageDisplay copyImageToLabel scanline ", y);
            const std::uint8_t* row = image->pixelAt(x0, y0 + y);
            if (deep)
                applyIccTransform(colourTransform_, reinterpret_cast<const std::uint16_t*>(row), thumb->scanLine(y),
                                  width);
            else
                applyIccTransform(colourTransform_, row, thumb->scanLine(y), width);
        }
    } else {
        thumb->fill(QColor(128, 128, 128));
    }
    // Orientation 1 needs no turning. For the others the rows are written into a second image of
    // the shown size, since a quarter turn makes 150 x 100 into 100 x 150 and cannot be done in
    // place.
    if (orientation_ != 1) {
        const QSize shown = shownSize(orientation_, QSize(width, height));
        std::shared_ptr<SaferQImage> turned;
        try {
            turned = std::make_shared<SaferQImage>(*pixelPool_, shown.width(), shown.height());
        } catch (const std::bad_alloc&) {
            HM_LOG(GUI_WARNING, "ThumbnailCanvas::copyImageToIndex no memory to turn a ", width, "x", height,
                   " thumbnail; skipped");
            return;
        }
        orientRows(*thumb, turned->bits(), turned->bytesPerLine(), orientation_, 0, shown.height());
        thumb = std::move(turned);
    }
    // The image's address serves as the key. It is unique among cached pictures because the cache
    // keeps them alive, and the item's previous picture is still in there, so the new key differs
    // from the old one. It has to be read before thumb is moved from.
    const auto key = std::uint64_t(reinterpret_cast<std::uintptr_t>(thumb.get()));
    cache_.insert(key, std::move(thumb));
    // Announced first (dataAboutToChange): the item's previous picture leaves the cache.
    categorizedModel_->setData(index, QVariant::fromValue<qulonglong>(key), Qt::DecorationRole);
    // For an item that the filter hides the rectangle is empty, and nothing is repainted.
    viewport()->update(visualRect(proxy_->mapFromSource(index)));
    // The thumbnail has its pixels: the jobs that ended need not keep their results.
    for (const BatchPtr& batch : {visibleBatch_, heldBatch_})
        if (batch)
            batch->forgetFinished();
    HM_LOG(GUI_INFO, "ThumbnailCanvas::copyImageToIndex done");
}

void ThumbnailCanvas::cancelEngineJobs()
{
    HM_LOG(GUI_NOTICE, "ThumbnailCanvas::cancelEngineJobs ", formatPointer(this), " done");
    // The members are emptied before the cancels run, because a cancel can report a job's end on
    // this same thread. A second call, such as the destructor's after closeEvent, then finds
    // nothing left to cancel.
    const util::fj::SubmissionPtr submission = std::move(resizeSubmission_);
    const BatchPtr visible = std::move(visibleBatch_);
    const BatchPtr held = std::move(heldBatch_);
    if (submission)
        submission->cancel();
    if (visible)
        visible->cancel();
    if (held)
        held->cancel();
}

} // namespace hm
