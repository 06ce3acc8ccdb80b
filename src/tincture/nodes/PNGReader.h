#pragma once
// Decoding of PNG files into RGB8 images (files of 1 to 8 bits a sample) and RGB16
// images (16-bit files), so that saving over the file keeps its precision.  libpng
// expands palette and greyscale to RGB and de-interlaces; 16-bit samples are rescaled
// to the engine's 0 .. 32768 with sampleFromFile16.  Transparency (an alpha channel, or
// a tRNS chunk) comes as the image's alpha plane, at the file's depth and unscaled.  No
// ICC profile is read.  Any thread; each call is self-contained.
//
// A damaged or truncated file and every libpng error throw std::runtime_error with
// libpng's message; no partly decoded image is ever returned.

#include "tincture/ImagePtr.h"

namespace hm {

class PixelPool;
class StdioFile;

// The whole file, from the stream's current position, as an RGB8 or RGB16 image at the
// origin whose samples come from `pool`.
ImagePtr readPNG(StdioFile& file, PixelPool& pool);

} // namespace hm
