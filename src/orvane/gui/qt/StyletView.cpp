/*
 * Shows a two-level model, stylets with their knobs, as a column of reused row widgets. One walk
 * over the visible rows yields the geometry for layout, hit tests and the scroll range. Signals
 * from the row widgets come back to slots that write the model, lay the rows out again and report
 * the change, at once or after a delay that gathers quick changes. A drag rearranges the real rows
 * while it moves, so a snapshot taken before the first change is either put back when the drag
 * leaves or dropped when it lands. Neighbouring views hand the cursor to each other.
 */
#include "orvane/gui/qt/StyletView.h"

#include "orvane/gui/qt/HMParamItem.h"
#include "orvane/gui/qt/HMParamItemSignalManager.h"
#include "orvane/gui/qt/HMStyletItem.h"
#include "orvane/gui/qt/HMStyletItemSignalManager.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/StyletSpinBox.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <QCursor>
#include <QDragMoveEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

namespace hm {

namespace {

const QString kBasics = QStringLiteral("basics");
constexpr int kEditorWidth = 38;

// The places after the point of v as a row's value label shows it.
int decimalPlaces(double v)
{
    // Examples: 0.25 gives 2 and 3 gives 0. A value written with an exponent, such as 1e-05, has
    // no places to count and gets 6, the most that edit() allows.
    const QString text = QString::number(v, 'g', 6);
    if (text.contains(QLatin1Char('e')))
        return 6;
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    return point < 0 ? 0 : int(text.size() - point - 1);
}

// Sets a flag for a scope and puts its old value back on every way out.
class FlagScope {
public:
    FlagScope(bool& flag, bool value) : flag_(flag), old_(flag) { flag_ = value; }
    ~FlagScope() { flag_ = old_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool old_;
};

// A deep copy of item and its children, data roles included.
QStandardItem* cloneTree(const QStandardItem& item)
{
    // QStandardItem::clone() copies the item's data but not its children, hence the recursion. The
    // caller owns the returned tree.
    QStandardItem* copy = item.clone();
    for (int r = 0; r < item.rowCount(); ++r)
        for (int c = 0; c < item.columnCount(); ++c)
            if (const QStandardItem* child = item.child(r, c))
                copy->setChild(r, c, cloneTree(*child));
    return copy;
}

// The caller owns the copies until it appends them to a model, which then takes them over.
std::vector<QStandardItem*> cloneTopRows(const QStandardItemModel& model)
{
    std::vector<QStandardItem*> rows;
    rows.reserve(model.rowCount());
    for (int r = 0; r < model.rowCount(); ++r)
        if (const QStandardItem* item = model.item(r))
            rows.push_back(cloneTree(*item));
    return rows;
}

// An invalid index has no name and does not match, so callers may pass the parent of a top row.
bool isBasics(const QModelIndex& index)
{
    return index.data(NameRole).toString() == kBasics;
}

} // namespace

// The slider timer gets no parent, so the destructor deletes it.
StyletView::StyletView(QWidget* parent)
    : OrvaneView(parent),
      styletItemSignals(new HMStyletItemSignalManager(this)),
      paramItemSignals(new HMParamItemSignalManager(this)),
      sliderTimer(new QTimer),
      spinBox(new StyletSpinBox(viewport()))
{
    HM_LOG(GUI_INFO, "StyletView::ctor running");
    HM_LOG(GUI_INFO, "StyletView::geometry().x(): ", geometry().x());
    HM_LOG(GUI_INFO, "StyletView::geometry().y(): ", geometry().y());
    setEditTriggers(EditKeyPressed);
    setSelectionMode(SingleSelection);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setMouseTracking(true);
    // Resizes of the viewport reach eventFilter() this way, which lays the rows out again.
    viewport()->installEventFilter(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // commitLater() and editorValueChanged() start the timer with CommitDelayMs, which replaces
    // this interval.
    sliderTimer->setInterval(100);
    spinBox->hide();
    spinBox->setGeometry(50, 50, kEditorWidth, 20);
    spinBox->setFrame(false);
    spinBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spinBox->setMaximum(100);

    connect(spinBox, &StyletSpinBox::enterPressed, this, &StyletView::spinBoxEnterPressed);
    // editingFinished comes on Return and on loss of focus, so one edit can send it twice; the
    // slot ignores it once the field is hidden.
    connect(spinBox, &QAbstractSpinBox::editingFinished, this, &StyletView::spinBoxShouldClose);
    connect(sliderTimer, &QTimer::timeout, this, &StyletView::sliderTimerTriggered);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &StyletView::scrollBarFired);

    using S = HMStyletItemSignalManager;
    connect(styletItemSignals, &S::visibilityClicked, this, &StyletView::changeStyletVisibility);
    connect(styletItemSignals, &S::trashClicked, this, &StyletView::removeStylet);
    connect(styletItemSignals, &S::newDragStarted, this, &StyletView::setDragCurrentIndex);
    connect(styletItemSignals, &S::focusThisElement, this, &StyletView::changeCurrentFocus);
    connect(styletItemSignals, &S::mouseEntered, this, &StyletView::mouseEnteredIndex);
    connect(styletItemSignals, &S::mouseLeft, this, &StyletView::mouseLeftIndex);
    using P = HMParamItemSignalManager;
    connect(paramItemSignals, &P::expanderClicked, this, &StyletView::changeStyletExpand);
    connect(paramItemSignals, &P::sliderChanged, this, &StyletView::changeStyletValue);
    connect(paramItemSignals, &P::offsetSlider, this, &StyletView::offsetSliderValue);
    connect(paramItemSignals, &P::editIndex, this, &StyletView::editIndexValue);
    connect(paramItemSignals, &P::hideCursor, this, &StyletView::hideCursor);
    connect(paramItemSignals, &P::restoreCursor, this, &StyletView::restoreCursor);
    connect(paramItemSignals, &P::focusThisElement, this, &StyletView::changeCurrentFocus);
    connect(paramItemSignals, &P::mouseEntered, this, &StyletView::mouseEnteredIndex);
    connect(paramItemSignals, &P::mouseLeft, this, &StyletView::mouseLeftIndex);
    HM_LOG(GUI_INFO, "StyletView::ctor finished");
}

StyletView::~StyletView()
{
    HM_LOG(GUI_INFO, "StyletView::dtor running");
    delete sliderTimer;
    // A view destroyed in the middle of a drag still owns the copied rows.
    for (QStandardItem* item : dragSnapshot_)
        delete item;
    HM_LOG(GUI_INFO, "StyletView::dtor finished");
}

void StyletView::setModel(QAbstractItemModel* newModel)
{
    // Without this, setting a model again would leave its old connections in place and each slot
    // would run twice.
    if (QAbstractItemModel* old = model())
        disconnect(old, nullptr, this, nullptr);
    OrvaneView::setModel(newModel);
    if (!newModel)
        return;
    connect(newModel, &QAbstractItemModel::rowsRemoved, this, &StyletView::modelRowsRemoved);
    connect(newModel, &QAbstractItemModel::rowsInserted, this, &StyletView::modelRowsInserted);
    connect(newModel, &QAbstractItemModel::modelReset, this, &StyletView::modelWasReset);
}

void StyletView::setShowEphemeral(bool show)
{
    showEphemeral = show;
    layoutItemWidgets();
    viewport()->update();
}

// 0 is no row, 1 a stylet header, 2 a knob. The callers tell headers from knobs by this number
// alone.
int StyletView::indexDepth(const QModelIndex& index)
{
    if (!index.isValid())
        return 0;
    return index.parent().isValid() ? 2 : 1;
}

// walkRows() takes a knob's height straight from HMParamItem::RowHeight, so the knob case here
// must stay equal to it.
int StyletView::rowHeight(const QModelIndex& index) const
{
    switch (indexDepth(index)) {
    case 1:
        return compactRows ? 10 : HMStyletItem::RowHeight;
    case 2:
        return HMParamItem::RowHeight;
    default:
        return 0;
    }
}

// The order of the tests is the rule: the basics block stays hidden even when it holds the cursor,
// while the current row shows even in a collapsed stylet. A collapsed stylet with four knobs and
// the cursor on knob 2 shows knobs 0 and 2.
bool StyletView::isIndexHidden(const QModelIndex& index) const
{
    if (!index.isValid() || !index.model())
        return true;
    if (isBasics(index) || isBasics(index.parent()))
        return true;
    if (index == currentIndex())
        return false;
    // Rows of another model (the preview), headers and each stylet's first knob show whether or
    // not the stylet is expanded.
    if (index.model() != model() || !index.parent().isValid() || index.row() == 0)
        return false;
    return !index.parent().data(ExpandedRole).toBool();
}

// Stacks the visible rows from y downwards and calls visit(index, top, height) for each. Returns
// the y below the last row, or the top of the row at which visit returned false. A hidden header
// takes its whole block with it. With y = -30 and a header 10 high, the first knob is visited at
// -20.
template <class Visit>
int StyletView::walkRows(const QAbstractItemModel* m, int y, Visit&& visit) const
{
    if (!m)
        return y;
    const int tops = m->rowCount();
    for (int t = 0; t < tops; ++t) {
        const QModelIndex top = m->index(t, 0);
        if (isIndexHidden(top))
            continue;
        const int h = rowHeight(top);
        if (!visit(top, y, h))
            return y;
        y += h;
        const int knobs = m->rowCount(top);
        for (int k = 0; k < knobs; ++k) {
            const QModelIndex knob = m->index(k, 0, top);
            if (isIndexHidden(knob))
                continue;
            if (!visit(knob, y, HMParamItem::RowHeight))
                return y;
            y += HMParamItem::RowHeight;
        }
    }
    return y;
}

// The preview starts where the recipe starts if its first row asks to replace it, otherwise right
// below the recipe's last row.
int StyletView::ephemeralTop(const QAbstractItemModel* ephemeral) const
{
    const int top = -verticalScrollBar()->value();
    if (ephemeral && ephemeral->rowCount() > 0 && ephemeral->index(0, 0).data(ReplaceRole).toBool())
        return top;
    return walkRows(model(), top, [](const QModelIndex&, int, int) { return true; });
}

QRect StyletView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || isIndexHidden(index))
        return {};
    const QAbstractItemModel* m = index.model();
    // A row of another model is taken to belong to the preview, which has its own starting point.
    const int start = m == model() ? -verticalScrollBar()->value() : ephemeralTop(m);
    QRect found;
    walkRows(m, start, [&](const QModelIndex& row, int top, int height) {
        if (row != index)
            return true;
        found = QRect(0, top, viewport()->width(), height);
        return false;
    });
    return found;
}

