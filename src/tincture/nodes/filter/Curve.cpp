/*
 * Parses point text into knots, keeps one normalised segment for each pair of neighbouring knots
 * and answers lookups from those segments. The text constructor sets the smoothness before it adds
 * knots, because addKnot bakes the current smoothness into the segments it makes. addKnot touches
 * just the tail of the chain, while the two setters remake the whole chain through build. Both
 * ways take their geometry from makeSegment and keep the ordered flag, which decides whether
 * evaluate bisects or scans.
 */
#include "tincture/nodes/filter/Curve.h"

#include "tincture/xml/parseNumber.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace hm {

namespace {

constexpr double kMinMidpoint = 0.01;
constexpr double kMaxMidpoint = 0.99;

double checkedScale(double scale)
{
    if (!(std::isfinite(scale) && scale > 0))
        throw std::invalid_argument("Curve scale must be positive and finite");
    return scale;
}

// The piece of text from `start` to the next of the separators (or the end).
std::string_view pieceAt(std::string_view text, std::size_t start, const char* separators)
{
    // Without a separator the count is npos - start, which substr cuts to the rest of the text.
    // start may equal the size, giving an empty piece, but must not exceed it, or substr throws.
    return text.substr(start, text.find_first_of(separators, start) - start);
}

double number(std::string_view piece, const char* what, std::string_view in)
{
    return parseNumber(std::string(piece), std::string(what) + " \"" + std::string(in) + "\"");
}

// "x,y" or "x,y,m" with "^" allowed for either comma; later numbers are ignored.
CurveKnot parseKnot(std::string_view piece)
{
    std::string_view fields[3];
    std::size_t count = 0;
    // The last field pushes start past the end and stops the loop: "1,2" gives starts 2 and 4
    // against size 3. After "1,2," start is 4, equal to the size, so an empty third field is still
    // taken and then parsed as a number.
    for (std::size_t start = 0; count < 3;) {
        fields[count++] = pieceAt(piece, start, ",^");
        start += fields[count - 1].size() + 1;
        if (start > piece.size())
            break;
    }
    if (count < 2)
        throw std::invalid_argument("curve point \"" + std::string(piece) + "\" needs an x and a y");
    CurveKnot knot;
    knot.x = number(fields[0], "curve point", piece);
    knot.y = number(fields[1], "curve point", piece);
    if (count == 3)
        knot.midpoint = number(fields[2], "curve point", piece) / 100;
    return knot;
}

} // namespace

Curve::Curve(double smoothness_, double xScale_, double yScale_)
    : smoothness(smoothness_), xScale(checkedScale(xScale_)), yScale(checkedScale(yScale_))
{
}

Curve::Curve(const std::string& text, double xScale_, double yScale_) : Curve(0, xScale_, yScale_)
{
    const std::string_view all(text);
    const std::string_view points = pieceAt(all, 0, ":");
    if (points.size() < all.size())
        smoothness = number(pieceAt(all, points.size() + 1, ":"), "curve", all) / 200;
    // The test is <= so that start may land on the end after a trailing ";"; the piece there is
    // empty and skipped, as is the single piece of an empty text.
    for (std::size_t start = 0; start <= points.size();) {
        const std::string_view piece = pieceAt(points, start, ";");
        if (!piece.empty())
            addKnot(parseKnot(piece));
        start += piece.size() + 1;
    }
}

void Curve::addKnot(CurveKnot knot)
{
    knot.midpoint = std::clamp(knot.midpoint, kMinMidpoint, kMaxMidpoint);
    knots.push_back(knot);
    const std::size_t n = knots.size();
    if (n < 2)
        return;
    // Besides the new last segment only the old last one changes its kind: it becomes
    // a middle one (at three knots, the first).
    if (n >= 3)
        segments.back() = makeSegment(n - 2);
    segments.push_back(makeSegment(n - 1));
    // The replaced segment needs no new check: its range depends on its two knots and the
    // direction, not on the knot count.
    ordered = ordered && segments.back().rangeStart <= segments.back().rangeEnd;
}

void Curve::setSmoothness(double value)
{
    smoothness = value;
    build();
}

