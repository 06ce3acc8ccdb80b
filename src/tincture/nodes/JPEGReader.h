#pragma once
// Decoding of JPEG files into RGB8 images with their embedded ICC profile.  Greyscale,
// YCbCr and RGB files are converted by the library; CMYK and YCCK files through their
// own ICC profile to sRGB (CMYKTransform), and their CMYK (or greyscale) profile is
// dropped rather than attached to RGB pixels.  Any thread; each call is self-contained.
//
// A file of another colour space (two components, an unknown Adobe transform), a CMYK
// file without a usable profile, a 12-bit file, a file whose scans would decode its
// blocks more than JPEGErrorManager::kMaxScanPasses times, a damaged or truncated file
// and a library error all throw std::runtime_error naming the file, with the reason or
// the library's or the colour engine's message.  No partly decoded image is ever
// returned.

#include "tincture/ImagePtr.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace hm {

class PixelPool;
class StdioFile;

// The whole file, from the stream's current position, as an RGB8 image at the origin
// whose samples come from `pool`.
ImagePtr readJPEG(StdioFile& file, PixelPool& pool);

// The ICC profile of the APP2 "ICC_PROFILE" chunks the decompressor has saved.  Chunks
// with sequence number 0 or beyond their count are skipped; the profile is built only
// when every chunk agrees on the count and every number 1 .. count is present (a later
// chunk of a number replaces an earlier one); otherwise, and without chunks, it is
// empty.
std::vector<std::uint8_t> readJPEGICCProfile(j_decompress_ptr cinfo);

} // namespace hm
