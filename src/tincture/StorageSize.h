#pragma once
// Checked byte counts of pixel storage.  Sizes come from the headers of image files, so
// a negative or absurd size must be refused plainly, never wrapped into a short buffer.

#include <cstddef>
#include <cstdint>

namespace hm {

// Largest block the engine asks a pool for (256 TiB): beyond any machine, far inside
// the 64-bit arithmetic of the pools.
constexpr std::int64_t kMaxStorageBytes = std::int64_t(1) << 48;

// width * bytesPerPixel * height.  Throws std::invalid_argument for a negative width or
// height or a pixel of no bytes, std::length_error when the product exceeds
// kMaxStorageBytes.  `what` names the storage in the message ("image", "tile").
std::size_t storageSize(std::int64_t width, std::int64_t height, int bytesPerPixel, const char* what);

} // namespace hm
