#pragma once
// The pixel layout of an image or tile.  Pixels are interleaved (R, G, B side by side);
// `bytesPerPixel` is the distance between neighbouring pixels of a row.  A plain value;
// safe on any thread.
//
// Two colour modes are equal when their mode numbers are; the other fields take no
// part in the comparison.

#include <cstdint>
#include <iosfwd>

namespace hm {

struct ColorMode {
    // Mode numbers.  Grey16 is a name only: no record of it is ever built.
    static constexpr std::int32_t RGB8 = 1;
    static constexpr std::int32_t RGB16 = 2;
    static constexpr std::int32_t Grey16 = 4;
    static constexpr std::int32_t Mask = 5;

    std::int32_t mode = 0;
    std::uint8_t bytesPerSample = 0;
    std::uint8_t bytesPerPixel = 0;
    std::int32_t reserved = 0;
    std::int32_t maxValue = 0;

    friend constexpr bool operator==(const ColorMode& a, const ColorMode& b) noexcept { return a.mode == b.mode; }
};

// Three unsigned 8-bit samples, full scale 255.
constexpr ColorMode ColorModeRGB8() noexcept { return {ColorMode::RGB8, 1, 3, 0, 255}; }
// Three unsigned 16-bit samples in machine order, full scale 0x8000 (not 0xFFFF).
constexpr ColorMode ColorModeRGB16() noexcept { return {ColorMode::RGB16, 2, 6, 0, 0x8000}; }
// One 16-bit mask sample per pixel, full scale 0x7FF.
constexpr ColorMode ColorModeMaskPixels() noexcept { return {ColorMode::Mask, 2, 2, 0, 0x7FF}; }

// "RGB8", "RGB16", "Grey16", "Mask", else "UnknownColorMode".
const char* colorModeName(int mode) noexcept;
// Writes colorModeName(mode) to the stream.
std::ostream& colorModeName(std::ostream& os, int mode);
// The mode's name, for log lines and test messages.
std::ostream& operator<<(std::ostream& os, const ColorMode& cm);

} // namespace hm
