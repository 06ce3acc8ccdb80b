/*
 * Works out once, for every output column and row, which source positions it reads. The
 * constructor derives a factor per axis, chooses the mode from the two and then fills one span
 * table per axis. sourceRectFor afterwards only looks up the tables, so the rectangle it reports
 * agrees with what the kernels read.
 */
#include "tincture/nodes/filter/ScaleContext.h"

#include "tincture/nodes/filter/FilterMath.h"
#include "util/Assert.h"

#include <algorithm>

namespace hm {

namespace {

float factor(std::int64_t sourceLength, std::int64_t destinationLength)
{
    if (destinationLength <= 0)
        return 1.0f;  // no output pixel reads anything
    return static_cast<float>(static_cast<long double>(sourceLength) / static_cast<long double>(destinationLength));
}

// The product is deliberately formed in float; a wider type could round some positions
// differently.
std::int32_t scaled(std::int64_t i, float f) { return static_cast<std::int32_t>(roundHalfAway(static_cast<float>(i) * f)); }

std::vector<ScaleContext::Span> spans(std::int64_t outputs, float f, std::int64_t sourceLength, bool boxes)
{
    std::vector<ScaleContext::Span> result(static_cast<std::size_t>(std::max<std::int64_t>(outputs, 0)));
    const std::int32_t last = static_cast<std::int32_t>(sourceLength - 1);
    std::int32_t next = scaled(0, f);
    for (std::int64_t i = 0; i < outputs; ++i) {
        // Each start is the previous step's next, so boxes meet without gap or overlap: 4 columns
        // reduced to 3 give [0, 1), [1, 3) and [3, 4).
        const std::int32_t start = next;
        next = scaled(i + 1, f);
        ScaleContext::Span& s = result[static_cast<std::size_t>(i)];
        // Rounding can put an enlarged position one past the last source pixel.
        s.begin = std::min(start, last);
        // Enlarging 2 rows to 5 while the columns reduce, row 0 starts and ends at 0 and is
        // widened to [0, 1).
        s.end = boxes ? std::clamp(next, s.begin + 1, last + 1) : s.begin + 1;
    }
    return result;
}

} // namespace

ScaleContext::ScaleContext(const Rect& dst, const Rect& src) : destination(dst), source(src)
{
    HM_ASSERT_F(dst.empty() || !src.empty(), " (Scale of an empty source (%lld x %lld))",
                static_cast<long long>(src.width()), static_cast<long long>(src.height()));
    xFactor = factor(src.width(), dst.width());
    yFactor = factor(src.height(), dst.height());
    // The x factor decides first: 400 x 100 to 200 x 200 has factors 2 and 0.5 and counts as
    // reducing.
    if (xFactor == 1.0f && yFactor == 1.0f)
        mode = kSame;
    else if (xFactor != 1.0f ? xFactor > 1.0f : yFactor > 1.0f)
        mode = kReduce;
    else
        mode = kEnlarge;
    // The tables stay empty; sourceRectFor returns before it would index them.
    if (dst.empty())
        return;
    const bool boxes = mode == kReduce;
    columns = spans(dst.width(), xFactor, src.width(), boxes);
    rows = spans(dst.height(), yFactor, src.height(), boxes);
}

Rect ScaleContext::sourceRectFor(const Rect& r) const
{
    const Rect c = destination.intersect(r);
    if (c.empty())
        return {source.x0, source.y0, source.x0, source.y0};
    // Spans only grow from one output pixel to the next, so the first and the last one
    // bound the rectangle.
    const Span& left = columns[static_cast<std::size_t>(c.x0 - destination.x0)];
    // x1 is exclusive, so the last column read is x1 - 1.
    const Span& right = columns[static_cast<std::size_t>(c.x1 - 1 - destination.x0)];
    const Span& top = rows[static_cast<std::size_t>(c.y0 - destination.y0)];
    const Span& bottom = rows[static_cast<std::size_t>(c.y1 - 1 - destination.y0)];
    return {source.x0 + left.begin, source.y0 + top.begin, source.x0 + right.end, source.y0 + bottom.end};
}

// Without the spans' corrections, so the result may reach past the source.
Rect ScaleContext::scaledRect(const Rect& r) const
{
    return {scaled(r.x0, xFactor), scaled(r.y0, yFactor), scaled(r.x1, xFactor), scaled(r.y1, yFactor)};
}

} // namespace hm
