/*
 * Shows one stylet as a header row with a visibility toggle, a name and a trash button, and starts
 * drags from the name. bind fills the row from the model, connectTo links its signals to the
 * manager, and clicks go out with modelIndex() added. The name label's mouse events pass through
 * eventFilter, which remembers the press in pressPos and measures later moves against it.
 */
#include "orvane/gui/qt/HMStyletItem.h"

#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/HMStyletItemSignalManager.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "util/Assert.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace hm {

HMStyletItem::HMStyletItem(QWidget* parent)
    : HMItemWidget(parent),
      visibility(new HMButton(this)),
      nameLabel(new QLabel(QStringLiteral("name1"), this)),
      trash(new HMButton(this))
{
    visibility->styleNumber = HMButton::VisibilityToggle;
    visibility->setCheckable(true);
    visibility->setFocusPolicy(Qt::NoFocus);
    visibility->setGeometry(0, 0, 11, 11);
    nameLabel->setGeometry(20, 0, 160, 20);
    trash->styleNumber = HMButton::Trash;
    trash->setFocusPolicy(Qt::NoFocus);
    trash->setGeometry(180, 0, 11, 11);
    setAcceptDrops(true);
    connect(visibility, &QAbstractButton::clicked, this, qOverload<bool>(&HMStyletItem::visibilityClicked));
    connect(trash, &QAbstractButton::clicked, this, qOverload<bool>(&HMStyletItem::trashClicked));
    nameLabel->installEventFilter(this);
}

void HMStyletItem::connectTo(HMStyletItemSignalManager* manager)
{
    signalManager = manager;
    using M = HMStyletItemSignalManager;
    connect(this, qOverload<bool, QModelIndex>(&HMStyletItem::visibilityClicked), manager, &M::visibilityClicked);
    connect(this, qOverload<bool, QModelIndex>(&HMStyletItem::trashClicked), manager, &M::trashClicked);
    connect(this, &HMStyletItem::newDragStarted, manager, &M::newDragStarted);
    connect(this, &HMStyletItem::focusThisElement, manager, &M::focusThisElement);
    connect(this, &HMStyletItem::mouseEntered, manager, &M::mouseEntered);
    connect(this, &HMStyletItem::mouseLeft, manager, &M::mouseLeft);
}

void HMStyletItem::bind(QModelIndex newIndex, QAbstractItemView* view)
{
    index = newIndex;
    HM_FATAL_ASSERT(parentWidget());
    HM_FATAL_ASSERT(view);
    const QAbstractItemModel* model = newIndex.model();
    HM_FATAL_ASSERT(model);

    const bool own = model == view->model();
    // Leaves room below the header for 24 pixels per child: three children add 72.
    resize(parentWidget()->width(), RowHeight + 24 * model->rowCount(newIndex));

    QPixmap name(nameLabel->size());
    name.fill(QColor(230, 230, 230));
    {
        QPainter painter(&name);
        painter.setPen(own ? QColor(77, 77, 77) : QColor(24, 156, 218));
        QFont font = painter.font();
        font.setBold(true);
        font.setItalic(newIndex == view->currentIndex());
        painter.setFont(font);
        QRect text = name.rect().translated(4, 0);
        // Raising only the top by 4 moves the vertically centred text up by 2 pixels.
        text.setTop(text.top() - 4);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, newIndex.data(Qt::DisplayRole).toString());
    }
    nameLabel->setPixmap(name);

    visibility->setVisible(own);
    // Checked means hidden, so visibilityClicked inverts the flag again: a click on a shown item
    // checks the button and emits false.
    visibility->setChecked(!newIndex.data(ShownRole).toBool());

    const QModelIndex current = view->currentIndex();
    // The item also counts as current when the cursor is on one of its children.
    const bool holdsCursor = current.isValid() && (current == newIndex || current.parent() == newIndex);
    // At x = width() the button lies outside the row and is clipped: in a row 200 wide an 11-pixel
    // button sits at 189 or at 200.
    trash->move(holdsCursor ? width() - trash->width() : width(), (RowHeight - trash->height()) / 2);
}

void HMStyletItem::visibilityClicked(bool checked)
{
    emit visibilityClicked(!checked, modelIndex());
}

void HMStyletItem::trashClicked(bool checked)
{
    emit trashClicked(checked, modelIndex());
}

void HMStyletItem::showTrash()
{
    trash->move(width() - trash->width(), (RowHeight - trash->height()) / 2);
}

void HMStyletItem::hideTrash()
{
    trash->move(width(), (RowHeight - trash->height()) / 2);
}

bool HMStyletItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != nameLabel)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        pressPos = static_cast<QMouseEvent*>(event)->position().toPoint();
        emit focusThisElement(modelIndex());
        return true;
    }
    if (event->type() != QEvent::MouseMove)
        return false;
    auto* move = static_cast<QMouseEvent*>(event);
    // Small movements are no drag: from (10, 10) to (13, 14) the distance is 3 + 4 = 7, which is
    // compared with DragDistance. Both points are in the label's coordinates.
    if (!(move->buttons() & Qt::LeftButton) || (move->position().toPoint() - pressPos).manhattanLength() < DragDistance)
        return false;
    const QModelIndex dragged = modelIndex();
    if (!dragged.isValid())
        return false;
    // Announced before exec, so listeners know the row before the drag's own events arrive.
    emit newDragStarted(dragged.row());
    QMimeData* data = dragged.model()->mimeData({dragged});
    if (!data)
        return true;
    data->setText(dragged.data(Qt::DisplayRole).toString());
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    // exec returns only when the drag has ended.
    drag->exec(Qt::MoveAction);
    delete drag;
    return true;
}

void HMStyletItem::resizeEvent(QResizeEvent* event)
{
    HMItemWidget::resizeEvent(event);
    const int w = width();
    // The name gets the width the two buttons leave: 200 - 11 - 11 = 178 pixels.
    nameLabel->setGeometry(visibility->width(), (RowHeight - 14) / 2, w - visibility->width() - trash->width(), 14);
    visibility->move(0, (RowHeight - visibility->height()) / 2);
}

} // namespace hm