void Curve::setReverse(bool flag)
{
    reverse = flag;
    build();
}

void Curve::build()
{
    segments.clear();
    ordered = true;
    for (std::size_t i = 1; i < knots.size(); ++i) {
        segments.push_back(makeSegment(i));
        ordered = ordered && segments.back().rangeStart <= segments.back().rangeEnd;
    }
}

CurveSegment Curve::makeSegment(std::size_t i) const
{
    const std::size_t n = knots.size();
    // Reversed, the later knot becomes the left end, so rising knots still give a range that runs
    // upwards. With x scale 4096, knots at 0 and 1024 give the range 0.75 to 1.
    const CurveKnot& left = reverse ? knots[i] : knots[i - 1];
    const CurveKnot& right = reverse ? knots[i - 1] : knots[i];
    const double ax = reverse ? 1 - left.x / xScale : left.x / xScale;
    const double bx = reverse ? 1 - right.x / xScale : right.x / xScale;
    const double ay = left.y / yScale;
    const double by = right.y / yScale;
    const double midpoint = knots[i].midpoint;
    if (n == 2)
        return CurveSegment(ax, ay, bx, by, ax, bx, smoothness, midpoint);
    // The outer segments are S-shapes over twice their width, of which the half from
    // A to B is used.
    if (i == 1)
        return CurveSegment(ax, ay, 2 * bx - ax, 2 * by - ay, ax, bx, 1.25 * smoothness, midpoint);
    // P lies one segment width before A. With A at 0.75, B at 1 and midpoint 0.5, P is at 0.5 and
    // the split at 0.75, so t is 0.5 at A and the result is ay whatever the weight.
    if (i == n - 1)
        return CurveSegment(2 * ax - bx, 2 * ay - by, bx, by, ax, bx, 1.25 * smoothness, midpoint);
    return CurveSegment(ax, ay, bx, by, ax, bx, 0.5 * smoothness, midpoint);
}

double Curve::evaluate(double x) const
{
    if (knots.empty())
        return 0;
    const CurveKnot& lowKnot = reverse ? knots.back() : knots.front();
    const CurveKnot& highKnot = reverse ? knots.front() : knots.back();
    const double a = x / xScale;
    // The outer knots answer in the caller's units, without scaling. A curve of one knot has no
    // segments, and these two tests give its y for every x but NaN.
    if (a <= (reverse ? 1 - lowKnot.x / xScale : lowKnot.x / xScale))
        return lowKnot.y;
    if (a > (reverse ? 1 - highKnot.x / xScale : highKnot.x / xScale))
        return highKnot.y;
    if (ordered) {
        // The ranges are contiguous and run up (down when reversed) in knot order, so
        // the first one holding a is found by bisection.
        const auto answers = reverse ? std::partition_point(segments.begin(), segments.end(),
                                                            [a](const CurveSegment& s) { return s.rangeStart > a; })
                                     : std::partition_point(segments.begin(), segments.end(),
                                                            [a](const CurveSegment& s) { return s.rangeEnd < a; });
        // A position shared by two ranges goes to the earlier segment in knot order, as in the
        // scan below: unreversed ranges 0 to 0.5 and 0.5 to 1 leave 0.5 to the first.
        if (answers != segments.end())
            return answers->valueAt(a) * yScale;
    } else {
        for (const CurveSegment& s : segments)
            if (s.rangeStart <= a && a <= s.rangeEnd)
                return s.valueAt(a) * yScale;
    }
    return a;  // only NaN falls through every range
}

std::string Curve::toString() const
{
    std::ostringstream os;
    // A locale with a decimal comma or digit grouping would write commas that the parser reads as
    // field separators.
    os.imbue(std::locale::classic());
    for (std::size_t i = 0; i < knots.size(); ++i) {
        os << (i ? ";" : "") << knots[i].x << ',' << knots[i].y;
        if (knots[i].midpoint != 0.5)
            os << '^' << knots[i].midpoint * 100;
    }
    if (smoothness != 0)
        os << ':' << smoothness * 200;
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const Curve& curve) { return os << curve.toString(); }

} // namespace hm
