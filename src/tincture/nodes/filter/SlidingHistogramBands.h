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
//
// ColumnWindows gives the same windows for 8-bit samples and R up to 127 at a cost that
// does not grow with R at all: see there.  LevelWindows does too, for walks that read
// most levels.

#include "tincture/Image.h"
#include "tincture/Rect.h"
#include "tincture/nodes/filter/RunSmallStorage.h"
#include "tincture/nodes/filter/RunStorage.h"
#include "tincture/nodes/filter/ScratchBlock.h"
#include "tincture/nodes/filter/TargetClones.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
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

// The windows of radius R (1 .. kMaxRadius) around the pixels of an 8-bit image, from
// column histograms: every source column keeps the counts of its 2R + 1 window rows,
// which move down a row with one sample in and one out.  Along a row the window's 16
// coarse bins (of 16 levels each) slide one column at a time; the levels of a bin are
// brought up to the current column only when asked for, from the column that last
// asked (or counted afresh when that is further back than the window is wide), so a
// pixel costs the same for any radius and a walk that reads few bins pays for those
// only.  The window at the area's first column moves down with the rows, so a row
// starts with every bin current.
//
// A column's counts are stored bin by bin, the same bin of neighbouring columns side by
// side: catching a bin up streams through memory, half a cache line a column, instead
// of touching a line of its own for every column.  Counts are 16-bit, which (2R + 1)^2
// fits; on the way they wrap modulo 2^16 but end in range.  The storage, reused scratch
// memory, is 1632 bytes for every source column the area reads.
class ColumnWindows {
public:
    static constexpr int kMaxRadius = 127;
    static constexpr int kLevels = 256;
    static constexpr int kBins = 16;
    static constexpr int kBinLevels = kLevels / kBins;

    // Counts of channel c's coarse bins in the current window.
    const std::uint16_t* coarse(int c) const noexcept { return windowCoarse_ + c * kBins; }
    // Counts of the kBinLevels levels of channel c's bin in the current window.
    const std::uint16_t* fine(int c, int bin) noexcept { return fine(c, bin, bin); }
    // The same for the bins first .. last of channel c, side by side.
    const std::uint16_t* fine(int c, int first, int last) noexcept
    {
        const int slot = c * kBins + first;
        std::uint16_t* const counts = window_ + slot * kBinLevels;
        const std::uint16_t* f = fine_ + std::size_t(slot) * slotStride_;
        for (int s = 0; s <= last - first; ++s, f += slotStride_) {
            const std::int64_t at = at_[slot + s];
            if (at == x_ - 1)
                step(counts + s * kBinLevels, f);
            else if (at != x_)
                catchUp(counts + s * kBinLevels, f, at);
            at_[slot + s] = x_;
        }
        return counts;
    }

    // For every pixel (x, y) of `area` (within src), row by row from area.y0 and left to
    // right: eval(x, y, *this) with the histograms describing the window of radius R
    // around (x, y).
    template <class Eval>
    static void run(const Image& src, const Rect& area, int R, Eval&& eval)
    {
        ColumnWindows w(src, area, R);
        for (std::int32_t y = area.y0; y < area.y1; ++y) {
            if (y > area.y0)
                w.moveDown(y);
            w.slideRow(y, eval);
        }
    }

private:
    using Lanes = std::uint16_t __attribute__((vector_size(2 * kBinLevels)));
    static constexpr int kSlots = 3 * kBins;  // (channel, bin)
    static constexpr std::size_t kColumn = kSlots * (kBinLevels + 1);  // a column's counts