// Only y counts. The lower edge belongs to the next row: a row at 0 with height 10 covers 0 to 9.
// A point below the rows gives an invalid index, which dragMoveEvent() reads as "at the end".
QModelIndex StyletView::indexAt(const QPoint& point) const
{
    QModelIndex hit;
    walkRows(model(), -verticalScrollBar()->value(), [&](const QModelIndex& row, int top, int height) {
        if (point.y() < top || point.y() >= top + height)
            return true;
        hit = row;
        return false;
    });
    return hit;
}

QSize StyletView::contentSize() const
{
    const int scroll = verticalScrollBar()->value();
    // The walk starts above the viewport by the scroll value, so adding it back gives a height
    // that does not depend on scrolling: scroll 40 and bottom 260 make 300. Preview rows are not
    // counted.
    const int bottom = walkRows(model(), -scroll, [](const QModelIndex&, int, int) { return true; });
    return {viewport()->width(), std::max(bottom + scroll, viewport()->height())};
}

void StyletView::updateViewportSize()
{
    QScrollBar* bar = verticalScrollBar();
    const int overflow = contentSize().height() - viewport()->height();
    if (overflow > 0) {
        // 300 pixels of rows in a viewport of 200 give the range 0 to 100. A smaller range can
        // pull the scroll value down, which runs scrollBarFired() and a nested layout; that one
        // finds the same range and ends.
        bar->setRange(0, overflow);
    } else {
        bar->setRange(0, 0);
        bar->setValue(0);
    }
    viewport()->update();
}

