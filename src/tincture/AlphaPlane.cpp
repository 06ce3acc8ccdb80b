/*
 * Allocates the sample store and reads single samples back, as stored or rescaled between 8 and 16
 * bits.
 */
#include "tincture/AlphaPlane.h"

#include "util/Assert.h"

#include <cstring>

namespace hm {

AlphaPlane::AlphaPlane(std::int32_t width, std::int32_t height, int bits, Kind kind)
    : width_(width), height_(height), bits_(bits), kind_(kind)
{
    HM_ASSERT(width > 0 && height > 0 && (bits == 8 || bits == 16));
    samples_.reset(new std::uint8_t[rowBytes() * std::size_t(height)]);
}

unsigned AlphaPlane::at(std::int32_t x, std::int32_t y) const noexcept
{
    if (bits_ == 8)
        return row(y)[x];
    std::uint16_t v;
    // memcpy avoids reading the byte array through a 16-bit pointer, which aliasing rules forbid.
    std::memcpy(&v, row(y) + 2 * std::size_t(x), 2);
    return v;
}

unsigned AlphaPlane::at(std::int32_t x, std::int32_t y, int bits) const noexcept
{
    const unsigned v = at(x, y);
    if (bits == bits_)
        return v;
    // Widening is exact (255 * 257 = 65535); narrowing rounds to nearest: 128 gives 0, 129 gives
    // 1.
    return bits == 16 ? v * 257 : (v * 255 + 32767) / 65535;
}

} // namespace hm
