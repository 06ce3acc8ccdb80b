#pragma once
// The editor of the current recipe: one header row per stylet and one row per knob,
// as pooled row widgets laid over the viewport (HMStyletItem, HMParamItem) and rebound
// on every model, cursor, scroll or size change.  The "basics" stylet belongs to the
// basics panel and is hidden here; a collapsed stylet shows its header, its first knob
// and the current knob.  While the main window shows a hovered library item
// (showEphemeral), its rows follow the recipe's in blue, or replace them when the item
// is a whole recipe.
//
// Every completed change is one undo step (newUndoRedoReady, after knobsChanged): a
// slider drag, a value-label drag, a typed number, a key step and the number editor
// write the knob at once and commit 200 ms after the last change (the number editor
// when it closes); shown, expanded and removed stylets commit at once; a reordering
// drag commits when it is dropped.  A drag that leaves the view, or is cancelled, puts
// the rows back as they were before its first move.  A drag moves a row of this model
// itself (its edited values go with it); only an item from elsewhere goes in through
// the model's dropMimeData.
//
// Every written value is cut to the knob's MinimumRole..MaximumRole; a knob row without
// a range (a knob that is not a number) is never written.  Binding a row never writes a
// value.  The number editor opens only on a row this view shows (the two editor views
// share one model), and what is typed goes to the knob it opened on.  Model rows: the roles of ItemRoles.h; the view's model and the ephemeral
// model are QStandardItemModels (a drag's snapshot clones their items).  GUI thread
// only.

#include "orvane/gui/qt/OrvaneView.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStandardItemModel>

#include <optional>
#include <vector>

class QTimer;

namespace hm {

class HMParamItem;
class HMParamItemSignalManager;
class HMStyletItem;
class HMStyletItemSignalManager;
class StyletSpinBox;

class StyletView : public OrvaneView {
    Q_OBJECT
public:
    explicit StyletView(QWidget* parent = nullptr);
    ~StyletView() override;

    // Set by the main window.
    QPointer<QStandardItemModel> ephemeralModel;
    bool liveUpdate = true;  // slider changes start the commit timer

    void setModel(QAbstractItemModel* model) override;
    void setShowEphemeral(bool show);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex&, ScrollHint = EnsureVisible) override {}
    QModelIndex indexAt(const QPoint& point) const override;
    void layoutItemWidgets() override;

    // 0 invalid, 1 top row, 2 knob row.
    static int indexDepth(const QModelIndex& index);
    int rowHeight(const QModelIndex& index) const;
    // The recipe's visible rows and the viewport's width; at least the viewport's height.
    QSize contentSize() const;
    // knob's value v cut to its range, otherwise as it is; none for an index that is
    // no knob row with a range.  Every value path goes through it.
    static std::optional<double> clampKnobValue(const QModelIndex& knob, double v);
    // What one key step, one pixel of a value drag and the number editor's arrows move
    // a knob by: 1 on a range of fifty or more, tenths on a 0..5 knob, and so on.
    static double knobStep(const QModelIndex& knob);
    // The knob's value moved by `steps` of its step, on the step's grid (not clamped).
    static double steppedValue(const QModelIndex& knob, double steps);

    static constexpr int CommitDelayMs = 200;

signals:
    void newUndoRedoReady();
    // Declared for one knob's change; all changes go through knobsChanged().
    void knobChanged(QModelIndex index);

public slots:
    void changeCurrentFocus(QModelIndex index) override;
    void modelWasReset();
    virtual void modelRowsRemoved(QModelIndex parent, int start, int end);
    virtual void modelRowsInserted(QModelIndex parent, int start, int end);
    void sliderTimerTriggered();
    void spinBoxEnterPressed();
    void editorValueChanged(QModelIndex index, bool final);
    void indexNeedsUpdating(QModelIndex index);
    void hideCursor();
    void restoreCursor();
    void updateViewportSize();
    void toggleStyletVisibility();
    void toggleStyletExpand();
    void applyNumber(int number);
    // As applyNumber, for a value with a fraction.
    void applyValue(double value);
    // Drags that start outside the view occupy no recipe row.
    void finishDragEvent();
    void changeStyletExpand(bool expanded, QModelIndex index);
    void changeStyletValue(int value, QModelIndex index);
    void offsetSliderValue(int delta, QModelIndex index);
    void editIndexValue(QModelIndex index);
    void changeStyletVisibility(bool shown, QModelIndex index);
    void removeStylet(bool checked, QModelIndex index);
    void mouseEnteredIndex(QModelIndex index);
    void mouseLeftIndex(QModelIndex index);
    void setDragCurrentIndex(int row);
    void spinBoxShouldClose();
    void scrollBarFired(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool isIndexHidden(const QModelIndex& index) const override;

    // Visits the visible rows of m in order from y, as visit(index, top, height), until
    // visit returns false; returns the y below the last visible row.
    template <class Visit>
    int walkRows(const QAbstractItemModel* m, int y, Visit&& visit) const;
    // Where the ephemeral rows start: below the recipe's visible rows, or at the top
    // when the hovered item replaces the recipe.
    int ephemeralTop(const QAbstractItemModel* ephemeral) const;
    HMStyletItem* headerWidget(int at);
    HMParamItem* knobWidget(int at);
    HMStyletItem* headerBoundTo(const QModelIndex& top) const;
    // Writes a clamped value; true when the stored value changed.
    bool writeKnobValue(const QModelIndex& knob, double v);
    // (Re)starts the commit timer.
    void commitLater();
    // Reports a pending change at once.
    void commitNow();

    std::vector<HMStyletItem*> styletItems;
    bool compactRows = false;  // 10-pixel header rows; knob rows without indent and expander
    HMStyletItemSignalManager* styletItemSignals;
    HMParamItemSignalManager* paramItemSignals;
    std::vector<HMParamItem*> paramItems;
    QPoint hiddenCursorPos;
    QTimer* sliderTimer;
    StyletSpinBox* spinBox;
    QPersistentModelIndex currentParam;
    QPersistentModelIndex currentStylet;
    bool showEphemeral = false;
    int dragRow = -1;
    bool focusEnabled = true;
    bool clearCurrentOnUnfocus = true;

private:
    // The first row flagged CurrentRole that is not hidden, looking at top row `first`
    // (and its knobs) before all others.
    QModelIndex findFlaggedRow(int first) const;
    void snapshotRows();
    void restoreRows();
    // After the rows were replaced behind the model's blocked signals: the cursor
    // follows the row flagged current, and the rows are laid out again.
    void followReplacedRows();
    void finishDrop();
    // Restores the rows unless the drag comes back into the view within the same move.
    void dragLeft();

    // Copies of the rows as they were before a drag's first move, and the row the
    // drag occupied then.
    std::vector<QStandardItem*> dragSnapshot_;
    bool hasDragSnapshot_ = false;
    int snapshotDragRow_ = -1;
    bool dragLeftPending_ = false;
    bool pendingCommit_ = false;
    // What the number editor showed when it opened, and the knob it opened on.
    double openedWith_ = 0;
    QPersistentModelIndex editedKnob_;
    int usedHeaders_ = 0;
    int usedKnobs_ = 0;
};

} // namespace hm
