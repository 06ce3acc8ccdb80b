#pragma once
// Decoding of TIFF files into RGB8 (files of up to 8 bits a sample) and RGB16 (16-bit
// files) images with their ICC profile.  16-bit samples are rescaled to the engine's
// 0 .. 32768 with sampleFromFile16.  Strip and tile layouts are read, of contiguous
// (chunky) unsigned samples: 8- or 16-bit RGB, 1- to 16-bit greyscale (min-is-black or
// min-is-white) and 1- to 8-bit palette files.  One extra sample (alpha) a pixel comes
// as the image's alpha plane, at the file's depth and unscaled, its kind as the file
// declares it (associated alpha is divided out of the colours); a greyscale or palette
// file's non-RGB profile is dropped with the conversion.  Only the
// first image of a file is read.  Any thread; each call is self-contained (error
// handlers are per handle).
//
// A layout the reader does not handle, tiles out of proportion to the image (larger
// than both the image and 16 MB, or than 256 MB), a damaged or truncated file and every library
// error throw std::runtime_error naming the file, with the reason or the library's
// message; no partly decoded image is ever returned.

#include "tincture/ImagePtr.h"

#include <cstdint>
#include <tiffio.h>
#include <vector>

namespace hm {

class FileReaderContext;
class PixelPool;
class StdioFile;

// Opens the context's path itself.
ImagePtr readTIFF(FileReaderContext& ctx, PixelPool& pool);
// The file behind the open stream (which must allow seeking).
ImagePtr readTIFF(StdioFile& file, PixelPool& pool);
// The ICCProfile tag of the current directory; empty when absent.
std::vector<std::uint8_t> readTIFFICCProfile(TIFF* tif);

} // namespace hm
