#pragma once
// The pixels of one tile of one node's image: the unit of work of a graph run.  Either
// a window into an image's samples (RefTile) or a block of its own from the pixel pool
// (BackedTile); Image::imageTileFor decides which.
//
// A tile is written by the one task that computes it and read afterwards by its
// consumers; the hand-over goes through the dependency bookkeeping and the fork-join
// pool, not through any lock of the tile.  Only the reference count is touched by
// several threads at once, atomically.  TilePtr may be released on any thread.

#include "tincture/ColorMode.h"
#include "tincture/IntrusivePointee.h"
#include "tincture/Rect.h"
#include "tincture/TileId.h"

#include <boost/intrusive_ptr.hpp>
#include <boost/noncopyable.hpp>

#include <cstddef>
#include <cstdint>

namespace hm {

class Image;

class Tile : public IntrusivePointee<Tile>, private boost::noncopyable {
public:
    ~Tile() override;

    // Logs the prefix, the tile and a hex dump of its pixels, row by row (TILE, Debug).
    virtual void print(const char* prefix) const = 0;

    // First byte of pixel (x, y), which must lie in `bounds`.
    std::uint8_t* pixelAt(std::int32_t x, std::int32_t y) const noexcept
    {
        return pixels + std::ptrdiff_t(x - bounds.x0) * colorMode.bytesPerPixel + std::ptrdiff_t(y - bounds.y0) * stride;
    }

    // Copy this tile's rectangle from `src`, which must cover it and have this tile's
    // mode (assertions).  Bytes of `src` outside this tile's rectangle are not read.
    void copyRGB8From(const Tile& src);
    void copyRGB16From(const Tile& src);
    // Copy this tile's rectangle from `image`, which must hold samples over it in this
    // tile's mode (assertions), row by row: a neighbourhood filter's gathered source.
    // Const as the filter kernels hold their output tile: the pixels are not the tile's.
    void copyFrom(const Image& image) const;

    const TileId tileId;
    // The tile's pixels in graph coordinates, already cut at the image's bounds.
    const Rect bounds;
    const ColorMode colorMode;
    // Bytes from one row of the tile to the next.
    const std::ptrdiff_t stride;
    // First byte of pixel (bounds.x0, bounds.y0).
    std::uint8_t* const pixels;

protected:
    Tile(TileId id, const Rect& bounds, const ColorMode& cm, std::uint8_t* pixels, std::ptrdiff_t stride);

    // The body of print shared by every kind of tile.
    void printTile(const char* prefix) const;

private:
    void copyFrom(const Tile& src, const ColorMode& expected);
};

using TilePtr = boost::intrusive_ptr<Tile>;

} // namespace hm