// The pool grows by one widget at a time, so callers must ask for 0, 1, 2 and so on without gaps.
// Widgets are reused by later layouts; the viewport is their parent.
HMStyletItem* StyletView::headerWidget(int at)
{
    if (at < static_cast<int>(styletItems.size()))
        return styletItems[at];
    auto* item = new HMStyletItem(viewport());
    item->connectTo(styletItemSignals);
    item->installEventFilter(this);
    styletItems.push_back(item);
    item->show();
    return item;
}

HMParamItem* StyletView::knobWidget(int at)
{
    if (at < static_cast<int>(paramItems.size()))
        return paramItems[at];
    auto* item = new HMParamItem(viewport());
    item->connectTo(paramItemSignals);
    // Taken over when the widget is made; reusing the widget does not set it again here.
    item->compact = compactRows;
    item->installEventFilter(this);
    paramItems.push_back(item);
    item->show();
    return item;
}

// Widgets past usedHeaders_ are parked and may still carry the index of an earlier layout, so they
// are not searched.
HMStyletItem* StyletView::headerBoundTo(const QModelIndex& top) const
{
    for (int i = 0; i < usedHeaders_; ++i)
        if (styletItems[i]->modelIndex() == top)
            return styletItems[i];
    return nullptr;
}

// Binds pooled widgets to the rows in sight and parks the rest. It must run after a change of the
// rows, the cursor, an expanded state or the scroll value, because each of these moves rows or
// changes which are visible.
void StyletView::layoutItemWidgets()
{
    int headers = 0;
    int knobs = 0;
    const int width = viewport()->width();
    const int bandBottom = viewport()->height();
    // One pass over the rows places each on the y the walk has reached; only rows that
    // reach into the viewport are bound.
    const auto place = [&](const QModelIndex& row, int top, int height) {
        // Rows out of sight still return true: the walk has to reach the end, since its result is
        // where the preview starts.
        if (top + height <= 0 || top >= bandBottom)
            return true;
        HMItemWidget* widget = indexDepth(row) == 1 ? static_cast<HMItemWidget*>(headerWidget(headers++))
                                                    : static_cast<HMItemWidget*>(knobWidget(knobs++));
        widget->bind(row, this);
        widget->setGeometry(0, top, width, height);
        return true;
    };

    std::unique_ptr<QStandardItemModel> hovered;
    bool replace = false;
    if (showEphemeral && ephemeralModel) {
        hovered = std::make_unique<QStandardItemModel>();
        // appendRow() takes the copies over, so they go away with the temporary model at the end
        // of this function.
        for (QStandardItem* row : cloneTopRows(*ephemeralModel))
            hovered->appendRow(row);
        replace = hovered->rowCount() > 0 && hovered->index(0, 0).data(ReplaceRole).toBool();
    }
    const int top = -verticalScrollBar()->value();
    // When the preview replaces the recipe, the recipe's rows are not placed at all and their
    // widgets are free for the preview.
    const int recipeBottom = replace ? top : walkRows(model(), top, place);
    if (hovered)
        walkRows(hovered.get(), recipeBottom, place);

    // Widgets without a row are moved past the right edge instead of being hidden, so the next
    // layout need not show them again.
    const int parkX = width + verticalScrollBar()->width();
    for (std::size_t i = headers; i < styletItems.size(); ++i)
        styletItems[i]->move(parkX, 0);
    for (std::size_t i = knobs; i < paramItems.size(); ++i)
        paramItems[i]->move(parkX, 0);
    // Stored before updateViewportSize(), which can run a nested layout through the scroll bar;
    // stored afterwards, these counts would overwrite the newer ones.
    usedHeaders_ = headers;
    usedKnobs_ = knobs;
    updateViewportSize();
    // The rows bound to the copy keep indexes that are now invalid: display only.
}

// Paints the background only; the row widgets are children of the viewport and paint themselves.
void StyletView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), QColor(230, 230, 230));
}

void StyletView::resizeEvent(QResizeEvent* event)
{
    OrvaneView::resizeEvent(event);
    updateViewportSize();
}

