#include "tincture/nodes/filter/BoxBlur.h"

#include "tincture/nodes/filter/ExactDivisor.h"
#include "tincture/nodes/filter/RGB16.h"
#include "tincture/nodes/filter/RGB8.h"
#include "tincture/nodes/filter/SamplePlane.h"
#include "tincture/nodes/filter/ScratchBlock.h"
#include "tincture/nodes/filter/TargetClones.h"
#include "tincture/nodes/filter/prefixRow.h"
#include "tincture/nodes/filter/runInBands.h"
#include "tincture/nodes/forkRowBands.h"
#include "util/Assert.h"

#include <algorithm>
#include <cstring>

namespace hm {

namespace {

// The window's weights and divisor.  A whole-pixel window weighs every sample 1, so its
// sums stay sixteen times smaller.
template <class Sum, bool Fractional>
struct Window {
    std::int32_t v, f;
    Sum inner, outer;  // weights of q - v .. q + v and of the two end samples
    Sum round;  // half the divisor, on purpose: not the plain form's r (see the header)
    Sum divisor;

    explicit Window(std::int32_t r)
        : v(r / 16), f(r % 16), inner(Fractional ? 16 : 1), outer(Fractional ? Sum(f) : 0),
          round(Fractional ? Sum(r + 8) : Sum(v)), divisor(Fractional ? Sum(2 * r + 16) : Sum(2 * v + 1))
    {
    }
};

// n / d: the shift form for 32-bit sums, a plain division for 64-bit ones.
template <class Sum>
struct Divide {
    explicit Divide(Sum d) : d_(d) {}
    Sum operator()(Sum n) const { return n / d_; }
    Sum d_;
};
template <>
struct Divide<std::uint32_t> {
    explicit Divide(std::uint32_t d) : d_(d) {}
    std::uint32_t operator()(std::uint32_t n) const { return d_(n); }
    ExactDivisor d_;
};

// n output samples from the prefix sums, `q` at the first one's own position: each a
// window total (16 - f) * (p[x + v + 1] - p[x - v]) + f * (p[x + v + 2] - p[x - v - 1])
// (16 times the inner samples plus f times the two end ones), or p[x + v + 1] - p[x - v]
// for a whole-pixel window.  No sample depends on another, so the loop vectorises.
template <class S, class Sum, bool Fractional>
HM_VECTOR_CLONES void rowStep(const Sum* __restrict q, S* __restrict o, std::size_t n,
                              const Window<Sum, Fractional>& w, const Divide<Sum>& divide)
{
    const std::ptrdiff_t add = 3 * std::ptrdiff_t(w.v + 1), drop = -3 * std::ptrdiff_t(w.v);
    const Sum near = 16 - w.outer, far = w.outer;
    // Signed positions: an unsigned one plus the negative `drop` would wrap before it
    // comes back into the row.
    for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(n); ++i) {
        Sum t = q[i + add] - q[i + drop];
        if constexpr (Fractional)
            t = near * t + far * (q[i + add + 3] - q[i + drop - 3]);
        o[i] = static_cast<S>(divide(t + w.round));
    }
}

// One output row of n samples from the running sums, which then move one row down.
template <class S, class Sum, bool Fractional>
HM_VECTOR_CLONES void columnStep(Sum* __restrict t, S* __restrict o, const S* __restrict add,
                                 const S* __restrict drop, const S* __restrict add2, const S* __restrict drop2,
                                 std::size_t n, const Window<Sum, Fractional>& w, const Divide<Sum>& divide)
{
    const Sum near = 16 - w.outer, far = w.outer;
    for (std::size_t i = 0; i < n; ++i) {
        o[i] = static_cast<S>(divide(t[i] + w.round));
        if constexpr (Fractional)
            t[i] += near * (Sum(add[i]) - drop[i]) + far * (Sum(add2[i]) - drop2[i]);
        else
            t[i] += Sum(add[i]) - drop[i];
    }
}

// Rows compute.y0 .. y1 - 1, columns compute.x0 .. x1 - 1 of out from in; reads are
// clamped into `valid` (the columns of in that hold this pass's input).
template <class S, class Sum, bool Fractional>
void horizontal(const SamplePlane<S>& in, const SamplePlane<S>& out, const Rect& compute, const Rect& valid,
                std::int32_t r)
{
    const Window<Sum, Fractional> w(r);
    const Divide<Sum> divide(w.divisor);
    const std::int32_t reach = BoxBlur::reach(r);
    const std::int32_t a = compute.x0, b = compute.x1;
    const std::int32_t lo = std::max(valid.x0, a - reach), hi = std::min(valid.x1, b + reach);
    // The prefix sums of the row with its edge repeated: position x at index
    // 3 * (x - first), x from a - reach - 1 to b + reach + 1.
    const std::int32_t first = a - reach - 1;
    const std::int32_t length = (b - a) + 2 * reach + 2;
    std::vector<Sum> line((std::size_t(length) + 1) * 3 + 1);
    // Two rows ahead are asked for early: a small tile's rows are short runs far apart
    // in a large source, which the processor's own prefetching follows poorly.
    const std::size_t rowBytes = std::size_t(hi - lo) * 3 * sizeof(S);
    for (std::int32_t y = compute.y0; y < compute.y1; ++y) {
        if (y + 2 < compute.y1) {
            const char* ahead = reinterpret_cast<const char*>(in.at(lo, y + 2));
            for (std::size_t k = 0; k < rowBytes; k += 64)
                __builtin_prefetch(ahead + k);
        }
        prefixRow(in.at(lo, y), line.data(), first, length, lo, hi);
        rowStep<S, Sum, Fractional>(line.data() + std::ptrdiff_t(a - first) * 3, out.at(a, y), std::size_t(b - a) * 3,
                                    w, divide);
    }
}

// The same down the columns, a whole row of running sums at a time, so that every
// step streams along rows.  `out` may be `in`: each input row is then kept
// in a ring of the last v + 2 rows before its output overwrites it, and the rows that
// leave the window are read back from the ring.
template <class S, class Sum, bool Fractional>
void vertical(const SamplePlane<S>& in, const SamplePlane<S>& out, const Rect& compute, const Rect& valid,
              std::int32_t r)
{
    const Window<Sum, Fractional> w(r);
    const Divide<Sum> divide(w.divisor);
    const std::int32_t reach = BoxBlur::reach(r);
    const std::int32_t a = compute.y0, b = compute.y1;
    const std::int32_t lo = std::max(valid.y0, a - reach), hi = std::min(valid.y1, b + reach);
    const bool inPlace = in.origin == out.origin;
    const std::int32_t ringRows = w.v + 2;
    const std::int32_t x0 = compute.x0;
    const std::size_t n = std::size_t(compute.width()) * 3;
    std::vector<S> ring(inPlace ? n * std::size_t(ringRows) : 0);
    // Input row y (clamped) at column x0 while output row `done` - 1 is written.
    auto row = [&](std::int32_t y, std::int32_t done) -> const S* {
        y = std::clamp(y, lo, hi - 1);
        if (inPlace && y >= a && y < done)
            return ring.data() + std::size_t((y - a) % ringRows) * n;
        return in.at(x0, y);
    };
    std::vector<Sum> sums(n, 0);
    Sum* t = sums.data();
    for (std::int32_t k = -w.v; k <= w.v; ++k) {
        const S* s = row(a + k, a);
        for (std::size_t i = 0; i < n; ++i)
            t[i] += s[i];
    }
    {
        const S* up = row(a - w.v - 1, a);
        const S* down = row(a + w.v + 1, a);
        for (std::size_t i = 0; i < n; ++i)
            t[i] = t[i] * w.inner + w.outer * (Sum(up[i]) + down[i]);
    }
    for (std::int32_t y = a; y < b; ++y) {
        if (inPlace)
            std::copy_n(in.at(x0, y), n, ring.data() + std::size_t((y - a) % ringRows) * n);
        if constexpr (Fractional)
            columnStep<S, Sum, true>(t, out.at(x0, y), row(y + w.v + 1, y + 1), row(y - w.v, y + 1),
                                     row(y + w.v + 2, y + 1), row(y - w.v - 1, y + 1), n, w, divide);
        else
            columnStep<S, Sum, false>(t, out.at(x0, y), row(y + w.v + 1, y + 1), row(y - w.v, y + 1), nullptr,
                                      nullptr, n, w, divide);
    }
}

template <class Px, bool Vertical>
void pass(const SamplePlane<typename Px::Sample>& in, const SamplePlane<typename Px::Sample>& out,
          const Rect& compute, const Rect& valid, std::int32_t r)
{
    using S = typename Px::Sample;
    if (compute.empty())
        return;
    const bool fractional = r % 16 != 0;
    const Window<std::uint64_t, true> w(fractional ? r : r / 16 * 16);
    // The largest numerator: every sample at full scale, plus the rounding.
    const std::uint64_t most = fractional ? std::uint64_t(Px::kMax) * w.divisor + w.round
                                          : std::uint64_t(Px::kMax) * (2 * std::uint64_t(w.v) + 1) + w.v;
    const bool narrow = most < ExactDivisor::kLimit;
    auto go = [&](auto sum, auto frac) {
        using Sum = decltype(sum);
        if constexpr (Vertical)
            vertical<S, Sum, decltype(frac)::value>(in, out, compute, valid, r);
        else
            horizontal<S, Sum, decltype(frac)::value>(in, out, compute, valid, r);
    };
    if (narrow && fractional)
        go(std::uint32_t{}, std::true_type{});
    else if (narrow)
        go(std::uint32_t{}, std::false_type{});
    else if (fractional)
        go(std::uint64_t{}, std::true_type{});
    else
        go(std::uint64_t{}, std::false_type{});
}

Rect grown(const Rect& r, std::int32_t m, const Rect& clip)
{
    return clip.intersect({r.x0 - m, r.y0 - m, r.x1 + m, r.y1 + m});
}

// One pass over `compute`, split into bands that the pool's workers share when `banded`:
// rows for a horizontal pass, columns for a vertical one (each column strip keeps its
// own running sums and ring, so strips are independent also in place).
template <class Px, bool Vertical>
void bandedPass(const SamplePlane<typename Px::Sample>& in, const SamplePlane<typename Px::Sample>& out,
                const Rect& compute, const Rect& valid, std::int32_t r, bool banded)
{
    if (!banded || compute.empty()) {
        pass<Px, Vertical>(in, out, compute, valid, r);
        return;
    }
    const std::int64_t cost = compute.width() * compute.height() * 3;
    if constexpr (Vertical)
        runInBands(compute.x0, compute.x1, cost, [&](std::int32_t x0, std::int32_t x1) {
            pass<Px, true>(in, out, {x0, compute.y0, x1, compute.y1}, valid, r);
        });
    else
        runInBands(compute.y0, compute.y1, cost, [&](std::int32_t y0, std::int32_t y1) {
            pass<Px, false>(in, out, {compute.x0, y0, compute.x1, y1}, valid, r);
        });
}

// Every pass of one block of the output: its rows and columns grown by the reaches the
// passes still need, in `buffer`, which covers the block grown by all of them.
template <class Px>
void blurBlock(const SamplePlane<typename Px::Sample>& source, const SamplePlane<typename Px::Sample>& buffer,
               const SamplePlane<typename Px::Sample>& dst, const Rect& block, const std::vector<std::int32_t>& radii,
               bool banded)
{
    const Rect& valid = source.bounds;
    SamplePlane<typename Px::Sample> in = source;
    std::int32_t later = BoxBlur::reach(radii);
    for (std::size_t k = 0; k < radii.size(); ++k) {
        const std::int32_t r = radii[k];
        const std::int32_t now = later;
        later -= BoxBlur::reach(r);
        // Rows that this iteration's vertical pass reads; columns the later passes read.
        const Rect columns = grown(block, later, valid), rows = grown(block, now, valid);
        const Rect h = {columns.x0, rows.y0, columns.x1, rows.y1};
        bandedPass<Px, false>(in, buffer, h, valid, r, banded);
        const bool last = k + 1 == radii.size();
        bandedPass<Px, true>(buffer, last ? dst : buffer, last ? block : grown(block, later, valid), valid, r, banded);
        in = buffer;
    }
}

// The output is blurred block by block, so that a block's passes work in cache instead
// of streaming the whole gathered image through memory six times.  A block is at least
// 1024 x 128 pixels and kBlockReaches total reaches wide and high: its grown edges then
// add at most about a third to the work, while the blocks of a wide blur still fit in
// cache.  Blocks are forked so that idle workers take them; a tile of fewer blocks than
// kForkedBlocks (a wide blur's few large blocks) has each pass split into bands instead.
constexpr std::int32_t kBlockWidth = 1024;
constexpr std::int32_t kBlockHeight = 128;
constexpr std::int32_t kBlockReaches = 6;
constexpr std::int32_t kForkedBlocks = 8;

} // namespace

