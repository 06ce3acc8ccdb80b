/*
 * Shows one knob as a row and turns mouse input on it into signals that carry the knob's index.
 * bind fills the row from the model, and connectTo links the row's signals to the manager. Input
 * from a child widget reaches a slot without an index, which emits the signal of the same name
 * with modelIndex() added. Values go out only as signals: no code here writes to the model.
 */
#include "orvane/gui/qt/HMParamItem.h"

#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/HMParamItemSignalManager.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/StyletDraggingLabel.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QWheelEvent>

#include <algorithm>

namespace hm {

namespace {

const QColor kNameBackground(230, 230, 230);
const QColor kOwnText(77, 77, 77);
const QColor kOtherText(24, 156, 218);

} // namespace

// The positions set here are provisional: resizeEvent and placeValueLabel replace them. The row
// filters its own events as well as the slider's, so eventFilter sees presses on both.
HMParamItem::HMParamItem(QWidget* parent)
    : HMItemWidget(parent),
      nameLabel(new QLabel(QStringLiteral("param name"), this)),
      slider(new QSlider(Qt::Horizontal, this)),
      valueLabel(new StyletDraggingLabel(this)),
      expander(new HMButton(this))
{
    HM_LOG(GUI_INFO, "HMParam::ctor ", logging::formatPointer(this));
    nameLabel->setGeometry(40, 0, 160, 12);
    slider->setRange(0, 100);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->setGeometry(20, 20, 160, 20);
    valueLabel->setText(QStringLiteral("88%"));
    valueLabel->setGeometry(180, 20, ValueLabelWidth, 20);
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    expander->styleNumber = HMButton::StyletExpander;
    expander->setCheckable(true);
    expander->setFocusPolicy(Qt::NoFocus);
    expander->resize(11, 11);

    connect(expander, &QAbstractButton::clicked, this, qOverload<bool>(&HMParamItem::expanderClicked));
    connect(slider, &QSlider::valueChanged, this, qOverload<int>(&HMParamItem::sliderChanged));
    connect(valueLabel, &StyletDraggingLabel::valueChanged, this, qOverload<int>(&HMParamItem::offsetSlider));
    connect(valueLabel, &StyletDraggingLabel::editLabel, this, qOverload<>(&HMParamItem::editIndex));
    slider->installEventFilter(this);
    installEventFilter(this);
}

HMParamItem::~HMParamItem()
{
    HM_LOG(GUI_INFO, "HMParam::dtor ", logging::formatPointer(this));
}

// The cursor signals go straight from the label to the manager because they carry no index. Call
// it once per row: a second call would connect everything again and deliver each signal twice.
void HMParamItem::connectTo(HMParamItemSignalManager* manager)
{
    signalManager = manager;
    using M = HMParamItemSignalManager;
    connect(this, qOverload<bool, QModelIndex>(&HMParamItem::expanderClicked), manager, &M::expanderClicked);
    connect(this, qOverload<int, QModelIndex>(&HMParamItem::sliderChanged), manager, &M::sliderChanged);
    connect(this, qOverload<int, QModelIndex>(&HMParamItem::offsetSlider), manager, &M::offsetSlider);
    connect(this, qOverload<QModelIndex>(&HMParamItem::editIndex), manager, &M::editIndex);
    connect(valueLabel, &StyletDraggingLabel::hideCursor, manager, &M::hideCursor);
    connect(valueLabel, &StyletDraggingLabel::restoreCursor, manager, &M::restoreCursor);
    connect(this, &HMParamItem::focusThisElement, manager, &M::focusThisElement);
    connect(this, &HMParamItem::mouseEntered, manager, &M::mouseEntered);
    connect(this, &HMParamItem::mouseLeft, manager, &M::mouseLeft);
}

void HMParamItem::bind(QModelIndex newIndex, QAbstractItemView* view)
{
    index = newIndex;
    HM_FATAL_ASSERT(parentWidget());
    const QAbstractItemModel* model = newIndex.model();
    HM_FATAL_ASSERT(model);
    const QModelIndex parentIndex = newIndex.parent();
    HM_FATAL_ASSERT(parentIndex.isValid());

    otherModel = model != view->model();
    resize(parentWidget()->width() - 5, RowHeight);

    // Only the first of several knobs under one parent carries the expander, which shows that
    // parent's state. setChecked does not emit clicked, so binding reports no expander click.
    if (!compact && newIndex.row() == 0 && model->rowCount(parentIndex) > 1) {
        expander->setChecked(parentIndex.data(ExpandedRole).toBool());
        expander->show();
    } else {
        expander->hide();
    }

    QPixmap name(nameLabel->size());
    name.fill(kNameBackground);
    {
        QPainter painter(&name);
        painter.setPen(otherModel ? kOtherText : kOwnText);
        QFont font = painter.font();
        // A font sized in pixels reports -1 points, and Qt wants a point size above 0; a 9-point
        // font becomes 7.
        if (font.pointSizeF() > 2)
            font.setPointSizeF(font.pointSizeF() - 2);
        font.setItalic(newIndex == view->currentIndex());
        painter.setFont(font);
        painter.drawText(QPoint(0, 8), newIndex.data(Qt::DisplayRole).toString());
    }
    nameLabel->setPixmap(name);

    // Blocked: a range that clamps the old value, or the new value itself, must not
    // read as a change of the hand.
    expander->blockSignals(true);
    slider->blockSignals(true);
    valueLabel->blockSignals(true);
    const QVariant minimum = newIndex.data(MinimumRole);
    const QVariant maximum = newIndex.data(MaximumRole);
    const QVariant value = newIndex.data(ValueRole);
    // A knob that is not a number has no range: its slider shows but does not move.
    slider->setEnabled(minimum.isValid() && maximum.isValid());
    slider->setMinimum(static_cast<int>(minimum.toDouble()));
    slider->setMaximum(static_cast<int>(maximum.toDouble()));
    // The slider holds whole numbers and the label the fuller value: 33.3333 puts the slider at 33
    // and shows "33.3333%".
    slider->setValue(static_cast<int>(value.toDouble()));
    valueLabel->setText(QString::number(value.toDouble(), 'g', 6) + QLatin1Char('%'));
    placeValueLabel();
    setAcceptDrops(true);
    expander->blockSignals(false);
    slider->blockSignals(false);
    valueLabel->blockSignals(false);
}

void HMParamItem::expanderClicked(bool checked)
{
    emit expanderClicked(checked, modelIndex());
}

void HMParamItem::sliderChanged(int value)
{
    if (!otherModel)
        emit sliderChanged(value, modelIndex());
}

void HMParamItem::offsetSlider(int delta)
{
    emit offsetSlider(delta, modelIndex());
}

void HMParamItem::editIndex()
{
    emit editIndex(modelIndex());
}

// Returning true ends an event here; false lets the watched widget handle it too. A press on the
// row itself only reports focus.
bool HMParamItem::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress)
        emit focusThisElement(modelIndex());
    if (watched != slider)
        return false;

    if (type == QEvent::Wheel) {
        // The wheel scrolls the list: hand it on to the viewport the row lies on.
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (QWidget* list = parentWidget()) {
            // The position has to be relative to the receiver: with the slider at (40, 12) in a
            // row at (0, 48), a wheel at (10, 5) becomes (50, 65).
            const QPointF pos = slider->mapTo(list, wheel->position().toPoint());
            QWheelEvent copy(pos, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                             wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                             wheel->source());
            QCoreApplication::sendEvent(list, &copy);
        }
        // Taken even without a parent, so the wheel does not move the slider.
        return true;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return false;

    const int minimum = slider->minimum();
    const int maximum = slider->maximum();
    const double x = static_cast<QMouseEvent*>(event)->position().x();
    // The + 1 gives each whole value an equal share of the width: 0 to 100 over 202 pixels is 2
    // pixels a value, so x = 51 gives 25. At x = 202 the result is 101, which the range check
    // below refuses. The lower bound of 1 keeps a slider without width from dividing by zero.
    const int under = static_cast<int>(minimum + x * (maximum - minimum + 1) / std::max(slider->width(), 1));
    if (type == QEvent::MouseButtonPress) {
        // A click on the groove jumps there; the slider then drags from the handle.
        if (under >= minimum && under <= maximum)
            slider->setValue(under);
        return false;
    }
    // The first press of a double click has already moved the handle under the pointer, so the
    // values normally match and the knob returns to its reset value. Taking the event keeps the
    // slider from treating it as one more press.
    if (under == slider->value()) {
        slider->setValue(static_cast<int>(index.data(ResetValueRole).toDouble()));
        return true;
    }
    return false;
}

