#pragma once
// Whole-image pixel arrays for the filter tests: what a graph produced, what the plain
// reference code computes, and random images to feed the engine.

#include "tincture/ColorMode.h"
#include "tincture/Image.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace hm::test {

// width x height RGB pixels, row-major, samples widened to 32 bits.
struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> samples;

    PixelBuffer() = default;
    PixelBuffer(int w, int h) : width(w), height(h), samples(std::size_t(w) * h * 3) {}

    std::uint32_t* at(int x, int y) { return &samples[(std::size_t(y) * width + x) * 3]; }
    const std::uint32_t* at(int x, int y) const { return &samples[(std::size_t(y) * width + x) * 3]; }
};

inline PixelBuffer randomPixels(std::mt19937& rng, int w, int h, const ColorMode& cm)
{
    PixelBuffer b(w, h);
    std::uniform_int_distribution<std::uint32_t> sample(0, static_cast<std::uint32_t>(cm.maxValue));
    for (std::uint32_t& s : b.samples)
        s = sample(rng);
    return b;
}

// The pixels of an image with samples.
inline PixelBuffer pixelsOf(const Image& image)
{
    const Rect& r = image.bounds();
    PixelBuffer b(static_cast<int>(r.width()), static_cast<int>(r.height()));
    const bool wide = image.colorMode() == ColorModeRGB16();
    for (int y = 0; y < b.height; ++y) {
        const std::uint8_t* row = image.pixelAt(r.x0, r.y0 + y);
        for (int i = 0; i < b.width * 3; ++i) {
            std::uint16_t v16;
            if (wide)
                std::memcpy(&v16, row + 2 * i, 2);
            b.samples[std::size_t(y) * b.width * 3 + i] = wide ? v16 : row[i];
        }
    }
    return b;
}

// Writes the buffer into an image with samples of the same size.
inline void fillImage(Image& image, const PixelBuffer& b)
{
    const Rect& r = image.bounds();
    const bool wide = image.colorMode() == ColorModeRGB16();
    for (int y = 0; y < b.height; ++y) {
        std::uint8_t* row = image.pixelAt(r.x0, r.y0 + y);
        for (int i = 0; i < b.width * 3; ++i) {
            const std::uint32_t v = b.samples[std::size_t(y) * b.width * 3 + i];
            if (wide) {
                const std::uint16_t v16 = static_cast<std::uint16_t>(v);
                std::memcpy(row + 2 * i, &v16, 2);
            } else {
                row[i] = static_cast<std::uint8_t>(v);
            }
        }
    }
}

} // namespace hm::test
