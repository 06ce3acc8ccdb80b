/*
 * Multiplies the dimensions in 64-bit arithmetic after refusing wrong signs, so a returned size is
 * neither negative nor wrapped.
 */
#include "tincture/StorageSize.h"

#include <stdexcept>
#include <string>

namespace hm {

std::size_t storageSize(std::int64_t width, std::int64_t height, int bytesPerPixel, const char* what)
{
    auto size = [&] {
        return std::to_string(width) + "x" + std::to_string(height) + " pixels of " + std::to_string(bytesPerPixel) +
               " bytes";
    };
    if (width < 0 || height < 0)
        throw std::invalid_argument(std::string(what) + " of negative size: " + size());
    if (bytesPerPixel <= 0)
        throw std::invalid_argument(std::string(what) + " without a pixel layout: " + size());
    std::int64_t row = 0, bytes = 0;
    // The limit alone would miss a wrapped product: 2^32 by 2^32 pixels of 1 byte wraps to 0. A
    // zero width or height passes and gives 0.
    if (__builtin_mul_overflow(width, std::int64_t(bytesPerPixel), &row) || __builtin_mul_overflow(row, height, &bytes) ||
        bytes > kMaxStorageBytes)
        throw std::length_error(std::string(what) + " too large: " + size());
    return static_cast<std::size_t>(bytes);
}

} // namespace hm
