/*
 * Moves pictures between files and a HostImage, whose samples are one packed block of RGB rows
 * with no padding, and makes a synthetic picture when no file is wanted. Reading and writing both
 * copy row by row, asking the image for each row's address, so its own row spacing does not
 * matter. 16-bit samples are kept in the machine's byte order.
 */
#include "hosttest/hmhost/HostImage.h"

#include "tincture/Engine.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace hm::hmhost {

HostImage readHostImage(const std::string& path)
{
    const auto pool = makeMallocBufferAllocator();
    const EnginePtr engine = boost::make_shared<Engine>(pool, 2);
    ImagePtr image = FullSizeRender::imageFromFile(*engine, path);
    // The engine is needed only for the decoding and is shut down before the pixels are copied;
    // pool and engine both stay in scope until the copy is done.
    engine->shutdownNow();
    const ColorMode mode = image->colorMode();
    // Other colour modes are refused here, because the rest of the code counts on three samples a
    // pixel.
    if (mode.mode != ColorMode::RGB8 && mode.mode != ColorMode::RGB16)
        throw std::runtime_error(path + " is not an RGB picture");
    HostImage out;
    out.width = std::int32_t(image->bounds().width());
    out.height = std::int32_t(image->bounds().height());
    out.depth = mode.mode == ColorMode::RGB16 ? 16 : 8;
    // bytesPerPixel covers all three channels: a 100 pixel wide row takes 300 bytes at 8 bits and
    // 600 at 16.
    const std::size_t rowBytes = std::size_t(out.width) * std::size_t(mode.bytesPerPixel);
    out.samples.resize(rowBytes * std::size_t(out.height));
    for (std::int32_t y = 0; y < out.height; ++y)
        std::memcpy(out.samples.data() + std::size_t(y) * rowBytes,
                    image->pixelAt(image->bounds().x0, image->bounds().y0 + y), rowBytes);
    return out;
}

void writeHostImage(const std::string& path, const HostImage& in)
{
    const std::unique_ptr<FileWriter> writer = FullSizeRender::makeFileWriter(path);
    const auto pool = makeMallocBufferAllocator();
    // Any depth other than 16 is written as 8-bit, so the samples must be sized to match.
    const ColorMode mode = in.depth == 16 ? ColorModeRGB16() : ColorModeRGB8();
    const ImagePtr image = makeBackedImage(*pool, Rect{0, 0, in.width, in.height}, mode, {1, 1});
    const std::size_t rowBytes = std::size_t(in.width) * std::size_t(mode.bytesPerPixel);
    for (std::int32_t y = 0; y < in.height; ++y)
        std::memcpy(image->pixelAt(0, y), in.samples.data() + std::size_t(y) * rowBytes, rowBytes);
    writer->write(image);
}

// Red rises with x, green with y, and blue falls from the top value at the first pixel to 0 at the
// opposite corner. At width 96 and depth 8, x = 95 gives red 255 * 95 / 95 = 255.
HostImage gradientImage(std::int32_t width, std::int32_t height, std::int32_t depth)
{
    HostImage out{width, height, depth, {}};
    const std::uint32_t top = depth == 16 ? 32768 : 255;
    out.samples.resize(std::size_t(width) * std::size_t(height) * 3 * std::size_t(depth / 8));
    std::size_t at = 0;
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            // The max with 1 keeps a picture one pixel wide or high from dividing by zero; its
            // only column or row then gets 0.
            const std::uint32_t rgb[3] = {top * std::uint32_t(x) / std::uint32_t(std::max(width - 1, 1)),
                                          top * std::uint32_t(y) / std::uint32_t(std::max(height - 1, 1)),
                                          top - top * std::uint32_t(x + y) / std::uint32_t(std::max(width + height - 2, 1))};
            for (const std::uint32_t v : rgb) {
                if (depth == 16) {
                    const auto s = static_cast<std::uint16_t>(v);
                    std::memcpy(out.samples.data() + at, &s, 2);
                    at += 2;
                } else {
                    out.samples[at++] = static_cast<std::uint8_t>(v);
                }
            }
        }
    return out;
}

} // namespace hm::hmhost
