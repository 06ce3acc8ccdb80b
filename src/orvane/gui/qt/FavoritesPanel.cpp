/*
 * Draws a flat list as rows of one fixed height and handles hovering, clicks, drags and drops
 * without selection or scrolling. The mouse handlers keep two pieces of state: the press position,
 * from which clicks, drags and reorders find their row, and the hovered index, which the delete
 * button acts on. Deletions and drops change the model first and then save the whole list.
 * loadFromSettings should come before the first save, because it records the stamp and the read
 * result that saveToSettings goes by.
 */
#include "orvane/gui/qt/FavoritesPanel.h"

#include "orvane/gui/qt/HMButton.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/ThumbnailModel.h"
#include "util/Assert.h"
#include "util/ReplacingFile.h"
#include "util/escapeControlChars.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/qt/DialogLayer.h"

#include <QDrag>
#include <QDropEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QStylePainter>

#include <optional>

namespace hm {

namespace {

constexpr int kButtonSize = 11;

} // namespace

FavoritesPanel::FavoritesPanel(const PathHelper* paths, QWidget* parent)
    : QAbstractItemView(parent), paths_(paths), scratch_(new QStandardItemModel), deleteButton_(new HMButton(this))
{
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setMouseTracking(true);
    deleteButton_->styleNumber = HMButton::Trash;
    deleteButton_->setFixedSize(kButtonSize, kButtonSize);
    deleteButton_->setFocusPolicy(Qt::NoFocus);
    deleteButton_->hide();
    connect(deleteButton_, &HMButton::clicked, this, &FavoritesPanel::deleteCurrentFavorite);
    QPalette p = palette();
    p.setColor(QPalette::All, QPalette::Base, QColor(230, 230, 230));
    setPalette(p);
    setViewportMargins(-1, -2, -2, -2);
}

FavoritesPanel::~FavoritesPanel()
{
    delete scratch_;
}

// Loading and saving need a ThumbnailModel set on the view; with none, or another kind of model,
// the assertion fails.
ThumbnailModel* FavoritesPanel::thumbnailModel() const
{
    ThumbnailModel* currentModel = qobject_cast<ThumbnailModel*>(model());
    HM_ASSERT(currentModel);
    return currentModel;
}

void FavoritesPanel::loadFromSettings()
{
    // Taken before the read: what changes the file from here on is another program.
    readStamp_.emplace(ThumbnailModel::stampOfListFile(PathHelper::narrow(paths_->favoritesFile)));
    unreadFile_ = !thumbnailModel()->readThumbnailsFromFile(QModelIndex(), paths_->favoritesFile);
}

// Gives true only when the list was written. After a failed load the refusal is just logged, and
// it lasts until a later load succeeds; a failed write also tells the user.
bool FavoritesPanel::saveToSettings()
{
    ThumbnailModel* favorites = thumbnailModel();
    // The list on disk holds what could not be read: this one would replace it.
    if (unreadFile_) {
        HM_LOG(GUI_CRITICAL, "FavoritesPanel::saveToSettings leaves the favourites file as it is: it could not be read");
        return false;
    }
    const std::string path = PathHelper::narrow(paths_->favoritesFile);
    const QString named = QString::fromStdString(util::escapeControlChars(path));
    QString notice;
    try {
        // Once read, the file is replaced only while it is the one read or last written:
        // another editor's favourites are not written over with this run's list.
        ThumbnailModel::writeListFile(path, favorites->listFileText(QModelIndex()), &readStamp_);
        toldUnsaved_ = false;
        return true;
    } catch (const FileChanged& e) {
        HM_LOG(GUI_CRITICAL, "FavoritesPanel::saveToSettings leaves ", path, " as it is: ", e.what());
        notice = QStringLiteral("Sorry! Your favourites, %1, were changed by another program, such as another copy "
                                "of the editor, while this one was open. They are left as that program saved them, "
                                "and this run's changes to them are not saved. Please close the other program, then "
                                "open the editor again to change them.")
                     .arg(named);
    } catch (const std::exception& e) {
        HM_LOG(GUI_CRITICAL, "FavoritesPanel::saveToSettings failed: ", e.what());
        notice = QStringLiteral("Sorry! There was a problem saving your favourites. Please check the permissions on: ") +
                 named + QStringLiteral(" and make sure you have write access to it.\n\n(") +
                 QString::fromStdString(util::escapeControlChars(e.what())) + QStringLiteral(")");
    }
    // Every change saves: one box until a save works again, not one per change.
    if (!toldUnsaved_) {
        // Set before the box opens, so that a save failing while it is up brings no second one.
        toldUnsaved_ = true;
        util::DialogLayer::current().information(notice);
    }
    return false;
}

void FavoritesPanel::deleteCurrentFavorite()
{
    if (!hovered_.isValid() || !model())
        return;
    // Read before the removal, after which hovered_ no longer leads to this row.
    const QString name = hovered_.data(NameRole).toString();
    const bool replace = hovered_.data(ReplaceRole).toBool();
    model()->removeRow(hovered_.row(), hovered_.parent());
    saveToSettings();
    viewport()->update();
    emit favoriteDeleted(name, replace);
}

// Numbers 1 to 9 stand for rows 0 to 8, and 0 for the tenth row, row 9; others are ignored.
void FavoritesPanel::applyNumberFavorite(int n)
{
    if (n < 0 || n > 9 || !model())
        return;
    emit clicked(model()->index(n == 0 ? 9 : n - 1, 0));
}

// --- geometry ---------------------------------------------------------------------------

QRect FavoritesPanel::visualRect(const QModelIndex& index) const
{
    // An invalid index counts as row -1, one row height above the viewport, so mouseMoveEvent
    // moves the delete button off the rows when nothing is hovered.
    const int row = index.isValid() ? index.row() : -1;
    return QRect(0, kRowHeight * row, viewport()->width(), kRowHeight);
}

void FavoritesPanel::scrollTo(const QModelIndex&, ScrollHint) {}

QModelIndex FavoritesPanel::indexAt(const QPoint& point) const
{
    // The inverse of visualRect: whole division gives every y within a row that row's number.
    // Neither adds a scroll offset, in keeping with the two offsets of 0 below.
    return model() ? model()->index(point.y() / kRowHeight, 0) : QModelIndex();
}

QModelIndex FavoritesPanel::moveCursor(CursorAction, Qt::KeyboardModifiers)
{
    return {};
}

int FavoritesPanel::horizontalOffset() const
{
    return 0;
}

int FavoritesPanel::verticalOffset() const
{
    return 0;
}

bool FavoritesPanel::isIndexHidden(const QModelIndex&) const
{
    return false;
}

void FavoritesPanel::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) {}

