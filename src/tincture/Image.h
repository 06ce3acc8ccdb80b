#pragma once
// The engine's picture: a rectangle of pixels in one colour mode over a tile grid of
// 256 x 256 times a per-image tile multiplier, optionally backed by samples, with the
// ICC profile bytes of its file and a counter of finished tiles for progress.
//
// An image starts without samples (makeImage), with samples of its own
// (makeBackedImage, createAtOrigin, cloneEmpty, clone) or over memory owned elsewhere
// (makeImageOverMemory, subImage, a gatherTiles view).  ensureActualStorage or
// attachBackingStore gives an image without samples its storage, once.  Samples live as
// long as any image that shares their ByteBuffer.
//
// Threads: setTileMultiplier, ensureActualStorage, attachBackingStore and setICCProfile
// run while a run is prepared, on one thread, before any tile of it runs; for an image
// that a run stores whole, ensureActualStorage runs once before its first tile is made
// and releaseStorage after its last reader is done (GraphRunnerContext).  During the
// run many workers call imageTileFor, tileDone, containsTile, copyFrom (each its own
// rectangle), gatherTiles, subImage and clone at once; progress, tileCount and
// clearTilesDone may be called from any thread (the GUI) at any time.
//
// Sizes: storage holds just the image's rows, one after another, whatever its shape:
// edge tiles (and images narrower than a tile) are windows over the rows they cover,
// never padded to whole tiles.  Sizes are computed in 64 bits; a negative size, or one
// that cannot be stored, throws before anything is allocated (std::invalid_argument,
// std::length_error).  Exhausted pool memory throws
// std::bad_alloc.  Broken invariants throw std::logic_error (HM_ASSERT).

#include "tincture/AlphaPlane.h"
#include "tincture/ByteBuffer.h"
#include "tincture/ColorMode.h"
#include "tincture/ImageLayout.h"
#include "tincture/ImagePtr.h"
#include "tincture/ImageStorage.h"
#include "tincture/Point.h"
#include "tincture/Rect.h"
#include "tincture/TileId.h"

#include <boost/intrusive_ptr.hpp>
#include <boost/noncopyable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hm {

class PixelPool;
class Tile;

class Image : private boost::noncopyable {
public:
    struct Progress {
        int tileCount = 0;
        int tilesDone = 0;
    };

    // Over `samples` (null for none); the image owns neither.  For samples the layout's
    // size must be non-negative and its stride must hold a row.
    Image(const ImageLayout& layout, std::uint8_t* samples, Point tileMultiplier);
    ~Image();

    // makeBackedImage over (0, 0, size.x, size.y).
    static ImagePtr createAtOrigin(PixelPool& pool, Point size, const ColorMode& cm, Point tileMultiplier = {1, 1});

    const Rect& bounds() const noexcept { return bounds_; }
    const ColorMode& colorMode() const noexcept { return colorMode_; }
    std::ptrdiff_t rowStride() const noexcept { return rowStride_; }
    ImageLayout layout() const noexcept { return {bounds_, colorMode_, rowStride_}; }
    // Sample of pixel (bounds.x0, bounds.y0); null when the image holds no samples.
    std::uint8_t* samples() const noexcept { return samplesBuffer; }
    // The buffer that owns the samples; null without samples or over foreign memory.
    const ByteBufferPtr& backingBuffer() const noexcept { return pinnedMemory; }
    // First byte of pixel (x, y) of an image with samples; (x, y) must lie in bounds.
    std::uint8_t* pixelAt(std::int32_t x, std::int32_t y) const noexcept
    {
        return samplesBuffer + std::ptrdiff_t(x - bounds_.x0) * colorMode_.bytesPerPixel +
               std::ptrdiff_t(y - bounds_.y0) * rowStride_;
    }

    std::vector<std::uint8_t> getICCProfile() const;
    void setICCProfile(const std::vector<std::uint8_t>& profile);
    // The file's alpha (or other extra) samples, null when it had none.  Views, clones
    // and filter outputs do not inherit it: whoever writes a render back gives the result
    // the input's plane.  Set as the ICC profile is.
    const AlphaPlanePtr& alpha() const noexcept { return alpha_; }
    void setAlpha(AlphaPlanePtr plane);