bool StyletView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == viewport()) {
        // Before the window is visible a resize lays nothing out.
        if (type == QEvent::Resize && window()->isVisible())
            layoutItemWidgets();
        return OrvaneView::eventFilter(watched, event);
    }
    auto* row = qobject_cast<HMItemWidget*>(watched);
    if (!row)
        return OrvaneView::eventFilter(watched, event);
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        // The pointer is still over the view: a knob row has taken the drag.
        dragLeftPending_ = false;
        break;
    case QEvent::DragLeave:
        dragLeft();
        break;
    case QEvent::Drop:
        // The row widget took the drop, so dropEvent() of this view does not see it; the drag has
        // to be settled from here.
        finishDrop();
        break;
    case QEvent::Enter:
    case QEvent::Leave: {
        if (!window()->isVisible())
            break;
        const QModelIndex index = row->modelIndex();
        // Entering a knob counts as entering its stylet: the trash button sits on the header.
        const QModelIndex top = indexDepth(index) == 2 ? index.parent() : index;
        HMStyletItem* header = top.isValid() ? headerBoundTo(top) : nullptr;
        if (!header)
            break;
        // Leaving hides the button only if the cursor is in another stylet; the current stylet
        // keeps it.
        if (type == QEvent::Enter)
            header->showTrash();
        else if (currentIndex().parent() != top)
            header->hideTrash();
        break;
    }
    default:
        break;
    }
    return OrvaneView::eventFilter(watched, event);
}

// No value for a header, a knob without both bounds, or NaN. Bounds in reverse order are swapped,
// since std::clamp needs the lower one first: with bounds 100 and 0, 130 becomes 100.
std::optional<double> StyletView::clampKnobValue(const QModelIndex& knob, double v)
{
    if (indexDepth(knob) != 2)
        return std::nullopt;
    const QVariant minimum = knob.data(MinimumRole);
    const QVariant maximum = knob.data(MaximumRole);
    if (!minimum.isValid() || !maximum.isValid() || std::isnan(v))
        return std::nullopt;
    const double lo = std::min(minimum.toDouble(), maximum.toDouble());
    const double hi = std::max(minimum.toDouble(), maximum.toDouble());
    return std::clamp(v, lo, hi);
}

// A power of ten from the knob's range. A span of 100 gives 100 / 50 = 2, rounded down to 1; a
// span of 1 gives 0.02, rounded down to 0.01; a span of 1000 would give 10 and is held at 1.
double StyletView::knobStep(const QModelIndex& knob)
{
    const double span = std::abs(knob.data(MaximumRole).toDouble() - knob.data(MinimumRole).toDouble());
    // Written as a negation so that NaN also ends here; the logarithm below needs a span above 0.
    if (!(span > 0) || !std::isfinite(span))
        return 1;
    // About fifty steps or more over the range, never finer than a ten-thousandth.
    return std::clamp(std::pow(10.0, std::floor(std::log10(span / 50))), 0.0001, 1.0);
}

// With a step of 0.01, ten steps from 0.253 reach 0.353, which rounds to 0.35. The result may lie
// outside the bounds; writeKnobValue() clamps it.
double StyletView::steppedValue(const QModelIndex& knob, double steps)
{
    const double step = knobStep(knob);
    const double moved = knob.data(ValueRole).toDouble() + steps * step;
    // On the step's grid, without the binary fraction's noise (0.1 + 0.2).
    return std::round(moved / step) * step;
}

// Returns true only when it passed a new value to the model, and callers schedule a report on
// that. The comparison uses the clamped value, so pushing a knob at its maximum of 100 to 110
// changes nothing. Reporting is left to the caller.
bool StyletView::writeKnobValue(const QModelIndex& knob, double v)
{
    if (!model() || knob.model() != model())
        return false;
    const std::optional<double> value = clampKnobValue(knob, v);
    if (!value || knob.data(ValueRole).toDouble() == *value)
        return false;
    model()->setData(knob, *value, ValueRole);
    return true;
}

// Each call restarts the delay, so a run of quick changes ends in one report and one undo step
// request.
void StyletView::commitLater()
{
    pendingCommit_ = true;
    sliderTimer->stop();
    sliderTimer->start(CommitDelayMs);
}

void StyletView::commitNow()
{
    if (!pendingCommit_)
        return;
    sliderTimer->stop();
    // Cleared before the signals go out, so a slot that leads back here does not report the same
    // change twice.
    pendingCommit_ = false;
    emit knobsChanged();
    viewport()->update();
    emit newUndoRedoReady();
}

// Reports without testing pendingCommit_, because editorValueChanged() starts the timer without
// setting it.
void StyletView::sliderTimerTriggered()
{
    pendingCommit_ = false;
    emit knobsChanged();
    viewport()->update();
    // The timer repeats by default; without the stop it would report again after each interval.
    sliderTimer->stop();
    emit newUndoRedoReady();
}

