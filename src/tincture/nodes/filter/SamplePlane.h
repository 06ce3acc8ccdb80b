#pragma once
// Row access to the RGB samples of an image or a tile, for kernels that read and write
// both alike: the rectangle the memory covers, its first sample and the row stride.
// Does not own the memory.  A plain value; any thread.

#include "tincture/Image.h"
#include "tincture/Rect.h"
#include "tincture/Tile.h"

#include <cstddef>
#include <cstdint>

namespace hm {

template <class S>
struct SamplePlane {
    Rect bounds;
    std::uint8_t* origin = nullptr;  // pixel (bounds.x0, bounds.y0)
    std::ptrdiff_t stride = 0;       // bytes

    static SamplePlane of(const Image& image) { return {image.bounds(), image.samples(), image.rowStride()}; }
    static SamplePlane of(const Tile& tile) { return {tile.bounds, tile.pixels, tile.stride}; }

    // The samples of row y from column x; (x, y) inside bounds.
    S* at(std::int32_t x, std::int32_t y) const noexcept
    {
        return reinterpret_cast<S*>(origin + std::ptrdiff_t(y - bounds.y0) * stride) + std::ptrdiff_t(x - bounds.x0) * 3;
    }
};

} // namespace hm
