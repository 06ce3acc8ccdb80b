/*
 * Keeps a picture's samples, tile grid and progress count, and makes views, copies and tiles of
 * it. A backed image is put together in steps: makeImageStorage sizes and allocates, makeImage
 * sets up the grid, attachBackingStore joins the two. imageTileFor then hands out windows into the
 * samples or tiles with memory of their own, and gatherTiles turns a set of tiles back into one
 * image, sharing where it can and copying where it must. The tile count is stored, not recomputed,
 * so code that changes the bounds or the tile size must update it too.
 */
#include "tincture/Image.h"

#include "tincture/BackedTile.h"
#include "tincture/PixelPool.h"
#include "tincture/RefTile.h"
#include "tincture/StorageSize.h"
#include "tincture/Tile.h"
#include "tincture/TileGrid.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace hm {

namespace {

using namespace hm::logging;

constexpr std::int32_t kBaseTile = 256;

Point tileSizeFor(Point m)
{
    // Keeps 256 * m within 32 bits: the largest multiplier is 8388607, which gives a tile side of
    // 2147483392.
    constexpr std::int32_t maxMultiplier = std::numeric_limits<std::int32_t>::max() / kBaseTile;
    HM_ASSERT_F(m.x >= 1 && m.y >= 1 && m.x <= maxMultiplier && m.y <= maxMultiplier, " tile multiplier %s",
                formatPoint(m).c_str());
    return {kBaseTile * m.x, kBaseTile * m.y};
}

} // namespace

// Relaxed order is enough, because a new reference is taken through one that already keeps the
// image alive.
void intrusive_ptr_add_ref(const Image* image) noexcept { image->refCount_.fetch_add(1, std::memory_order_relaxed); }

