/*
 * Holds the behaviour common to the kinds of tile: logging its life, dumping its pixels as hex,
 * and copying its rectangle from another tile or from an image. The copies go through pixelAt on
 * both sides, so each side uses its own origin and stride.
 */
#include "tincture/Tile.h"

#include "tincture/Image.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <cstring>
#include <string>

namespace hm {

using namespace hm::logging;

Tile::Tile(TileId id, const Rect& b, const ColorMode& cm, std::uint8_t* p, std::ptrdiff_t s)
    : tileId(id), bounds(b), colorMode(cm), stride(s), pixels(p)
{
    HM_LOG(TILE_DEBUG, "Tile::ctor ", formatPointer(this), " id=", formatTileId(tileId), " ", formatRect(bounds),
           " buf=", formatPointer(pixels));
}

// Only logs the pointer and frees no pixels; a derived class may already have given them up by
// now.
Tile::~Tile()
{
    HM_LOG(TILE_DEBUG, "Tile::dtor ", formatPointer(this), " ", formatTileId(tileId), " ", formatPointer(pixels));
}

void Tile::printTile(const char* prefix) const
{
    if (!isLogged(TILE_DEBUG))
        return;
    // The dump follows the stride, so a window into an image shows its own pixels.
    static const char digits[] = "0123456789abcdef";
    const std::size_t rowBytes = static_cast<std::size_t>(bounds.empty() ? 0 : bounds.width() * colorMode.bytesPerPixel);
    const std::int64_t rows = bounds.empty() ? 0 : bounds.height();
    std::string blob;
    // Two digits a byte and a dash between pairs of bytes need at most 5/2 characters a byte: 4
    // bytes give 9, and 10 are reserved.
    blob.reserve(static_cast<std::size_t>(rows) * rowBytes * 5 / 2);
    // n runs on across rows, so the pairs do too: two rows of 3 bytes print as 0102-0304-0506.
    std::size_t n = 0;
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = pixels + y * stride;
        for (std::size_t i = 0; i < rowBytes; ++i, ++n) {
            if (n > 0 && n % 2 == 0)
                blob.push_back('-');
            blob.push_back(digits[row[i] >> 4]);
            blob.push_back(digits[row[i] & 15]);
        }
    }
    HM_LOG(TILE_DEBUG, prefix, " ", formatPointer(this), " id=", formatTileId(tileId), " ", formatRect(bounds),
           " buf=", formatPointer(pixels), " blob=", blob);
}

void Tile::copyRGB8From(const Tile& src) { copyFrom(src, ColorModeRGB8()); }

void Tile::copyRGB16From(const Tile& src) { copyFrom(src, ColorModeRGB16()); }

void Tile::copyFrom(const Tile& src, const ColorMode& expected)
{
    HM_ASSERT(colorMode == expected && src.colorMode == expected);
    HM_ASSERT(bounds.within(src.bounds));
    if (bounds.empty())
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(bounds.width()) * expected.bytesPerPixel;
    for (std::int32_t y = bounds.y0; y < bounds.y1; ++y)
        std::memcpy(pixelAt(bounds.x0, y), src.pixelAt(bounds.x0, y), rowBytes);
}

void Tile::copyFrom(const Image& image) const
{
    HM_ASSERT(image.colorMode() == colorMode && image.samples() && bounds.within(image.bounds()));
    if (bounds.empty())
        return;
    // Only the tile's own width is copied per row; the image's rows may be longer, so one memcpy
    // for the whole block would not do.
    const std::size_t rowBytes = static_cast<std::size_t>(bounds.width()) * colorMode.bytesPerPixel;
    for (std::int32_t y = bounds.y0; y < bounds.y1; ++y)
        std::memcpy(pixelAt(bounds.x0, y), image.pixelAt(bounds.x0, y), rowBytes);
}

} // namespace hm