    Point tileSize() const noexcept { return tileSize_; }
    Point tileMultiplier() const noexcept;
    // Larger tiles over the same bounds; the samples do not move.  Only while no tile is
    // counted done.
    void setTileMultiplier(Point m);
    int tileCount() const noexcept { return tileCount_.load(std::memory_order_relaxed); }
    Rect tileBounds(int index) const;
    std::vector<int> tileNumsForBounds(const Rect& r) const;
    // bytesPerPixel * tile width * tile height.
    std::int64_t bytesPerTile() const noexcept;

    // Counts one finished tile; counting more tiles than there are throws.
    void tileDone(TileId id);
    // Counts n finished tiles, or all of them for negative n.
    void tilesDone(int n);
    // Sets the counter to 0 and returns its old value.
    int clearTilesDone() noexcept;
    Progress progress() const;

    // Gives an image without samples storage of its own from the pool; nothing when it
    // has samples already.
    void ensureActualStorage(PixelPool& pool);
    // Makes the storage the image's samples (layout included); the image must have none.
    void attachBackingStore(const ImageStorage& storage);
    // Lets go of the samples: the image then holds none, and its storage goes back to
    // the pool once no view shares it.  Only when nothing reads the samples any more.
    void releaseStorage();

    // The output tile for tile `id.index()`: a RefTile into the samples, or a BackedTile
    // from the pool when the image has none.  The tile keeps the whole id.
    boost::intrusive_ptr<Tile> imageTileFor(PixelPool& pool, TileId id) const;
    // The tile's pixels lie inside this image's samples.
    bool containsTile(const Tile& t) const noexcept;
    // Copies the part of `t` inside the bounds into the samples; t must have this mode.
    void copyFrom(const Tile& t);
    // The pixels of `tiles` over `rect` (clamped into the bounds) as one image: a view
    // sharing these samples when every tile is a window into them, else a new image
    // from the pool with every tile copied in (pixels no tile covers are left as
    // allocated).
    ImagePtr gatherTiles(PixelPool& pool, const std::vector<boost::intrusive_ptr<Tile>>& tiles, const Rect& rect) const;
    // A view of `rect` clamped into the bounds, sharing the samples (none when this
    // image has none).
    ImagePtr subImage(const Rect& rect, Point tileMultiplier) const;
    // A new backed image of `rect` with this colour mode and tile multiplier.
    ImagePtr cloneEmpty(PixelPool& pool, const Rect& rect) const;
    // A new backed image holding a copy of the pixels of `rect` clamped into the
    // bounds; this image must hold samples.
    ImagePtr clone(PixelPool& pool, const Rect& rect) const;

private:
    friend void intrusive_ptr_add_ref(const Image* image) noexcept;
    friend void intrusive_ptr_release(const Image* image) noexcept;

    ImagePtr viewOver(const Rect& r, Point tileMultiplier) const;

    mutable std::atomic<std::int32_t> refCount_{0};
    Rect bounds_;
    ColorMode colorMode_;
    std::ptrdiff_t rowStride_;
    std::vector<std::uint8_t> iccProfile_;
    AlphaPlanePtr alpha_;
    Point tileSize_;
    std::atomic<std::int32_t> tileCount_;
    std::atomic<std::int32_t> tileDoneCount_{0};
    std::uint8_t* samplesBuffer;
    ByteBufferPtr pinnedMemory;
};

// An image without samples.
ImagePtr makeImage(const ImageLayout& layout, Point tileMultiplier);
// An image over samples owned elsewhere; the image neither copies nor frees them.
ImagePtr makeImageOverMemory(const ImageLayout& layout, void* samples, Point tileMultiplier);
// Storage for `bounds`: h rows of w * bytesPerPixel bytes, row stride w * bytesPerPixel.
ImageStorage makeImageStorage(PixelPool& pool, const Rect& bounds, const ColorMode& cm);
// makeImageStorage, makeImage over its layout, then attachBackingStore.
ImagePtr makeBackedImage(PixelPool& pool, const Rect& bounds, const ColorMode& cm, Point tileMultiplier);

} // namespace hm
