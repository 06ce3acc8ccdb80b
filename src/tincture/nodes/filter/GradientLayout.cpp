/*
 * Works out the geometry of a radial gradient from the knobs and the image's bounds.
 * GradientLayout::of goes in one direction: the angle, the point where a ray at that angle leaves
 * the half-size rectangle, and that point's distance from the centre, which becomes the number of
 * table intervals. The centre and the scales follow, and a last step reduces whatever cannot be
 * drawn to length 0. position then reads only length and lastPosition, so it is meaningful once of
 * has settled both.
 */
#include "tincture/nodes/filter/GradientLayout.h"

#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/GradientParams.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace hm {

namespace {

double angleOf(const GradientParams& params, std::int64_t w, std::int64_t h)
{
    switch (params.autoAngle) {
    case CORNER:
        // The diagonal towards a corner, in single precision as the gradient was first drawn.
        return double(std::atan2(float(h), float(w))) * 180 / std::numbers::pi;
    // Both comparisons are strict, so a square gets 0 from LONG and from SHORT; 300 x 200 gives 0
    // for LONG and 90 for SHORT.
    case LONG:
        return w < h ? 90 : 0;
    case SHORT:
        return w > h ? 90 : 0;
    default: {
        // fmod keeps the sign of its dividend, so -30 stays -30 here and becomes 330 below; an
        // infinite knob gives NaN, which the next test turns into 0.
        const double a = std::fmod(numberKnobValue(params.angle), 360.0);
        if (!std::isfinite(a))
            return 0;
        return a < 0 ? a + 360 : a;
    }
    }
}

// Where a ray from the centre at angle a (degrees, 0 .. 360) leaves the rectangle of
// half sizes hw, hh.
Point borderPoint(double a, std::int64_t hw, std::int64_t hh)
{
    const double rad = a / 180 * std::numbers::pi;
    const double cosA = std::cos(rad);
    const double sinA = std::sin(rad);
    const auto point = [](std::int64_t x, std::int64_t y) { return Point{std::int32_t(x), std::int32_t(y)}; };
    if (cosA == 0)
        return point(0, sinA > 0 ? hh : -hh);
    if (sinA == 0)
        return point(cosA > 0 ? hw : -hw, 0);
    // cos 90 and cos 270 are tiny but not 0: their tangent is beyond any side.
    const std::int64_t sx = a >= 90 && a <= 270 ? -hw : hw;
    const std::int64_t sy = a >= 180 ? -hh : hh;
    // Tries the vertical side first: half sizes 150 x 100 at 45 degrees give a y of about 150,
    // past 100, so the ray leaves through the horizontal side instead, at (100, 100).
    const double yAtSide = sinA / cosA * double(sx);
    const std::int64_t yInt = saturatingTrunc(yAtSide);
    // The magnitude test keeps a value that saturated in the truncation from passing as a real
    // crossing.
    const bool onSide = std::fabs(yAtSide) < 2147483648.0 && (sy >= 0 ? 0 <= yInt && yInt <= sy : sy <= yInt && yInt <= 0);
    if (onSide)
        return point(sx, yInt);
    const std::int64_t xInt = saturatingTrunc(cosA / sinA * double(sy));
    return point(std::clamp(xInt, -hw, hw), sy);
}

} // namespace

GradientLayout GradientLayout::of(const GradientParams& params, const Rect& bounds)
{
    GradientLayout g;
    const std::int64_t w = std::max<std::int64_t>(bounds.width(), 0);
    const std::int64_t h = std::max<std::int64_t>(bounds.height(), 0);
    g.angle = angleOf(params, w, h);
    g.border = borderPoint(g.angle, w / 2, h / 2);
    // Doubles, because the squares of 32-bit coordinates can overflow 32 bits. A border of (100,
    // 100) gives 141.42, so length 141.
    const double bx = g.border.x, by = g.border.y;
    g.length = saturatingTrunc(std::sqrt(bx * bx + by * by));
    g.centre = {saturatingTrunc(double(w) * numberKnobValue(params.centerx)),
                saturatingTrunc(double(h) * numberKnobValue(params.centery))};

    // Only the shorter side's extent shrinks with aspectfit: for 400 x 200 a fit of 0 leaves both
    // at 400 (circles), a fit of 1 gives 400 and 200, halving yScale so that the rings take the
    // image's proportions.
    const double fit = numberKnobValue(params.aspectfit);
    const double m = double(w < h ? h : w);
    const double extentX = w < h ? m - fit * double(h - w) : m;
    const double extentY = w < h ? m : m - fit * double(w - h);
    const double s = numberKnobValue(params.scale);
    g.xScale = m > 0 ? float(extentX / m * s) : 0.0f;
    g.yScale = m > 0 ? float(extentY / m * s) : 0.0f;
    HM_LOG(FILTER_DEBUG, "angle=", g.angle, " aspectfit=", fit, " ", Point{std::int32_t(w), std::int32_t(h)},
           " w=", extentX, " h=", extentY, " border ", g.border, " l=", g.length);

    const auto drawable = [](float v) { return std::isfinite(v) && v != 0; };
    // Tested before the scales, so an image too small for any interval shows the gradient's start
    // even when its scales are unusable too.
    if (g.length == 0) {
        g.lastPosition = 0;
    } else if (!drawable(g.xScale) || !drawable(g.yScale)) {
        g.length = 0;
        g.lastPosition = 4096;
    }
    // Gradient::runRow divides by both scales, so they must not stay 0 or non-finite.
    if (g.length == 0)
        g.xScale = g.yScale = 1;
    return g;
}

double GradientLayout::position(std::int32_t i) const noexcept
{
    // Returning here also keeps a length of 0 from reaching the division below.
    if (i >= length)
        return lastPosition;
    const float step = 4096.0f / float(length);
    return double(i) * double(step);
}

} // namespace hm
