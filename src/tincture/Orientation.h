#pragma once
// How the stored rows of a picture are to be shown: the eight values of the Exif and
// TIFF Orientation tag.  1 shows the rows as stored; 2 mirrored left to right; 3 turned
// half round; 4 mirrored top to bottom; 5 mirrored along the diagonal from the top left
// (rows become columns); 6 turned a quarter clockwise; 7 mirrored along the other
// diagonal; 8 turned a quarter anticlockwise.  5 to 8 swap width and height.
//
// The editor processes and writes the pixels as stored and keeps the tag; only what it
// shows is turned.  Plain functions, any thread.

#include "tincture/JPEGMarker.h"
#include "tincture/Point.h"

#include <cstdint>
#include <string>
#include <vector>

namespace hm {

constexpr int kOrientationAsStored = 1;

constexpr bool isOrientation(int orientation) { return orientation >= 1 && orientation <= 8; }
constexpr bool orientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The size shown of a picture stored at `stored`.
constexpr Point shownSize(int orientation, Point stored)
{
    return orientationSwapsSides(orientation) ? Point{stored.y, stored.x} : stored;
}

// The stored pixel shown at (x, y) of a picture stored `stored` large; any value other
// than 1 .. 8 shows the rows as stored.
constexpr Point storedPixel(int orientation, Point stored, int x, int y)
{
    const int w = stored.x, h = stored.y;
    switch (orientation) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {y, h - 1 - x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {w - 1 - y, x};
    default: return {x, y};
    }
}

// The orientation the file at `path` records: a JPEG's Exif segment, a TIFF's tag, a
// PNG's eXIf chunk; 1 for a file without one (a file of no known format, a value
// outside 1 .. 8, a file that cannot be read).
int readOrientation(const std::string& path);

// The Orientation of an APP1 Exif segment's data ("Exif" and two zero bytes, then the
// TIFF structure); 0 when the data is no Exif segment or holds no valid one.
int exifOrientation(const std::vector<std::uint8_t>& app1);

// Makes the JPEG segments record `orientation`: the first Exif segment's entry is set
// in place; an Exif segment without the entry is replaced by one that holds only it
// (its entries described another picture); without an Exif segment one is added,
// unless the orientation is 1.
void keepOrientation(std::vector<JPEGMarker>& markers, int orientation);

// A TIFF structure of one entry, the orientation, big-endian: the body of an Exif
// segment after its "Exif\0\0" (and of a PNG eXIf chunk).
std::vector<std::uint8_t> exifTIFFWithOrientation(int orientation);

} // namespace hm
