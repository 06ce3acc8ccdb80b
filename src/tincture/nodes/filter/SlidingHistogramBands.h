#pragma once
// Per-channel level histograms of the square window of radius R around every pixel,
// slid along a row one column at a time and organised in bands of n rows that share
// the column updates, so that the cost per pixel does not grow with the window's area.
// Shared by the surface blur and the median blur; the filter supplies what is done with
// each pixel's window.
//
// Band geometry: g = n / 2 is the band's centre row; a band anchored at row y holds the
// rows y - g + i (i = 0 .. n - 1), and its window rows run from y - g - R to
// y - g + n - 1 + R.  Histogram g (the core) counts the window rows that every band row
// shares; histogram i != g holds the difference between band row i's own window and the
// core (its counts may be negative).  So hist[g] + hist[i] is exactly the histogram of
// row i's window, and hist[g] alone that of row g.  Needs n - 1 <= 2R.
//
// Rows and columns outside the source image are replaced by the nearest ones inside
// (edge repetition), so every result depends on its own clamped window only, never on
// the band layout: any split of the rows into bands gives the same pixels.
//
// A Storage (RunStorage, RunSmallStorage<N>, WideRunStorage) provides Sample, count(),
// clear(), levelOf(sample) and add(channel, histogram, level, delta).  Each call owns
// its storage; nothing is shared between threads.

#include "tincture/Image.h"
#include "tincture/Rect.h"
#include "tincture/nodes/filter/RunSmallStorage.h"
#include "tincture/nodes/filter/RunStorage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hm {

// One column update: for every window row k (pointer rows[k], already clamped), the
// pixel at sample offset `in` joins the histograms and the one at `out` leaves them
// (out < 0: none leaves).
template <class Storage>
void slideColumn(Storage& st, const typename Storage::Sample* const* rows, std::ptrdiff_t in, std::ptrdiff_t out,
                 int R) noexcept
{
    const int n = st.count();
    const int g = n / 2;
    const int last = n + 2 * R - 1;
    auto apply = [&](int k, auto&& each) {
        const typename Storage::Sample* p = rows[k];
        for (int c = 0; c < 3; ++c) {
            each(c, Storage::levelOf(p[in + c]), 1);
            if (out >= 0)
                each(c, Storage::levelOf(p[out + c]), -1);
        }
    };
    for (int k = 0; k < g; ++k)
        apply(k, [&](int c, unsigned v, std::int32_t d) {
            for (int j = 0; j <= k; ++j)
                st.add(c, j, v, d);
        });
    for (int k = g; k <= n - 1; ++k)
        apply(k, [&](int c, unsigned v, std::int32_t d) {
            for (int j = k + 1; j < n; ++j)
                st.add(c, j, v, -d);
            st.add(c, g, v, d);
        });
    for (int k = n; k <= 2 * R + g; ++k)
        apply(k, [&](int c, unsigned v, std::int32_t d) {
            for (int j = 0; j < k - 2 * R; ++j)
                st.add(c, j, v, -d);
            st.add(c, g, v, d);
        });
    for (int k = 2 * R + g + 1; k <= last; ++k)
        apply(k, [&](int c, unsigned v, std::int32_t d) {
            for (int j = k - 2 * R; j < n; ++j)
                st.add(c, j, v, d);
        });
}

// For every pixel (x, y) of `area` (which must lie within src), band by band from
// area.y0 and left to right: eval(x, y, i) with the histograms describing the window of
// radius R >= 1 around (x, y), which is band row i.  Rows of a band beyond area.y1 are
// not evaluated.
template <class Storage, class Eval>
void runBands(Storage& st, const Image& src, const Rect& area, int R, Eval&& eval)
{
    using S = typename Storage::Sample;
    const Rect& b = src.bounds();
    const int n = st.count();
    std::vector<const S*> rows(std::size_t(n) + 2 * std::size_t(R));
    auto column = [&](std::int64_t x) { return std::ptrdiff_t(b.clampX(x) - b.x0) * 3; };
    for (std::int64_t top = area.y0; top < area.y1; top += n) {
        const std::int64_t yFirst = top - R;
        for (std::size_t k = 0; k < rows.size(); ++k)
            rows[k] = reinterpret_cast<const S*>(src.pixelAt(b.x0, b.clampY(yFirst + std::int64_t(k))));
        st.clear();
        for (std::int64_t x = std::int64_t(area.x0) - R; x <= std::int64_t(area.x0) + R; ++x)
            slideColumn(st, rows.data(), column(x), -1, R);
        const int inBand = static_cast<int>(std::min<std::int64_t>(n, area.y1 - top));
        for (std::int32_t x = area.x0; x < area.x1; ++x) {
            if (x > area.x0)
                slideColumn(st, rows.data(), column(std::int64_t(x) + R), column(std::int64_t(x) - R - 1), R);
            for (int i = 0; i < inBand; ++i)
                eval(x, static_cast<std::int32_t>(top + i), i);
        }
    }
}

// f(storage) with an 8-bit storage of n histograms per channel: in the call's own
// memory up to 11 (RunSmallStorage<1>, <5>, <11>), else RunStorage(n, levelStep).
template <class F>
void withRunStorage(int n, int levelStep, F&& f)
{
    if (n <= 1) {
        RunSmallStorage<1> st(1);
        f(st);
    } else if (n <= 5) {
        RunSmallStorage<5> st(n);
        f(st);
    } else if (n <= 11) {
        RunSmallStorage<11> st(n);
        f(st);
    } else {
        RunStorage st(n, levelStep);
        f(st);
    }
}

// The work of a tile of `pixels` in bands of n rows with window radius R: each pixel
// shares its band's column updates, (2R + n) window rows of `updateCost` each, and
// costs `perPixel` for its own evaluation.
constexpr std::int64_t bandWork(std::int64_t pixels, std::int32_t R, int n, std::int64_t updateCost,
                                std::int64_t perPixel) noexcept
{
    return pixels * ((2 * std::int64_t(R) + n) / n * updateCost + perPixel);
}

// How many runs a tile's rows are split into (forkRowBands) for `work` (bandWork):
// one per 2^22, at most 8.
constexpr int bandParts(std::int64_t work) noexcept
{
    return static_cast<int>(std::clamp<std::int64_t>(work >> 22, 1, 8));
}

} // namespace hm
