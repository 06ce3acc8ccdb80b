#pragma once
// The 16-bit sample mappings between files (full scale 65535) and the engine (full scale
// 32768).  Both round to nearest, so together they do not drift: a file sample read and
// written back moves by at most one unit, 0 and 65535 come back unchanged, and reading
// what was written gives the same engine sample again (sampleToFile16 followed by
// sampleFromFile16 is the identity on 0 .. 32768).  Pure functions; any thread.

#include <cstdint>

namespace hm {

// 0 for v below 1, 0x8000 for v of 0x8000 and more, else v.
constexpr std::uint16_t clampSample16(int v) noexcept
{
    return v < 1 ? 0 : v >= 0x8000 ? 0x8000 : static_cast<std::uint16_t>(v);
}

// File sample 0 .. 65535 to engine sample 0 .. 32768: round(v * 32768 / 65535).
constexpr std::uint16_t sampleFromFile16(std::uint16_t v) noexcept
{
    return static_cast<std::uint16_t>((std::uint64_t(v) * 65536 + 65535) / 131070);
}

// Engine sample to file sample: round(s * 65535 / 32768), samples above 32768 taken as
// 32768.
constexpr std::uint16_t sampleToFile16(std::uint16_t s) noexcept
{
    const std::uint64_t c = s > 0x8000 ? 0x8000 : s;
    return static_cast<std::uint16_t>((c * 131070 + 32768) >> 16);
}

} // namespace hm