QRegion FavoritesPanel::visualRegionForSelection(const QItemSelection&) const
{
    return {};
}

void FavoritesPanel::startDrag(Qt::DropActions)
{
    QAbstractItemView::startDrag(Qt::MoveAction);
}

// --- painting and the mouse ---------------------------------------------------------------

void FavoritesPanel::paintEvent(QPaintEvent*)
{
    if (!model())
        return;
    QStylePainter painter(viewport(), this);
    for (int row = 0; row < model()->rowCount(); ++row) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.index = model()->index(row, 0);
        option.text = option.index.data(Qt::DisplayRole).toString();
        if (ThumbnailModel::isUnread(option.index)) {
            option.text += QStringLiteral(" (not available)");
            option.state &= ~QStyle::State_Enabled;
        }
        option.rect = visualRect(option.index);
        painter.drawControl(QStyle::CE_ItemViewItem, option);
    }
}

void FavoritesPanel::mousePressEvent(QMouseEvent* event)
{
    // The base class sees neither press nor release, so the panel emits clicked itself. The
    // position is kept after the press is handled, as dropEvent finds the dragged row by it.
    pressPos_ = event->position().toPoint();
}

void FavoritesPanel::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex pressed = indexAt(pressPos_);
    if (pressed == indexAt(event->position().toPoint()))
        emit clicked(pressed);
}