std::int32_t BoxBlur::reach(const std::vector<std::int32_t>& radii) noexcept
{
    std::int32_t sum = 0;
    for (std::int32_t r : radii)
        sum += reach(r);
    return sum;
}

std::vector<std::int32_t> BoxBlur::split(std::int32_t total, std::int32_t n)
{
    HM_ASSERT(n >= 1 && total >= 0);
    std::vector<std::int32_t> radii(static_cast<std::size_t>(n), total / n);
    for (std::int32_t k = 0; k < total % n; ++k)
        ++radii[k];
    return radii;
}

template <class Px>
void BoxBlur::run(const Image& source, const Tile& dst, const std::vector<std::int32_t>& radii)
{
    using S = typename Px::Sample;
    const Rect& sBounds = source.bounds();
    const Rect& dBounds = dst.bounds;
    HM_ASSERT(!radii.empty() && source.samples() && dBounds.within(sBounds));
    HM_ASSERT(source.colorMode() == Px::colorMode() && dst.colorMode == Px::colorMode());
    if (dBounds.empty())
        return;

    const std::int32_t total = reach(radii);
    // The side of the blocks that share `length` evenly, each at least the least side
    // (or all of it): no thin block at the end pays a whole margin for a few rows.
    // 64-bit: a reach clamped to a huge image's side times kBlockReaches.
    const auto side = [&](std::int32_t least, std::int64_t length) {
        const std::int64_t count = std::max<std::int64_t>(
            1, length / std::max<std::int64_t>(least, std::int64_t(kBlockReaches) * total));
        return static_cast<std::int32_t>((length + count - 1) / count);
    };
    const std::int32_t bw = side(kBlockWidth, dBounds.width()), bh = side(kBlockHeight, dBounds.height());
    const std::int32_t across = static_cast<std::int32_t>((dBounds.width() + bw - 1) / bw);
    const std::int32_t blocks = across * static_cast<std::int32_t>((dBounds.height() + bh - 1) / bh);
    const SamplePlane<S> in = SamplePlane<S>::of(source), out = SamplePlane<S>::of(dst);
    const bool banded = blocks < kForkedBlocks;
    // Room for the largest cover: a block grown by the reaches, no larger than the source.
    const std::size_t most = std::size_t(std::min<std::int64_t>(bw + 2 * std::int64_t(total), sBounds.width())) *
                             std::size_t(std::min<std::int64_t>(bh + 2 * std::int64_t(total), sBounds.height())) * 3;
    forkRowBands(0, blocks, banded ? 1 : blocks, 1, [&](std::int32_t first, std::int32_t end) {
        const ScratchBlock memory(most * sizeof(S));
        for (std::int32_t i = first; i < end; ++i) {
            const std::int32_t x0 = dBounds.x0 + i % across * bw, y0 = dBounds.y0 + i / across * bh;
            const Rect block = dBounds.intersect({x0, y0, x0 + bw, y0 + bh});
            const Rect cover = grown(block, total, sBounds);
            const SamplePlane<S> buffer{cover, memory.as<std::uint8_t>(),
                                        std::ptrdiff_t(cover.width()) * 3 * std::ptrdiff_t(sizeof(S))};
            blurBlock<Px>(in, buffer, out, block, radii, banded);
        }
    });
}

template void BoxBlur::run<RGB8>(const Image&, const Tile&, const std::vector<std::int32_t>&);
template void BoxBlur::run<RGB16>(const Image&, const Tile&, const std::vector<std::int32_t>&);

} // namespace hm