    ColumnWindows(const Image& src, const Rect& area, int R)
        : src_(src), area_(area), R_(R), first_(src.bounds().clampX(std::int64_t(area.x0) - R)),
          end_(src.bounds().clampX(std::int64_t(area.x1) - 1 + R) + 1), base_(std::int64_t(area.x0) - R - 1),
          columns_(std::size_t(end_ - first_)), slotStride_(columns_ * kBinLevels),
          positions_(std::size_t(area.width()) + 2 * std::size_t(R) + 1),
          scratch_(columns_ * kColumn * sizeof(std::uint16_t) + positions_ * sizeof(std::uint32_t)),
          fine_(scratch_.as<std::uint16_t>()), coarse_(fine_ + columns_ * kSlots * kBinLevels),
          offset_(reinterpret_cast<std::uint32_t*>(fine_ + columns_ * kColumn))
    {
        std::memset(fine_, 0, columns_ * kColumn * sizeof(std::uint16_t));
        for (std::size_t p = 0; p < positions_; ++p) {
            const std::int64_t x = std::clamp<std::int64_t>(base_ + std::int64_t(p), first_, end_ - 1);
            offset_[p] = static_cast<std::uint32_t>(std::size_t(x - first_) * kBinLevels);
        }
        for (int v = 0; v < kLevels; ++v)
            levelOffset_[v] = static_cast<std::uint32_t>(std::size_t(v / kBinLevels) * slotStride_ + v % kBinLevels);
        for (std::int64_t y = std::int64_t(area.y0) - R; y <= std::int64_t(area.y0) + R; ++y)
            columnsAt(row(y), 1);
        x_ = area.x0;
        for (int slot = 0; slot < kSlots; ++slot)
            catchUp(startWindow_ + slot * kBinLevels, fine_ + std::size_t(slot) * slotStride_,
                    std::numeric_limits<std::int64_t>::min() / 2);
        std::fill(std::begin(windowCoarse_), std::end(windowCoarse_), 0);
        for (std::int64_t x = std::int64_t(area.x0) - R; x <= std::int64_t(area.x0) + R; ++x)
            slideCoarse<true>(x);
        std::copy(std::begin(windowCoarse_), std::end(windowCoarse_), startCoarse_);
    }

    const std::uint8_t* row(std::int64_t y) const noexcept { return src_.pixelAt(first_, src_.bounds().clampY(y)); }

    // Every held column's histograms gain (delta 1) or lose (-1) the samples of row p.
    void columnsAt(const std::uint8_t* p, std::uint16_t delta) noexcept
    {
        std::uint16_t* f = fine_;
        std::uint16_t* b = coarse_;
        for (std::size_t x = 0; x < columns_; ++x, p += 3, f += kBinLevels, b += kSlots)
            for (int c = 0; c < 3; ++c) {
                f[std::size_t(c) * kBins * slotStride_ + levelOffset_[p[c]]] += delta;
                b[c * kBins + p[c] / kBinLevels] += delta;
            }
    }

    // The first column's window gains (delta 1) or loses (-1) the samples of row p.
    void startAt(const std::uint8_t* p, std::uint16_t delta) noexcept
    {
        for (std::size_t at = 1; at <= 2 * std::size_t(R_) + 1; ++at) {
            const std::uint8_t* q = p + offset_[at] / kBinLevels * 3;
            for (int c = 0; c < 3; ++c) {
                startWindow_[c * kLevels + q[c]] += delta;
                startCoarse_[c * kBins + q[c] / kBinLevels] += delta;
            }
        }
    }

    void moveDown(std::int32_t y) noexcept
    {
        const std::uint8_t* in = row(std::int64_t(y) + R_);
        const std::uint8_t* out = row(std::int64_t(y) - R_ - 1);
        if (in == out)
            return;
        columnsAt(in, 1);
        columnsAt(out, std::uint16_t(-1));
        startAt(in, 1);
        startAt(out, std::uint16_t(-1));
    }

    // The offset of (clamped) source column x's counts within a slot.
    std::uint32_t offsetOf(std::int64_t x) const noexcept { return offset_[x - base_]; }

    // By reference: a vector type passed by value would change the baseline's ABI.
    static void add(Lanes& v, const std::uint16_t* p) noexcept
    {
        Lanes a;
        std::memcpy(&a, p, sizeof a);
        v += a;
    }
    static void subtract(Lanes& v, const std::uint16_t* p) noexcept
    {
        Lanes a;
        std::memcpy(&a, p, sizeof a);
        v -= a;
    }

    // Moves the levels of a slot (channel and bin), whose column counts start at f, from
    // the previous column to the current one.
    void step(std::uint16_t* counts, const std::uint16_t* f) const noexcept
    {
        Lanes w;
        std::memcpy(&w, counts, sizeof w);
        add(w, f + in_);
        subtract(w, f + out_);
        std::memcpy(counts, &w, sizeof w);
    }

    // The same from the column `at`.
    void catchUp(std::uint16_t* counts, const std::uint16_t* f, std::int64_t at) const noexcept
    {
        Lanes w{};
        if (x_ - at > R_) {
            for (std::int64_t x = x_ - R_; x <= x_ + R_; ++x)
                add(w, f + offsetOf(x));
        } else {
            std::memcpy(&w, counts, sizeof w);
            for (std::int64_t x = at + 1; x <= x_; ++x) {
                add(w, f + offsetOf(x + R_));
                subtract(w, f + offsetOf(x - R_ - 1));
            }
        }
        std::memcpy(counts, &w, sizeof w);
    }

