/*
 * Converts a 16-bit image with three samples per pixel to 8 bits row by row, finding each row
 * through pixelAt so that the two strides may differ.
 */
#include "tincture/nodes/filter/levelsOf.h"

#include "tincture/nodes/filter/ToDepth.h"

namespace hm {

ImagePtr levelsOf(const Image& src, PixelPool& pool)
{
    const Rect& b = src.bounds();
    ImagePtr out = makeBackedImage(pool, b, ColorModeRGB8(), {1, 1});
    const int samples = static_cast<int>(b.width()) * 3;
    for (std::int32_t y = b.y0; y < b.y1; ++y)
        ToDepth::convertSamples(reinterpret_cast<const std::uint16_t*>(src.pixelAt(b.x0, y)), out->pixelAt(b.x0, y),
                                samples);
    return out;
}

} // namespace hm
