#pragma once
// The 8-bit levels of 16-bit samples: the level nearest a sample, the way ToDepth carries
// samples back to 8 bits, and what an 8-bit formula's level means for a 16-bit result.
// Pure functions and a kernel; any thread.

#include "tincture/Image.h"
#include "tincture/nodes/filter/FilterMath.h"

#include <cstdint>

namespace hm {

// The 8-bit level nearest a 16-bit sample, the way back from 16 bits (ToDepth): the
// inverse of level8To16, which it undoes for every level.  Samples 0 .. 32768; a larger
// one (up to 65535) gives a level above 255.
constexpr std::int32_t level16To8(std::int32_t s) noexcept { return (s * 255 + 0x4000) >> 15; }

// The 16-bit sample nearest s among those that level16To8 takes to `level` (0 .. 255):
// a 16-bit result nudged onto the level that an 8-bit formula gives, by as little as
// that takes.
constexpr std::int32_t nearestSampleOfLevel(std::int32_t s, std::int32_t level) noexcept
{
    const auto first = [](std::int32_t v) { return v <= 0 ? 0 : (v * 0x8000 - 0x4000 + 254) / 255; };
    const std::int32_t lo = first(level);
    const std::int32_t hi = level >= 255 ? 0x8000 : first(level + 1) - 1;
    return s < lo ? lo : s > hi ? hi : s;
}

// True for a 16-bit sample that is an 8-bit level carried up exactly.
constexpr bool holdsLevel8(std::int32_t s) noexcept { return level8To16(level16To8(s)) == s; }

// The levels of a 16-bit image, for the window filters that rank or weigh levels (the
// surface blur, the median), so that a picture weighs alike at either depth.  A sample
// above 32768 counts as 32768.  The result is a new RGB8 image of the same bounds from
// the pool; reads src only.
ImagePtr levelsOf(const Image& src, PixelPool& pool);

} // namespace hm
