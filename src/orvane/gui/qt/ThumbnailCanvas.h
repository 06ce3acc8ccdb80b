#pragma once
// The scrolling grid of one thumbnail library: category headers that open and close,
// under each the thumbnails of its items, every one the current picture with that
// stylet (or recipe) applied, rendered small on the engine's workers.
//
// A view over a ThumbnailProxyModel whose source is the categorized model of a
// ThumbnailStructure.  It draws everything itself and keeps no selection and no current
// item: indexes of the view (visualRect, indexAt, the hovered index) are proxy
// indexes; those of the rendering (indexForRow, copyImageToIndex, the cache's model
// data) are indexes of the categorized model.
//
// Hovering a thumbnail lays a panel over it (an add or replace badge, the heart and,
// on saved recipes, trash, export and rename); after 100 ms the main window is asked
// for a temporary preview; a click applies the item, a drag carries it.  A name typed
// into the rename field is refused (no signal) when it is empty, starts with a dot,
// holds "/", "\" or a control character, or is over 200 bytes of UTF-8.
//
// Rendering.  A new picture (resizeImageForThumbnails) cancels the scaling job and both
// thumbnail batches of the one before and is scaled to the thumbnail size by one engine
// job; its result (updateThumbnailsToResizedImage) cancels whatever batches are left,
// then starts one job per item: the visible cells on a batch that submits at once, the rest
// on a held batch released behind them.  A finished thumbnail (copyImageToIndex) is
// converted to screen colours by the monitor transform into a SaferQImage from the
// pixel pool and cached; a pool that has nothing skips that thumbnail.  An item whose
// job cannot be built is reported ("ignoring exception") and skipped.  Nothing renders
// before the first picture, while the size-update switch is off, or once the canvas
// closes.  The canvas never waits for the engine.
//
// The owner installs a TaskWatcher on the engine and hands the jobs' reports to their
// glues (GlueReceiver does both); the glues hold the canvas through QPointer, so jobs
// still in flight when the canvas goes touch nothing.
//
// Threads: GUI thread only.

#include "orvane/gui/qt/ThumbnailGlues.h"
#include "tincture/Batch.h"
#include "tincture/Engine.h"
#include "tincture/ImagePtr.h"
#include "util/fj/Submission.h"

#include <QAbstractItemView>
#include <QHash>
#include <QMimeData>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

#include <lcms2.h>

#include <cstdint>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;

namespace hm {

class HMButton;
class PixelPool;
class SaferQImage;
class ThumbnailCanvasModel;
class ThumbnailProxyModel;
class ThumbnailStructure;

class ThumbnailCanvas : public QAbstractItemView {
    Q_OBJECT

public:
    // The pool and the transform must outlive the canvas; a null transform copies the
    // samples unconverted.
    ThumbnailCanvas(EnginePtr engine, PixelPool* pixelPool, QWidget* parent, cmsHTRANSFORM colourTransform);
    ~ThumbnailCanvas() override;

    // The structure's categorized model becomes the proxy's source (assertion
    // "thumbStructure->categorizedModel()").  The structure outlives the canvas.
    void setThumbnailStructure(ThumbnailStructure* thumbStructure);
    // The full input image as stored: caps the thumbnail render size, sets the aspect.
    void setImageSize(int width, int height);
    // How the stored pictures are shown (1 .. 8, Orientation.h): the aspect and the
    // thumbnails follow it; set before the first picture.
    void setOrientation(int orientation);
    // Base size n x 5; lays the grid out again (does not re-render).
    void setThumbnailSize(int n);
    // "\r" followed by a pattern (up to a second "\r") is a case-insensitive regular
    // expression; any other text a case-insensitive fixed string.
    void setFilterText(const QString& text);
    // Picture size of one cell from the base size and the aspect (the short side is the
    // base size), within three base sizes on its longer side and, while the canvas is
    // shown, within one cell with its margins (viewport width - 20, viewport height -
    // 65); the shape is kept, the short side at least 1 pixel.
    QSize thumbSize() const;
    // Scroll range and layout for a viewport of that size; nothing before the first
    // picture or while size updates are off.
    void updateCanvasSize(int width, int height);
    // The main window's switch: sizing and rendering happen only while it is on.
    void setSizeUpdates(bool on) { sizeUpdates_ = on; }
    bool sizeUpdates() const noexcept { return sizeUpdates_; }