    // The coarse window gains the bins of column x (in) or loses those of column x (out).
    template <bool kIn>
    void slideCoarse(std::int64_t x) noexcept
    {
        const std::uint16_t* b = coarse_ + offsetOf(x) / kBinLevels * kSlots;
        for (int k = 0; k < kSlots; k += kBins) {
            Lanes w;
            std::memcpy(&w, windowCoarse_ + k, sizeof w);
            if constexpr (kIn)
                add(w, b + k);
            else
                subtract(w, b + k);
            std::memcpy(windowCoarse_ + k, &w, sizeof w);
        }
    }

    template <class Eval>
    HM_VECTOR_CLONES [[gnu::flatten]] void slideRow(std::int32_t y, Eval& eval) noexcept
    {
        std::copy(std::begin(startWindow_), std::end(startWindow_), window_);
        std::copy(std::begin(startCoarse_), std::end(startCoarse_), windowCoarse_);
        std::fill(std::begin(at_), std::end(at_), std::int64_t(area_.x0));
        for (std::int32_t x = area_.x0; x < area_.x1; ++x) {
            x_ = x;
            if (x > area_.x0) {
                in_ = offsetOf(std::int64_t(x) + R_);
                out_ = offsetOf(std::int64_t(x) - R_ - 1);
                slideCoarse<true>(std::int64_t(x) + R_);
                slideCoarse<false>(std::int64_t(x) - R_ - 1);
            }
            eval(x, y, *this);
        }
    }

    const Image& src_;
    const Rect area_;
    const int R_;
    const std::int32_t first_, end_;  // the source columns held
    const std::int64_t base_;  // the first column position a window reaches (area.x0 - R - 1)
    const std::size_t columns_, slotStride_, positions_;
    ScratchBlock scratch_;
    std::uint16_t* const fine_;  // [slot][column][level of the bin]
    std::uint16_t* const coarse_;  // [column][slot]
    std::uint32_t* const offset_;  // per column position from base_: its clamped column's offset in a slot
    std::uint32_t levelOffset_[kLevels];  // per level: its offset in channel 0's slots
    std::int64_t x_ = 0;  // the window's column
    std::uint32_t in_ = 0, out_ = 0;  // offsets of the columns entering and leaving it there
    alignas(32) std::uint16_t window_[3 * kLevels];  // [slot][level of the bin]
    alignas(32) std::uint16_t windowCoarse_[kSlots];  // [slot]
    alignas(32) std::uint16_t startWindow_[3 * kLevels];  // the window at area.x0 of the current row
    alignas(32) std::uint16_t startCoarse_[kSlots];
    std::int64_t at_[kSlots];  // the column each slot's levels describe
};

// The same windows as ColumnWindows, every level of every channel current at every
// column: for a walk that reads many bins of each channel (the surface blur reads 2T + 1
// levels), sliding all of them in whole registers costs less than catching up the bins
// one by one.  A column's counts of its 2R + 1 window rows lie together, 768 bytes a
// column (8-bit: 2R + 1 <= 255, wrapping on the way in a move down but ending in
// range), so a slide streams through two columns' blocks and a row's move down touches
// one block per column.  The storage, reused scratch memory, is 772 bytes for every
// source column the area reads.
class LevelWindows {
public:
    static constexpr int kMaxRadius = ColumnWindows::kMaxRadius;
    static constexpr int kLevels = 256;

    // Counts of channel c's levels in the current window.
    const std::uint16_t* levels(int c) const noexcept { return window_ + c * kLevels; }

    // As ColumnWindows::run, eval(x, y, *this).
    template <class Eval>
    static void run(const Image& src, const Rect& area, int R, Eval&& eval)
    {
        LevelWindows w(src, area, R);
        for (std::int32_t y = area.y0; y < area.y1; ++y) {
            if (y > area.y0)
                w.moveDown(y);
            w.slideRow(y, eval);
        }
    }

private:
    static constexpr int kColumn = 3 * kLevels;  // a column's counts

