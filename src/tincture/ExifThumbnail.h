#pragma once
// The thumbnail of an Exif segment is a small copy of the old pixels: a file written
// with new pixels must not carry it, or file browsers show the unedited picture.  The
// rest of the segment describes the file (camera, time, orientation) and is kept.
//
// Plain functions over bytes; any thread.

#include <cstdint>
#include <vector>

namespace hm {

// The data of a JPEG APP1 Exif segment ("Exif\0\0", then a TIFF structure) without
// its thumbnail: IFD0's link to IFD1 is cleared, and when IFD1 and everything it points
// to are the last bytes of the segment (where cameras put them), after all the other
// directories and values, those bytes are cut off.  Every other byte stays as it was.
// Data that is no Exif segment, has no IFD1 or cannot be followed is returned as it is.
std::vector<std::uint8_t> exifWithoutThumbnail(const std::vector<std::uint8_t>& segment);

} // namespace hm
