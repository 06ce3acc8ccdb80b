/*
 * Turns stored pixels into their shown orientation and maps shown rectangles back to stored ones.
 * Both directions rest on storedPixel, which gives the stored position of a shown pixel.
 */
#include "orvane/gui/qt/PictureOrientation.h"

#include "tincture/Orientation.h"

#include <algorithm>


namespace hm {

QSize shownSize(int orientation, const QSize& stored)
{
    return orientationSwapsSides(orientation) ? stored.transposed() : stored;
}

void orientRows(const QImage& stored, std::uint8_t* shown, std::ptrdiff_t stride, int orientation, int y0, int y1)
{
    const Point size{stored.width(), stored.height()};
    const auto* from = reinterpret_cast<const std::uint32_t*>(stored.constBits());
    const qsizetype step = stored.bytesPerLine() / 4;
    const int width = shownSize(orientation, stored.size()).width();
    // The pixels of a shown row lie one fixed step apart in the stored picture.
    const Point origin0 = storedPixel(orientation, size, 0, 0);
    const Point next = storedPixel(orientation, size, 1, 0);
    // Only the difference of two positions counts. If shown (0,0) and (1,0) lie at stored (0,2)
    // and (0,1) and step is 4, dx is -4: each shown pixel to the right reads one stored row
    // higher.
    const qsizetype dx = qsizetype(next.y - origin0.y) * step + (next.x - origin0.x);
    for (int y = y0; y < y1; ++y) {
        const Point first = storedPixel(orientation, size, 0, y);
        const qsizetype start = qsizetype(first.y) * step + first.x;
        auto* out = reinterpret_cast<std::uint32_t*>(shown + y * stride);
        for (int x = 0; x < width; ++x)
            out[x] = from[start + x * dx];
    }
}

QRect storedArea(int orientation, const QRect& area, const QSize& shownWhole)
{
    // The side swap is its own inverse, so this yields the stored size. Corners landing on (5,1)
    // and (2,3) give the area from (2,1) to (5,3), both inclusive.
    const QSize whole = shownSize(orientation, shownWhole);
    const Point size{whole.width(), whole.height()};
    const Point a = storedPixel(orientation, size, area.left(), area.top());
    const Point b = storedPixel(orientation, size, area.right(), area.bottom());
    // Not QRect::normalized, which moves swapped edges by a pixel.
    return QRect(QPoint(std::min(a.x, b.x), std::min(a.y, b.y)), QPoint(std::max(a.x, b.x), std::max(a.y, b.y)));
}

} // namespace hm