// Moves the cursor to a visible row of this view's model; any other index, including an invalid
// one, clears it. While focusEnabled is false neither happens, which keeps the cursor out of the
// row swaps of a drag.
void StyletView::changeCurrentFocus(QModelIndex index)
{
    if (!focusEnabled)
        return;
    if (index.isValid() && index.model() == model() && !isIndexHidden(index)) {
        QModelIndex target = index;
        try {
            // The cursor rests on knobs: a header passes it to its first knob, which a collapsed
            // stylet shows too.
            if (indexDepth(index) == 1)
                target = model()->index(0, 0, index);
            setCurrentIndex(target);
        } catch (const std::exception& e) {
            HM_LOG(GUI_WARNING, "StyletView::changeCurrentFocus caught an exception: ", e.what());
        }
        // The old flags go before the new one is set. The header's is cleared as well, since rows
        // can arrive with it set, and findFlaggedRow() would prefer it to the knob's.
        if (currentParam.isValid())
            model()->setData(currentParam, false, CurrentRole);
        if (currentStylet.isValid())
            model()->setData(currentStylet, false, CurrentRole);
        currentParam = target;
        currentStylet = target.parent();
        // Placed after setCurrentIndex(), because the current row is visible even in a collapsed
        // stylet and so decides what is laid out.
        layoutItemWidgets();
        if (currentParam.isValid())
            model()->setData(currentParam, true, CurrentRole);
        // The neighbours give up their cursor, so that this view and the two beside it show one
        // between them.
        for (OrvaneView* other : {viewAbove.data(), viewBelow.data()})
            if (other)
                other->clearCurrentRow();
        setFocus(Qt::OtherFocusReason);
        return;
    }
    setCurrentIndex(QModelIndex());
    // With clearCurrentOnUnfocus off, the model keeps its current flags while the view forgets its
    // cursor; modelWasReset() relies on this.
    if (clearCurrentOnUnfocus && model()) {
        if (currentParam.isValid())
            model()->setData(currentParam, false, CurrentRole);
        if (currentStylet.isValid())
            model()->setData(currentStylet, false, CurrentRole);
    }
    currentParam = QPersistentModelIndex();
    currentStylet = QPersistentModelIndex();
}

void StyletView::modelWasReset()
{
    try {
        // The flags that came with the new rows must survive the clearing of the old cursor.
        FlagScope keepFlags(clearCurrentOnUnfocus, false);
        changeCurrentFocus(QModelIndex());
        layoutItemWidgets();
    } catch (const std::exception& e) {
        HM_LOG(GUI_WARNING, "StyletView::modelWasReset caught an exception: ", e.what());
    }
}

// Looks in the block of row first, then through the blocks from the top; within a block the header
// wins over its knobs. A flagged row hidden here is passed over. The model must not be null.
QModelIndex StyletView::findFlaggedRow(int first) const
{
    const QAbstractItemModel* m = model();
    const auto flagged = [&](const QModelIndex& row) {
        return row.data(CurrentRole).toBool() && !isIndexHidden(row);
    };
    const auto inBlock = [&](int t) -> QModelIndex {
        const QModelIndex top = m->index(t, 0);
        if (flagged(top))
            return top;
        for (int k = 0; k < m->rowCount(top); ++k)
            if (const QModelIndex knob = m->index(k, 0, top); flagged(knob))
                return knob;
        return {};
    };
    if (const QModelIndex found = inBlock(first); found.isValid())
        return found;
    for (int t = 0; t < m->rowCount(); ++t)
        if (const QModelIndex found = inBlock(t); found.isValid())
            return found;
    return {};
}

void StyletView::modelRowsInserted(QModelIndex, int start, int end)
{
    try {
        // Rows must be inserted one at a time: what follows looks at start alone.
        HM_ASSERT(start == end);
        if (const QModelIndex flagged = findFlaggedRow(start); flagged.isValid()) {
            changeCurrentFocus(flagged);
            viewport()->update();
            layoutItemWidgets();
            return;
        }
        // With no visible row flagged current, the new row itself takes the cursor.
        const QModelIndex top = model()->index(start, 0);
        if (top.isValid() && !isIndexHidden(top)) {
            changeCurrentFocus(top);
            viewport()->update();
            viewport()->setFocus(Qt::OtherFocusReason);
            viewport()->update();
            layoutItemWidgets();
        }
    } catch (const std::exception& e) {
        HM_LOG(GUI_WARNING, "StyletView::modelRowsInserted caught an exception: ", e.what());
    }
}

void StyletView::modelRowsRemoved(QModelIndex, int start, int end)
{
    try {
        // The signal comes after the removal, so a persistent index to a removed row is already
        // invalid.
        const auto removed = [&](const QPersistentModelIndex& i) {
            return !i.isValid() || (i.row() >= start && i.row() <= end);
        };
        if (removed(currentStylet) || removed(currentParam)) {
            currentStylet = QPersistentModelIndex();
            currentParam = QPersistentModelIndex();
        }
        // The last remaining row takes the cursor; with a single row or none left, no row is
        // chosen here.
        if (model()->rowCount() > 1)
            changeCurrentFocus(model()->index(model()->rowCount() - 1, 0));
        viewport()->update();
        layoutItemWidgets();
    } catch (const std::exception& e) {
        HM_LOG(GUI_WARNING, "StyletView::modelRowsRemoved caught an exception: ", e.what());
    }
}

void StyletView::spinBoxEnterPressed()
{
    // Taking the focus off the field makes it send editingFinished, which closes it.
    viewport()->setFocus(Qt::OtherFocusReason);
}

// An interim change restarts the delay and is reported by the timer; a final one cancels the delay
// and is reported at once.
void StyletView::editorValueChanged(QModelIndex, bool final)
{
    if (final) {
        sliderTimer->stop();
        emit knobsChanged();
    } else {
        sliderTimer->start(CommitDelayMs);
    }
}