    LevelWindows(const Image& src, const Rect& area, int R)
        : src_(src), area_(area), R_(R), first_(src.bounds().clampX(std::int64_t(area.x0) - R)),
          end_(src.bounds().clampX(std::int64_t(area.x1) - 1 + R) + 1), base_(std::int64_t(area.x0) - R - 1),
          columns_(std::size_t(end_ - first_)), positions_(std::size_t(area.width()) + 2 * std::size_t(R) + 1),
          scratch_(columns_ * kColumn + positions_ * sizeof(std::uint32_t)), columnCounts_(scratch_.as<std::uint8_t>()),
          offset_(reinterpret_cast<std::uint32_t*>(columnCounts_ + columns_ * kColumn))
    {
        std::memset(columnCounts_, 0, columns_ * kColumn);
        for (std::size_t p = 0; p < positions_; ++p) {
            const std::int64_t x = std::clamp<std::int64_t>(base_ + std::int64_t(p), first_, end_ - 1);
            offset_[p] = static_cast<std::uint32_t>(std::size_t(x - first_) * kColumn);
        }
        std::fill(std::begin(startWindow_), std::end(startWindow_), 0);
        for (std::int64_t y = std::int64_t(area.y0) - R; y <= std::int64_t(area.y0) + R; ++y) {
            columnsAt(row(y), nullptr);
            startAt(row(y), 1);
        }
    }

    const std::uint8_t* row(std::int64_t y) const noexcept { return src_.pixelAt(first_, src_.bounds().clampY(y)); }

    // Every held column's counts gain the samples of row in and lose those of row out
    // (none: nullptr).
    void columnsAt(const std::uint8_t* in, const std::uint8_t* out) noexcept
    {
        std::uint8_t* f = columnCounts_;
        for (std::size_t x = 0; x < columns_; ++x, f += kColumn)
            for (int c = 0; c < 3; ++c, ++in) {
                ++f[c * kLevels + *in];
                if (out != nullptr)
                    --f[c * kLevels + *out++];
            }
    }

    // The first column's window gains (delta 1) or loses (-1) the samples of row p.
    void startAt(const std::uint8_t* p, std::uint16_t delta) noexcept
    {
        for (std::size_t at = 1; at <= 2 * std::size_t(R_) + 1; ++at) {
            const std::uint8_t* q = p + offset_[at] / kColumn * 3;
            for (int c = 0; c < 3; ++c)
                startWindow_[c * kLevels + q[c]] += delta;
        }
    }

    void moveDown(std::int32_t y) noexcept
    {
        const std::uint8_t* in = row(std::int64_t(y) + R_);
        const std::uint8_t* out = row(std::int64_t(y) - R_ - 1);
        if (in == out)
            return;
        columnsAt(in, out);
        startAt(in, 1);
        startAt(out, std::uint16_t(-1));
    }

    // The window gains the column at `in` and loses the one at `out` (offsets).  A plain
    // loop: the vectoriser widens whole registers of counts at once.
    void slide(std::uint32_t in, std::uint32_t out) noexcept
    {
        std::uint16_t* __restrict w = window_;
        const std::uint8_t* __restrict gained = columnCounts_ + in;
        const std::uint8_t* __restrict lost = columnCounts_ + out;
        for (int k = 0; k < kColumn; ++k)
            w[k] = static_cast<std::uint16_t>(w[k] + gained[k] - lost[k]);
    }

    template <class Eval>
    HM_VECTOR_CLONES [[gnu::flatten]] void slideRow(std::int32_t y, Eval& eval) noexcept
    {
        std::copy(std::begin(startWindow_), std::end(startWindow_), window_);
        for (std::int32_t x = area_.x0; x < area_.x1; ++x) {
            if (x > area_.x0)
                slide(offset_[std::int64_t(x) + R_ - base_], offset_[std::int64_t(x) - R_ - 1 - base_]);
            eval(x, y, *this);
        }
    }

    const Image& src_;
    const Rect area_;
    const int R_;
    const std::int32_t first_, end_;  // the source columns held
    const std::int64_t base_;  // the first column position a window reaches (area.x0 - R - 1)
    const std::size_t columns_, positions_;
    ScratchBlock scratch_;
    std::uint8_t* const columnCounts_;  // [column][channel][level]
    std::uint32_t* const offset_;  // per column position from base_: its clamped column's offset
    alignas(64) std::uint16_t window_[kColumn];  // [channel][level]
    alignas(64) std::uint16_t startWindow_[kColumn];  // the window at area.x0 of the current row
};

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

// The work of one pixel through ColumnWindows, in bandWork's units.
constexpr std::int64_t kColumnWindowCost = 64;

// How many runs a tile's rows are split into (forkRowBands) for `work` (bandWork):
// one per 2^22, at most 8.
constexpr int bandParts(std::int64_t work) noexcept
{
    return static_cast<int>(std::clamp<std::int64_t>(work >> 22, 1, 8));
}

} // namespace hm
