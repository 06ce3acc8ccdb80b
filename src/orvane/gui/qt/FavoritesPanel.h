#pragma once
// The side bar's list of favourite stylets and recipes: the rows of a ThumbnailModel,
// 16 pixels each, numbered and drawn by the application style (its item-view row, for
// this panel only).  A click or a digit applies a favourite (the view's clicked()
// signal), a drag reorders, a drop from a library adds a stylet or recipe that is no
// favourite yet, and a small delete button follows the mouse over the rows.  Every
// change is saved to favorites.txt.  A favourite that did not read (its look is not
// installed) is shown greyed as "(not available)": it previews and applies nothing, but
// moves, is deleted and is saved as any other.
//
// The hovered row is the one under the mouse while it is over the panel; moving onto the
// delete button keeps it (only leaving the panel itself ends the hover), so the button
// deletes the row it stands on.  No scrolling, selection or keyboard navigation.
//
// GUI thread only.

#include "util/PathHelper.h"
#include "util/RegularFile.h"

#include <QAbstractItemView>
#include <QMimeData>
#include <QPointer>
#include <QSharedPointer>

#include <optional>

class QDrag;
class QStandardItemModel;

namespace hm {

class HMButton;

class FavoritesPanel : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 16;
    // Manhattan distance the mouse must move with the button held before a drag starts.
    static constexpr int kDragDistance = 40;

    // paths is the editor's and outlives the panel; its favouritesFile is the file.
    explicit FavoritesPanel(const PathHelper* paths, QWidget* parent = nullptr);
    ~FavoritesPanel() override;

    // Reads favorites.txt into the model (a ThumbnailModel, else an assertion error and
    // nothing read).  Called once by the main window.  A file that is there but cannot
    // be read is never written over afterwards.
    void loadFromSettings();
    // favorites.txt was there at load but could not be read.
    bool unreadFile() const noexcept { return unreadFile_; }

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;

    HMButton* deleteButton() const { return deleteButton_; }

signals:
    void newDragStarted(int row);
    void favoriteAdded(QString name, bool replace);
    void favoriteDeleted(QString name, bool replace);
    void emitMimeDataForPreview(QSharedPointer<QMimeData> data, bool replace);
    void emitResetPreview();

public slots:
    // Writes the model to favorites.txt; false (logged) when it could not,
    // or when the file could not be read at load, the old file then staying whole.  A
    // write that fails is told the user with its reason, once until a save works again.
    // Once the file was read, a file another program changed since is left as it is
    // (and told so).
    // A model that is no ThumbnailModel is an assertion error.
    bool saveToSettings();
    // Removes the hovered row, saves and tells its name.
    void deleteCurrentFavorite();
    // 1 to 9: clicked() with row n - 1; 0: row 9; an absent row gives an invalid index;
    // any other n does nothing.
    void applyNumberFavorite(int n);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void startDrag(Qt::DropActions supportedActions) override;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Runs a drag the panel started; the platform's drag loop (tests stand in for it).
    virtual void execDrag(QDrag* drag);

private:
    class ThumbnailModel* thumbnailModel() const;

    const PathHelper* paths_;
    QPersistentModelIndex hovered_;
    QPoint pressPos_;
    bool unreadFile_ = false;  // favorites.txt is there but could not be read
    bool toldUnsaved_ = false;  // a failed write was told, and no save has worked since
    // The file as read or last written (an empty inner one: there was none); empty
    // before the read.
    std::optional<std::optional<util::FileStamp>> readStamp_;
    QStandardItemModel* scratch_;
    HMButton* deleteButton_;
    // The data of the drag this panel runs: a drop carrying it is a reorder.
    QPointer<QMimeData> ownDrag_;
};

} // namespace hm