void StyletView::indexNeedsUpdating(QModelIndex index)
{
    if (index.isValid())
        emit knobsChanged();
}

void StyletView::hideCursor()
{
    // The screen position is kept so that restoreCursor() can bring the pointer back to where the
    // drag began, however far it travelled.
    hiddenCursorPos = QCursor::pos();
    window()->setCursor(Qt::BlankCursor);
}

void StyletView::restoreCursor()
{
    QCursor::setPos(hiddenCursorPos);
    window()->unsetCursor();
}

void StyletView::toggleStyletVisibility()
{
    const QModelIndex current = currentIndex();
    if (!model() || !current.isValid())
        return;
    // The cursor may be on a knob or on a header; the flag belongs to the header.
    const QModelIndex stylet = indexDepth(current) == 2 ? current.parent() : current;
    model()->setData(stylet, !stylet.data(ShownRole).toBool(), ShownRole);
    setCurrentIndex(model()->index(0, 0, stylet));
    updateViewportSize();
    emit knobsChanged();
    layoutItemWidgets();
    emit newUndoRedoReady();
}

void StyletView::toggleStyletExpand()
{
    const QModelIndex current = currentIndex();
    if (!model() || !current.isValid())
        return;
    const QModelIndex stylet = indexDepth(current) == 2 ? current.parent() : current;
    model()->setData(stylet, !stylet.data(ExpandedRole).toBool(), ExpandedRole);
    // A current knob further down would stay visible in the collapsed stylet; the first knob is
    // shown in either state. Expanding changes the display only, so knobsChanged() is not sent.
    setCurrentIndex(model()->index(0, 0, stylet));
    updateViewportSize();
    layoutItemWidgets();
    emit newUndoRedoReady();
}

void StyletView::applyNumber(int number)
{
    applyValue(number);
}

// Writes to the current row, clamped to its bounds. A value that changes nothing schedules no
// report.
void StyletView::applyValue(double value)
{
    if (writeKnobValue(currentIndex(), value))
        commitLater();
    viewport()->update();
    // The row shows the value the recipe now holds, not the one it was bound with.
    layoutItemWidgets();
}

void StyletView::finishDragEvent()
{
    // -1 stands for no dragged row: the next drag move then inserts from the dragged data instead
    // of moving a row.
    dragRow = -1;
}

void StyletView::changeStyletExpand(bool expanded, QModelIndex index)
{
    if (!model() || index.model() != model())
        return;
    // The index is the knob that carries the expander, so its parent is the stylet to open or
    // close.
    const QModelIndex stylet = index.parent();
    changeCurrentFocus(stylet);
    model()->setData(stylet, expanded, ExpandedRole);
    layoutItemWidgets();
    emit newUndoRedoReady();
}

void StyletView::changeStyletValue(int value, QModelIndex index)
{
    if (!writeKnobValue(index, value))
        return;
    layoutItemWidgets();
    // Without liveUpdate the model already holds the new value, but no report is scheduled from
    // here.
    if (liveUpdate)
        commitLater();
}

void StyletView::offsetSliderValue(int delta, QModelIndex index)
{
    // The move is relative to the value the model holds now, so successive moves add up. With a
    // step of 0.01, a delta of 5 adds 0.05.
    if (index.model() != model())
        return;
    // One pixel is one of the knob's steps; a still pointer leaves the value as it is.
    if (delta == 0 || !writeKnobValue(index, steppedValue(index, delta)))
        return;
    layoutItemWidgets();
    if (liveUpdate)
        commitLater();
}

void StyletView::editIndexValue(QModelIndex index)
{
    if (!index.isValid() || index.model() != model())
        return;
    // Must come before edit(), which calls applyValue(), and that writes to the current row.
    changeCurrentFocus(index);
    edit(index, EditKeyPressed, nullptr);
}

void StyletView::changeStyletVisibility(bool shown, QModelIndex index)
{
    if (!model() || index.model() != model())
        return;
    model()->setData(index, shown, ShownRole);
    layoutItemWidgets();
    emit knobsChanged();
    emit newUndoRedoReady();
}

void StyletView::removeStylet(bool, QModelIndex index)
{
    if (!model() || index.model() != model() || indexDepth(index) != 1)
        return;
    const int row = index.row();
    // The cursor is cleared while the row still exists, so its flags can be taken off;
    // modelRowsRemoved() then picks the next row.
    changeCurrentFocus(QModelIndex());
    model()->removeRow(row);
    emit newUndoRedoReady();
    layoutItemWidgets();
}

void StyletView::mouseEnteredIndex(QModelIndex) {}

void StyletView::mouseLeftIndex(QModelIndex)
{
    layoutItemWidgets();
}

void StyletView::setDragCurrentIndex(int row)
{
    dragRow = row;
}

void StyletView::scrollBarFired(int)
{
    layoutItemWidgets();
}

