#pragma once
// Screen pictures shown as the file's orientation says (Orientation.h): the engine's
// images keep the stored rows, and what the editor draws of them is turned here.
// Plain functions over 32-bit pictures; any thread, disjoint row runs of one picture
// at once.

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstddef>
#include <cstdint>

namespace hm {

// The size shown of a picture stored `stored` large, and back (the same swap).
QSize shownSize(int orientation, const QSize& stored);

// Rows [y0, y1) of the shown picture (32 bits a pixel, `shown` its first row, `stride`
// bytes from row to row, of the shown size of `stored`) from `stored`.
void orientRows(const QImage& stored, std::uint8_t* shown, std::ptrdiff_t stride, int orientation, int y0, int y1);

// `stored` turned into a new picture of the shown size from the same kind of memory
// the caller gives through `make` (a SaferQImage from its pool); `stored` itself for
// orientation 1.
template <class Make>
QImage oriented(const QImage& stored, int orientation, Make&& make)
{
    if (orientation <= 1 || orientation > 8)
        return stored;
    const QSize size = shownSize(orientation, stored.size());
    QImage shown = make(size.width(), size.height());
    orientRows(stored, shown.bits(), shown.bytesPerLine(), orientation, 0, size.height());
    return shown;
}

// The stored rectangle that shows as `area` of a picture shown `shownWhole` large.
QRect storedArea(int orientation, const QRect& area, const QSize& shownWhole);

} // namespace hm