void HMParamItem::resizeEvent(QResizeEvent* event)
{
    HMItemWidget::resizeEvent(event);
    const int w = width();
    // Name and slider fill the two 12-pixel halves of the row: at 240 wide they start at 40 and
    // are 200 wide. The value label lies over the right end of the name's line.
    const int d = compact ? 0 : Indent;
    nameLabel->setGeometry(d, 0, w - d, 12);
    slider->setGeometry(d, 12, w - d, 12);
    placeValueLabel();
    // In a compact row the expander sits past the right edge, out of sight.
    expander->move(compact ? w : 20, 0);
}

void HMParamItem::placeValueLabel()
{
    // Wide enough for the whole text ("33.3333%"), growing to the left: a right-aligned
    // label narrower than its text shows only the text's end.
    const int textWidth = valueLabel->fontMetrics().horizontalAdvance(valueLabel->text()) + 2;
    const int labelWidth = std::max(ValueLabelWidth, textWidth);
    // On the name's line and inside the row: raised past the row's top, the digits
    // lost their tops and crowded the slider of the row above.
    valueLabel->setGeometry(width() - labelWidth, 0, labelWidth, nameLabel->height());
}

// Qt sends the later move and drop events only to a widget that accepted the entry; the drop
// itself changes nothing.
void HMParamItem::dragEnterEvent(QDragEnterEvent* event)
{
    event->accept();
}

void HMParamItem::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void HMParamItem::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void HMParamItem::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
}

} // namespace hm