void FavoritesPanel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A plain copy taken before the update, so that preview signals go out only when the pointer
    // reaches another row, not at each move.
    const QModelIndex previous = hovered_;
    hovered_ = indexAt(pos);

    const QRect row = visualRect(hovered_);
    deleteButton_->move(row.right() - deleteButton_->width(), row.top() + (row.height() - deleteButton_->height()) / 2);
    deleteButton_->show();

    QAbstractItemView::mouseMoveEvent(event);

    if (QModelIndex(hovered_) != previous) {
        if (!hovered_.isValid() || ThumbnailModel::isUnread(hovered_)) {
            emit emitResetPreview();
        } else {
            // mimeData gives the caller a new object to own; the shared pointer lets receivers
            // keep it after the signal returns.
            QSharedPointer<QMimeData> data(model()->mimeData({QModelIndex(hovered_)}));
            emit emitMimeDataForPreview(data, hovered_.data(ReplaceRole).toBool());
        }
    }

    if ((event->buttons() & Qt::LeftButton) && (pos - pressPos_).manhattanLength() >= kDragDistance) {
        // The row is taken from the press, not from the pointer, which may have crossed into
        // another row before the distance was reached. That distance adds both axes: 3 across and
        // 4 down count as 7.
        const QModelIndex dragged = indexAt(pressPos_);
        if (dragged.isValid()) {
            emit newDragStarted(dragged.row());
            auto* drag = new QDrag(this);
            QMimeData* data = model()->mimeData({dragged});
            data->setText(dragged.data(Qt::DisplayRole).toString());
            drag->setMimeData(data);
            // The drag's exec returns only when the drag is over, so a drop on this panel arrives
            // while ownDrag_ is set and can be known by its data. The drag has owned the data
            // since setMimeData, so only the pointer is cleared afterwards.
            ownDrag_ = data;
            execDrag(drag);
            ownDrag_ = nullptr;
        }
    }
}

void FavoritesPanel::execDrag(QDrag* drag)
{
    drag->exec(Qt::MoveAction);
}

void FavoritesPanel::leaveEvent(QEvent* event)
{
    // The panel's own leave, not the viewport's: the delete button over the viewport is
    // inside the panel, and reaching it must not end the hover it acts on.
    hovered_ = QModelIndex();
    emit emitResetPreview();
    deleteButton_->hide();
    QAbstractItemView::leaveEvent(event);
}

// --- drops ------------------------------------------------------------------------------

void FavoritesPanel::dragEnterEvent(QDragEnterEvent* event)
{
    event->accept();
}

void FavoritesPanel::dragMoveEvent(QDragMoveEvent* event)
{
    event->accept();
}

void FavoritesPanel::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

void FavoritesPanel::dropEvent(QDropEvent* event)
{
    QAbstractItemModel* m = model();
    const QMimeData* data = event->mimeData();
    if (!m || !data)
        return;
    const QModelIndex target = indexAt(event->position().toPoint());
    const Qt::DropAction action = event->dropAction();
    const bool reorder = event->source() == this || (ownDrag_ && data == ownDrag_.data());
    if (reorder) {
        const QModelIndex source = indexAt(pressPos_);
        // newRow is where the copy goes in, oldRow where the original stands afterwards. Row 1
        // onto row 3: the copy goes in at 4, the original stays at 1, and removing it leaves the
        // item at 3. Row 3 onto row 1: the copy goes in at 1 and pushes the original to 4. With no
        // row under the pointer newRow stays -1, which appends.
        int newRow = -1, oldRow = source.row();
        if (target.isValid() && source.row() < target.row()) {
            newRow = target.row() + 1;
        } else if (target.isValid()) {
            newRow = target.row();
            oldRow = source.row() + 1;
        }
        // The old row goes only once its copy is in: a refused drop loses no favourite.
        if (m->dropMimeData(data, action, newRow, 0, QModelIndex()) && source.isValid())
            m->removeRow(oldRow);
    } else {
        // Worked out before the insertion, because rowCount grows with it: a drop below 5 rows
        // lands in row 5.
        const int row = target.isValid() ? target.row() : m->rowCount();
        scratch_->clear();
        // Decoding into the scratch model first lets the roles be read without touching the
        // favourites; an item already marked as a favourite is not added a second time.
        scratch_->dropMimeData(data, action, 0, 0, QModelIndex());
        // Data that holds no row adds nothing (and names nobody as added).
        const QStandardItem* dropped = scratch_->item(0);
        if (dropped && !dropped->data(FavoriteRole).toBool() &&
            m->dropMimeData(data, action, target.isValid() ? target.row() : -1, 0, QModelIndex()))
            emit favoriteAdded(m->index(row, 0).data(NameRole).toString(), m->index(row, 0).data(ReplaceRole).toBool());
    }
    event->accept();
    saveToSettings();
    viewport()->update();
}

} // namespace hm