// Opens the number field over a knob and returns true if it did. It refuses while a field is open,
// and for headers and knobs without bounds.
bool StyletView::edit(const QModelIndex& index, EditTrigger trigger, QEvent*)
{
    // A row this view hides has no field here: the view that shows it edits it.
    if (trigger != EditKeyPressed || state() == EditingState || index.model() != model() || isIndexHidden(index))
        return false;
    const std::optional<double> value = clampKnobValue(index, index.data(ValueRole).toDouble());
    if (!value)
        return false;
    const double step = knobStep(index);
    // One place finer than the step, and at least the places the value holds: a typed
    // point is taken, never dropped, and the stored value shows whole.
    const int stepPlaces = std::max(0, int(std::lround(-std::log10(step))));
    // A step of 0.01 has 2 places, so the field gets 3; a value of 0.12345 raises that to 5. The
    // limit is 6. The places are set first because the spin box rounds its range and value to
    // them.
    spinBox->setDecimals(std::min(6, std::max(stepPlaces + 1, decimalPlaces(*value))));
    const double minimum = index.data(MinimumRole).toDouble();
    const double maximum = index.data(MaximumRole).toDouble();
    spinBox->setRange(std::min(minimum, maximum), std::max(minimum, maximum));
    spinBox->setSingleStep(step);
    spinBox->setValue(*value);
    // Read back from the field, after its rounding, so that spinBoxShouldClose() can tell an
    // untouched field by plain comparison.
    openedWith_ = spinBox->value();
    editedKnob_ = index;
    // Writes back a stored value that lay outside its bounds, and lays the rows out before
    // visualRect() is asked for the place.
    applyValue(*value);
    const QRect r = visualRect(index);
    const QFontMetrics metrics(spinBox->font());
    // The field is made wide enough for both ends of the range and the value, with 6 pixels to
    // spare.
    int width = kEditorWidth;
    for (const double shown : {spinBox->minimum(), spinBox->maximum(), *value})
        width = std::max(width, metrics.horizontalAdvance(spinBox->textFromValue(shown)) + 6);
    // QRect::right() is the last pixel inside, hence the + 1: with right 199 and width 38 the
    // field starts at 162 and ends flush with the row.
    spinBox->setGeometry(r.right() + 1 - width, r.bottom() - 29, width, spinBox->height());
    spinBox->show();
    spinBox->raise();
    spinBox->setFocus(Qt::OtherFocusReason);
    spinBox->selectAll();
    setState(EditingState);
    return true;
}

void StyletView::spinBoxShouldClose()
{
    if (!spinBox->isVisible())
        return;
    // An untouched field leaves the knob as it was: the field may show fewer places
    // than the value holds.
    // The typed value belongs to the knob the field opened on, whatever is current by now.
    if (spinBox->value() != openedWith_ && writeKnobValue(editedKnob_, spinBox->value()))
        pendingCommit_ = true;
    // Cleared before the hide, so an editingFinished caused by the loss of focus finds no knob to
    // write to.
    editedKnob_ = QPersistentModelIndex();
    // The closed editor is a completed change: report it now, with any pending one.
    commitNow();
    spinBox->hide();
    viewport()->update();
    layoutItemWidgets();
    setState(NoState);
}

// Up and down move the cursor and may hand it to a neighbour; left and right change the current
// knob's value. Other actions are answered with an invalid index.
QModelIndex StyletView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const bool vertical = action == MoveUp || action == MoveDown;
    const bool horizontal = action == MoveLeft || action == MoveRight;
    if (!vertical && !horizontal)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !model()) {
        // The cursor is in a neighbour: the key moves it there.
        for (OrvaneView* other : {viewAbove.data(), viewBelow.data()}) {
            if (other && other->currentIndex().isValid()) {
                other->setFocus(Qt::OtherFocusReason);
                other->stepCursor(action, modifiers);
                break;
            }
        }
        // The neighbour moved its own cursor; this view has none to set.
        return {};
    }

    if (horizontal) {
        if (indexDepth(current) == 2) {
            // Ten steps for a key press, one with Ctrl: with a step of 0.01 that is 0.1 or 0.01.
            int steps = modifiers & Qt::ControlModifier ? 1 : 10;
            if (action == MoveLeft)
                steps = -steps;
            if (writeKnobValue(current, steppedValue(current, steps)))
                commitLater();
            viewport()->update();
            layoutItemWidgets();
        }
        return current;
    }

    QModelIndex r = action == MoveUp ? previousIndex(current) : nextIndex(current);
    // The cursor leaves this view when the next row is hidden here or there is no next row.
    const bool leaves = isIndexHidden(r) || r == current;
    if (action == MoveUp) {
        if (leaves && viewAbove && viewAbove->model() && viewAbove->model()->rowCount() > 0)
            viewAbove->focusLastRow();
    } else if (leaves) {
        if (viewBelow && viewBelow->model() && viewBelow->model()->rowCount() > 0)
            viewBelow->focusFirstRow();
        else
            r = current;
    }
    try {
        // A hidden row clears this view's cursor, which completes the move to a neighbour.
        changeCurrentFocus(r);
    } catch (const std::exception& e) {
        HM_LOG(GUI_WARNING, "StyletView::moveCursor caught an exception: ", e.what());
    }
    layoutItemWidgets();
    // Invalid when the cursor went to a neighbour, so the base class sets nothing here.
    return currentIndex();
}

// Copies the rows before a drag first changes them. Later moves of the same drag return early, so
// the copy keeps the state from before the drag, including which row was being dragged.
void StyletView::snapshotRows()
{
    if (hasDragSnapshot_)
        return;
    hasDragSnapshot_ = true;
    snapshotDragRow_ = dragRow;
    // All rows: a whole recipe dropped from the library replaces them.
    if (auto* rows = qobject_cast<QStandardItemModel*>(model()))
        dragSnapshot_ = cloneTopRows(*rows);
}