void intrusive_ptr_release(const Image* image) noexcept
{
    // The old value 1 means this was the last reference. Acquire-release order makes the other
    // threads' writes to the image visible before it is deleted.
    if (image->refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete image;
}

// tileCount_ is computed from tileSize_, so tileSize_ must stay declared before it in the class.
Image::Image(const ImageLayout& layout, std::uint8_t* samples, Point m)
    : bounds_(layout.bounds), colorMode_(layout.colorMode), rowStride_(layout.rowStride), tileSize_(tileSizeFor(m)),
      tileCount_(hm::tileCount(layout.bounds, tileSize_)), samplesBuffer(samples)
{
    if (samples) {
        // Checks the size; a stride shorter than a row would make rows overlap.
        storageSize(bounds_.width(), bounds_.height(), colorMode_.bytesPerPixel, "image");
        const std::size_t rowBytes = storageSize(bounds_.width(), 1, colorMode_.bytesPerPixel, "image");
        // A single row never uses the stride, so it is not checked then. With two or more rows of
        // 100 pixels at 4 bytes, a stride below 400 is refused, and so is a negative one.
        if (bounds_.height() > 1 && rowStride_ < std::ptrdiff_t(rowBytes))
            throw std::invalid_argument("image over memory with a row stride of " + std::to_string(rowStride_) +
                                        " bytes for rows of " + std::to_string(rowBytes));
    }
    HM_LOG(IMAGE_NOTICE, "Image::ctor ", formatPointer(this), " bounds ", formatRect(bounds_), ", ", tileCount(),
           " tiles");
}

Image::~Image()
{
    HM_LOG(IMAGE_NOTICE, "Image::dtor ", formatPointer(this), " ", tileCount(), " tiles, ",
           tileDoneCount_.load(std::memory_order_relaxed), " done");
}

ImagePtr Image::createAtOrigin(PixelPool& pool, Point size, const ColorMode& cm, Point m)
{
    return makeBackedImage(pool, Rect{0, 0, size.x, size.y}, cm, m);
}

std::vector<std::uint8_t> Image::getICCProfile() const
{
    HM_LOG(IMAGE_INFO, "Image::getICCProfile (", iccProfile_.size(), " bytes)");
    return iccProfile_;
}

void Image::setAlpha(AlphaPlanePtr plane)
{
    // The plane must match the image pixel for pixel in size; null takes the plane away.
    HM_ASSERT(!plane || (plane->width() == bounds_.width() && plane->height() == bounds_.height()));
    alpha_ = std::move(plane);
}

void Image::setICCProfile(const std::vector<std::uint8_t>& profile)
{
    HM_LOG(IMAGE_INFO, "Image::setICCProfile (", profile.size(), " bytes)");
    iccProfile_ = profile;
}

// Divides without remainder, since tileSize_ only ever comes from tileSizeFor.
Point Image::tileMultiplier() const noexcept { return {tileSize_.x / kBaseTile, tileSize_.y / kBaseTile}; }

void Image::setTileMultiplier(Point m)
{
    // Tiles already counted belong to the old grid, and their number would mean nothing against
    // the new total.
    if (tileDoneCount_.load() != 0)
        util::throwAssert("tileDoneCount_.get() == 0", __FILE__, __LINE__);
    // Size and count are both worked out before either is stored, so a refused multiplier leaves
    // the image as it was.
    Point size = tileSizeFor(m);
    int count = hm::tileCount(bounds_, size);
    HM_LOG(IMAGE_INFO, "Image::setTileMultiplier ", formatPointer(this), " was ", formatPoint(tileMultiplier()),
           " now ", formatPoint(size));
    tileSize_ = size;
    tileCount_.store(count, std::memory_order_relaxed);
}

Rect Image::tileBounds(int index) const { return tileRect(bounds_, tileSize_, index); }

std::vector<int> Image::tileNumsForBounds(const Rect& r) const { return tiledBoundsFor(bounds_, tileSize_, r); }

std::int64_t Image::bytesPerTile() const noexcept
{
    // The cast comes first so that the whole product is 64-bit: a multiplier of 128 at 4 bytes per
    // pixel gives 32768 * 32768 * 4 = 4294967296. This is a full tile's size; edge tiles may cover
    // less.
    return std::int64_t(colorMode_.bytesPerPixel) * tileSize_.x * tileSize_.y;
}

void Image::tileDone(TileId id)
{
    // fetch_add returns the old value, so each worker gets its own number even when tiles finish
    // together. The order is relaxed: the count serves progress and does not tell a reader that
    // the pixels are visible to it.
    const int newCount = tileDoneCount_.fetch_add(1, std::memory_order_relaxed) + 1;
    HM_LOG(IMAGE_INFO, "Image::tileDone ", formatPointer(this), " ", formatTileId(id), " ", newCount, "/",
           tileCount());
    HM_ASSERT(newCount <= tileCount_);
}

void Image::tilesDone(int n)
{
    int now;
    // Sets the total instead of adding to it: with 5 of 12 tiles done the counter becomes 12, not
    // 17.
    if (n < 0) {
        now = tileCount();
        tileDoneCount_.exchange(now, std::memory_order_relaxed);
    } else {
        now = tileDoneCount_.fetch_add(n, std::memory_order_relaxed) + n;
    }
    HM_LOG(IMAGE_INFO, "Image::tilesDone ", formatPointer(this), " ", n, " -> ", now, "/", tileCount());
}

// Reading and resetting in one step loses no tile: one finished meanwhile is either in the
// returned value or counted after the reset.
int Image::clearTilesDone() noexcept { return tileDoneCount_.exchange(0, std::memory_order_relaxed); }

Image::Progress Image::progress() const
{
    // Two separate loads, so while a run goes on the pair is not a snapshot of one moment.
    Progress p{tileCount(), tileDoneCount_.load(std::memory_order_relaxed)};
    HM_LOG(IMAGE_DEBUG, "Image::progress ", formatPointer(this), " ", p.tilesDone, "/", p.tileCount);
    return p;
}

void Image::ensureActualStorage(PixelPool& pool)
{
    HM_LOG(IMAGE_DEBUG, "Image::ensureActualStorage ", formatPointer(this), " samplesBuffer ",
           formatPointer(samplesBuffer));
    if (samplesBuffer)
        return;
    // Without samples there must be no buffer either; attachBackingStore and releaseStorage set
    // and clear the two together.
    HM_ASSERT(!pinnedMemory);
    attachBackingStore(makeImageStorage(pool, bounds_, colorMode_));
}

void Image::attachBackingStore(const ImageStorage& storage)
{
    HM_ASSERT(storage.buffer);
    HM_LOG(IMAGE_NOTICE, "Image ", formatPointer(this), " (", formatPointer(samplesBuffer), ") attachBackingStore ",
           formatPointer(storage.buffer->data), " sz=", storage.buffer->size);
    HM_ASSERT(!samplesBuffer);
    // The count follows the bounds, which the storage may change.
    int count = hm::tileCount(storage.layout.bounds, tileSize_);
    // Bounds, mode and stride change together with the buffer, because pixelAt computes addresses
    // from all of them.
    bounds_ = storage.layout.bounds;
    colorMode_ = storage.layout.colorMode;
    rowStride_ = storage.layout.rowStride;
    tileCount_.store(count, std::memory_order_relaxed);
    // This reference keeps the memory alive; samplesBuffer is only a plain pointer into it.
    pinnedMemory = storage.buffer;
    samplesBuffer = storage.buffer->data;
    HM_LOG(IMAGE_DEBUG, "Image ", formatPointer(this), " attachBackingStore done");
}

void Image::releaseStorage()
{
    HM_LOG(IMAGE_NOTICE, "Image ", formatPointer(this), " releaseStorage ", formatPointer(samplesBuffer));
    // Bounds and grid stay, so ensureActualStorage can give the image new storage later. Views
    // made earlier hold their own reference to the buffer and keep their samples.
    samplesBuffer = nullptr;
    rowStride_ = 0;
    pinnedMemory.reset();
}

TilePtr Image::imageTileFor(PixelPool& pool, TileId id) const
{
    const int index = id.index();
    HM_ASSERT_F(index < tileCount(), " tile %d of %d", index, tileCount());
    const Rect r = tileBounds(index);
    TilePtr t;
    const char* kind;
    if (samplesBuffer) {
        // The tile is given a bare pointer and the image's stride, not the buffer, so the storage
        // must outlive the tile's use.
        t = new RefTile(id, r, colorMode_, pixelAt(r.x0, r.y0), rowStride_);
        kind = "ref";
    } else {
        t = new BackedTile(pool, id, r, colorMode_);
        kind = "bkd";
    }
    HM_LOG(IMAGE_INFO, "Image::imageTileFor ", formatPointer(this), " ", formatTileId(id), " ", formatRect(r), " ",
           kind, " t=", formatPointer(t.get()), " ", formatPointer(t->pixels));
    return t;
}

namespace {

// One past the last byte, by the measure first + width * bpp + height * stride.
std::uintptr_t endOf(const std::uint8_t* first, const Rect& r, int bytesPerPixel, std::ptrdiff_t stride)
{
    return reinterpret_cast<std::uintptr_t>(first) + std::uintptr_t(r.width() * bytesPerPixel) +
           std::uintptr_t(r.height() * stride);
}

} // namespace

bool Image::containsTile(const Tile& t) const noexcept
{
    if (!samplesBuffer)
        return false;
    const auto tileStart = reinterpret_cast<std::uintptr_t>(t.pixels);
    const auto imageStart = reinterpret_cast<std::uintptr_t>(samplesBuffer);
    // Both ends use the same measure, so for a window with this image's stride the test compares
    // (y + h) * stride + (x + w) * bpp with H * stride + W * bpp, x and y counted from the image's
    // corner. A tile that reaches the last row and column gives equal ends and must pass.
    return tileStart >= imageStart && endOf(t.pixels, t.bounds, t.colorMode.bytesPerPixel, t.stride) <=
                                          endOf(samplesBuffer, bounds_, colorMode_.bytesPerPixel, rowStride_);
}

void Image::copyFrom(const Tile& t)
{
    HM_ASSERT(samplesBuffer);
    // Rows are copied as raw bytes with no conversion, so the modes must agree.
    HM_ASSERT(t.colorMode == colorMode_ && t.colorMode.bytesPerPixel == colorMode_.bytesPerPixel);
    const Rect r = bounds_.intersect(t.bounds);
    HM_LOG(IMAGE_INFO, "Image::copyFrom tile ", formatRect(t.bounds), " to ", formatPointer(this), " ",
           formatRect(bounds_), " tstride=", t.stride, " istride=", rowStride_);
    if (r.empty())
        return;
    HM_LOG(IMAGE_DEBUG, " Image::copyFrom ", formatPoint({r.x0, r.y0}), " dp=", formatPointer(pixelAt(r.x0, r.y0)),
           " sp=", formatPointer(t.pixelAt(r.x0, r.y0)));
    const std::size_t rowBytes = std::size_t(r.width()) * colorMode_.bytesPerPixel;
    // Goes row by row because the strides may differ, and writes only the bytes of r, which lets
    // workers copy separate rectangles at once.
    for (std::int32_t y = r.y0; y < r.y1; ++y)
        std::memcpy(pixelAt(r.x0, y), t.pixelAt(r.x0, y), rowBytes);
}

ImagePtr Image::viewOver(const Rect& r, Point m) const
{
    // The view keeps the picture's coordinates and stride and moves only the start: for an image
    // at (0, 0) with stride 400 and 4 bytes per pixel, a view at (10, 20) starts at byte 20 * 400
    // + 10 * 4 = 8040. The ICC profile and the done count are not passed on.
    ImagePtr view = new Image({r, colorMode_, rowStride_}, samplesBuffer ? pixelAt(r.x0, r.y0) : nullptr, m);
    // Lets the view outlive this image. Over foreign memory it is null, and the memory's owner
    // must outlast the view.
    view->pinnedMemory = pinnedMemory;
    return view;
}

ImagePtr Image::gatherTiles(PixelPool& pool, const std::vector<TilePtr>& tiles, const Rect& rect) const
{
    // Clamped, not plainly intersected: a rectangle beside the image gives an empty
    // image on its edge, never an inverted one.
    const Rect box = bounds_.intersect(rect);
    bool scattered = false;
    std::ostringstream list;
    const bool logged = isLogged(IMAGE_INFO);
    for (const TilePtr& t : tiles) {
        const bool inside = containsTile(*t);
        // One tile outside these samples is enough to make the whole result a copy.
        scattered = scattered || !inside;
        if (logged) {
            list << ' ';
            formatTileIdBracketed(list, t->tileId);
            if (inside)
                list << '*';
        }
    }
    HM_LOG(IMAGE_INFO, "gather tiles", list.str(), " bounding box ", formatRect(box), " (was ", formatRect(rect),
           ") image bounds ", formatRect(bounds_));
    // An empty tile list also ends here, so front() below has a tile to return.
    if (!scattered)
        return viewOver(box, tileMultiplier());

    // The mode comes from the tiles, not from this image; copyFrom then insists that they all
    // share it.
    const ColorMode cm = tiles.front()->colorMode;
    ImagePtr result = makeBackedImage(pool, box, cm, {1, 1});
    // copyFrom clips each tile to box, so tiles may reach beyond it. Where tiles overlap, the
    // later one in the list wins.
    for (const TilePtr& t : tiles)
        result->copyFrom(*t);
    return result;
}

ImagePtr Image::subImage(const Rect& rect, Point m) const { return viewOver(bounds_.intersect(rect), m); }

ImagePtr Image::cloneEmpty(PixelPool& pool, const Rect& rect) const
{
    // The rectangle is used as given, not clamped into the bounds; clone clamps before it calls.
    ImagePtr result = makeBackedImage(pool, rect, colorMode_, tileMultiplier());
    HM_LOG(IMAGE_DEBUG, "Image::cloneEmpty ", formatPointer(this), " -> ", formatPointer(result.get()));
    return result;
}

ImagePtr Image::clone(PixelPool& pool, const Rect& newBounds) const
{
    HM_ASSERT(samplesBuffer);
    const Rect r = bounds_.intersect(newBounds);
    HM_LOG(IMAGE_NOTICE, "Image::clone ", formatPointer(this), " newBounds ", formatRect(r), " (within ",
           formatRect(bounds_), ")");
    ImagePtr result = cloneEmpty(pool, r);
    // An empty rectangle has no pixel for pixelAt to address.
    if (!r.empty()) {
        const std::size_t rowBytes = std::size_t(r.width()) * colorMode_.bytesPerPixel;
        // The result's rows are packed while a view's rows lie a parent's stride apart, so one
        // block copy would not do. Coordinates are the same in both images.
        for (std::int32_t y = r.y0; y < r.y1; ++y)
            std::memcpy(result->pixelAt(r.x0, y), pixelAt(r.x0, y), rowBytes);
    }
    HM_LOG(IMAGE_NOTICE, "Image::clone ", formatPointer(this), " -> ", formatPointer(result.get()));
    return result;
}

ImagePtr makeImage(const ImageLayout& layout, Point m) { return new Image(layout, nullptr, m); }

ImagePtr makeImageOverMemory(const ImageLayout& layout, void* samples, Point m)
{
    return new Image(layout, static_cast<std::uint8_t*>(samples), m);
}

ImageStorage makeImageStorage(PixelPool& pool, const Rect& bounds, const ColorMode& cm)
{
    // Comes before the allocation, so a size that cannot be stored throws with nothing to undo.
    const std::size_t bytes = storageSize(bounds.width(), bounds.height(), cm.bytesPerPixel, "image");
    ImageStorage storage;
    // Rows are packed: 300 x 200 pixels at 4 bytes give a stride of 1200 and 240000 bytes in all.
    storage.layout = {bounds, cm, std::ptrdiff_t(bounds.width()) * cm.bytesPerPixel};
    storage.buffer = new ByteBuffer(pool, bytes);
    return storage;
}

ImagePtr makeBackedImage(PixelPool& pool, const Rect& bounds, const ColorMode& cm, Point m)
{
    ImageStorage storage = makeImageStorage(pool, bounds, cm);
    ImagePtr image = makeImage(storage.layout, m);
    // The image takes its own reference to the buffer, so the samples stay when the local storage
    // goes.
    image->attachBackingStore(storage);
    return image;
}

} // namespace hm