    void updateThumbnailsToImage(const ImagePtr& image);
    void resizeImageForThumbnails(const ImagePtr& image);
    // From the glues (GUI thread): the scaled picture, and one finished thumbnail of an
    // item of the categorized model.
    void updateThumbnailsToResizedImage(const ImagePtr& image);
    void copyImageToIndex(const QModelIndex& index, const ImagePtr& image);
    // Cancels and forgets the scaling job and both batches.
    void cancelEngineJobs();

    // Thumbnails held in the cache.
    int cachedThumbnails() const noexcept { return int(cache_.size()); }
    bool isClosing() const noexcept { return closing_; }

    // The item view's contract (proxy indexes, viewport coordinates).
    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex&, ScrollHint) override {}

signals:
    void emitMimeData(QSharedPointer<QMimeData> data);
    void emitMimeDataForFavorites(QSharedPointer<QMimeData> data);
    void emitMimeDataForPreview(QSharedPointer<QMimeData> data, bool replace);
    void emitRemoveFromFavorites(QString name, bool replace);
    void emitResetPreview();
    void emitDeleteRecipeFile(QModelIndex index);
    void emitExportRecipeFile(QModelIndex index);
    void emitRenameRecipeFile(QModelIndex index, QString name);
    void newDragStarted(int row);

public slots:
    void addToFavoritesClicked();
    void trashClicked();
    void exportClicked();
    void timerFinished();
    void updatePreviewFromScroll();
    void renameIndexFromLineEdit();
    void modelDataAboutToChange(const QModelIndex& index, int role);
    void modelRowsAboutToBeRemoved(const QModelIndex& parent, int start, int end);
    void clearThumbImageMap();

protected:
    QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return 0; }
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    void startDrag(Qt::DropActions supportedActions) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The layout of one moment: cell size, columns, spare space, and per category of
    // the proxy its unscrolled top, child count and open state.
    struct Grid {
        int w = 0, h = 0;     // picture size
        int width = 0;        // viewport width
        int columns = 1;
        double spare = 0;
        int pitch = 0;        // row pitch
        int scroll = 0;
        struct Category {
            int top = 0;
            int children = 0;
            bool open = false;
        };
        std::vector<Category> categories;

        QRect header(int c) const;
        QRect cell(int c, int k) const;
    };
    Grid grid() const;
    QRect visualRect(const Grid& g, const QModelIndex& index) const;
    QModelIndex indexAt(const Grid& g, const QPoint& point) const;
    bool isOpen(const QModelIndex& category) const;

    void layoutHoverWidgets();
    void updateHoverWidgets(const QModelIndex& index);
    void postEnterEvents(QWidget* widget) const;
    QModelIndex indexUnderCursor() const;
    QSharedPointer<QMimeData> mimeDataFor(const QModelIndex& index) const;
    void toggleCategory();
    void leaveGrid();
    void dropCachedImage(const QModelIndex& sourceIndex);
    void scrollByWheel(int delta);
    QPixmap twinPixmap(HMButton* twin, bool checked) const;

    EnginePtr engine_;
    PixelPool* pixelPool_;
    cmsHTRANSFORM colourTransform_;
    int imageWidth_ = -1;
    int imageHeight_ = -1;
    double aspect_ = 1.0;
    int orientation_ = 1;
    int baseSize_ = 200;
    bool hasImage_ = false;
    bool filterActive_ = false;
    bool closing_ = false;
    bool sizeUpdates_ = true;
    int wheelRemainder_ = 0;

    QHash<std::uint64_t, std::shared_ptr<SaferQImage>> cache_;
    QPointer<ThumbnailCanvasModel> categorizedModel_;
    ThumbnailStructure* structure_ = nullptr;
    ThumbnailProxyModel* proxy_;

    HMButton* headerToggle_;
    HMButton* headerToggleTwin_;
    QTimer scrollTimer_;
    QPoint pressPosition_;
    QWidget* hoverPanel_;
    QLabel* addOverlay_;
    QLabel* replaceOverlay_;
    HMButton* favoriteButton_;
    HMButton* favoriteTwin_;
    HMButton* trashButton_;
    HMButton* exportButton_;
    QWidget* renameArea_;
    QLineEdit* renameField_;
    QTimer hoverTimer_;
    QPersistentModelIndex hoveredIndex_;
    QPersistentModelIndex renameIndex_;

    util::fj::SubmissionPtr resizeSubmission_;
    BatchPtr visibleBatch_;
    BatchPtr heldBatch_;
};

// The rename field's check: false for a name that is empty, starts with a dot, holds
// "/", "\" or a control character, or is over 200 bytes of UTF-8.
bool acceptableRecipeName(const QString& name);

} // namespace hm