// Undoes a drag that left the view. Without a snapshot the drag changed nothing, and nothing is
// done.
void StyletView::restoreRows()
{
    if (!hasDragSnapshot_)
        return;
    hasDragSnapshot_ = false;
    // The copies move into a local list: from here they are either appended to the model, which
    // takes them over, or deleted.
    std::vector<QStandardItem*> snapshot = std::move(dragSnapshot_);
    dragSnapshot_.clear();
    auto* rows = qobject_cast<QStandardItemModel*>(model());
    if (!rows) {
        for (QStandardItem* item : snapshot)
            delete item;
        return;
    }
    {
        FlagScope noFocus(focusEnabled, false);
        // Blocked signals spare the views each step of the swap, but also mean that no view hears
        // of it; hence the explicit followReplacedRows() for this view and its neighbours.
        const QSignalBlocker quiet(rows);
        rows->removeRows(0, rows->rowCount());
        for (QStandardItem* item : snapshot)
            rows->appendRow(item);
    }
    dragRow = snapshotDragRow_;
    emit knobsChanged();
    for (StyletView* view : {this, qobject_cast<StyletView*>(viewAbove.data()), qobject_cast<StyletView*>(viewBelow.data())})
        if (view)
            view->followReplacedRows();
}

void StyletView::followReplacedRows()
{
    // The rows these pointed to are gone, so there are no old flags to clear; the cursor is found
    // again from the flags in the restored rows.
    currentParam = QPersistentModelIndex();
    currentStylet = QPersistentModelIndex();
    // The one row flagged current takes the cursor in the view that shows it.
    if (model() && model()->rowCount() > 0)
        if (const QModelIndex flagged = findFlaggedRow(0); flagged.isValid())
            changeCurrentFocus(flagged);
    layoutItemWidgets();
}

// Makes the dragged arrangement final. Without a snapshot the rows were not changed, so no undo
// step is asked for.
void StyletView::finishDrop()
{
    dragLeftPending_ = false;
    if (!hasDragSnapshot_)
        return;
    hasDragSnapshot_ = false;
    for (QStandardItem* item : dragSnapshot_)
        delete item;
    dragSnapshot_.clear();
    dragRow = -1;
    emit newUndoRedoReady();
    // The drop may have replaced rows the neighbours show.
    for (OrvaneView* other : {viewAbove.data(), viewBelow.data()})
        if (other)
            other->layoutItemWidgets();
}

void StyletView::dragEnterEvent(QDragEnterEvent* event)
{
    // An enter cancels the leave that dragLeft() has scheduled but not yet carried out.
    dragLeftPending_ = false;
    event->accept();
}

void StyletView::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
    dragLeft();
}

void StyletView::dragLeft()
{
    // Moving onto a knob row also leaves the viewport, and back again leaves the row;
    // only a leave that no enter follows within the same move leaves the view.
    dragLeftPending_ = true;
    // The zero timer runs once control is back in the event loop, so an enter or move handled
    // before then can clear the flag. With this as context, the call is dropped if the view is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (dragLeftPending_) {
            dragLeftPending_ = false;
            restoreRows();
        }
    });
}

void StyletView::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    // The rows are already in place from dragMoveEvent(); the drop only settles them.
    finishDrop();
}

// Puts the dragged stylet at the row under the pointer right away, so the user sees the result
// before dropping. A stylet that is already a row is moved; one from elsewhere is created from the
// dragged data.
void StyletView::dragMoveEvent(QDragMoveEvent* event)
{
    dragLeftPending_ = false;
    event->acceptProposedAction();
    QAbstractItemModel* m = model();
    if (!m)
        return;
    QModelIndex under = indexAt(event->position().toPoint());
    // A knob stands for its stylet: stylets are moved as whole blocks.
    if (indexDepth(under) == 2)
        under = under.parent();
    int target;
    if (under.isValid())
        target = under.row();
    else
        // Below the rows: the dragged stylet goes last.
        target = dragRow >= 0 ? m->rowCount() - 1 : m->rowCount();
    // Moves within the stylet's present row end here, so the rows are not rebuilt for each pixel.
    if (target == dragRow)
        return;

    snapshotRows();
    {
        FlagScope noFocus(focusEnabled, false);
        // The slots for inserted and removed rows must not react to the half-done move; the
        // signals and the layout at the end stand in for them.
        const QSignalBlocker quiet(m);
        auto* rows = qobject_cast<QStandardItemModel*>(m);
        if (rows && dragRow >= 0 && dragRow < rows->rowCount()) {
            // The dragged stylet is a row here already: move the row itself, so the
            // values edited since it was made go with it.
            const QList<QStandardItem*> taken = rows->takeRow(dragRow);
            // Taking the row out leaves one fewer. Of three rows, moving 0 to 2 leaves two, and
            // inserting at 2 puts it last.
            target = std::min(target, rows->rowCount());
            rows->insertRow(target, taken);
        } else {
            // The earlier copy of the dragged stylet goes first, so that it does not appear twice.
            if (dragRow >= 0 && dragRow < m->rowCount())
                m->removeRow(dragRow);
            target = std::min(target, m->rowCount());
            try {
                m->dropMimeData(event->mimeData(), event->dropAction(), target, 0, QModelIndex());
            } catch (const std::exception& e) {
                HM_LOG(GUI_WARNING, "StyletView::dragMoveEvent caught an exception: ", e.what());
            }
        }
    }
    // The next move starts from here, so a stylet that came from outside is from now on moved as a
    // row of this view.
    dragRow = target;
    emit knobsChanged();
    layoutItemWidgets();
}

} // namespace hm
