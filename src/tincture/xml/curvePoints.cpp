/*
 * Splits a curve's text at the semicolons and turns each non-empty piece into a point, with
 * parseNumber converting both fields.
 */
#include "tincture/xml/curvePoints.h"

#include "tincture/xml/parseNumber.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace hm {

std::vector<PointListVal::Point> curvePoints(const std::string& text, const std::string& where)
{
    std::vector<PointListVal::Point> points;
    const std::string_view all(text);
    // For "0,0;255,255" start goes 0, 4, 12 and the loop ends, 12 being past the size of 11.
    for (std::size_t start = 0; start <= all.size();) {
        const std::string_view piece = all.substr(start, std::min(all.find(';', start), all.size()) - start);
        // Moves on before the empty check, or an empty piece would loop forever.
        start += piece.size() + 1;
        if (piece.empty())
            continue;
        const std::size_t comma = piece.find(',');
        if (comma == std::string_view::npos)
            throw std::runtime_error(where + ": curve point \"" + std::string(piece) + "\" has fewer than two numbers");
        // With no second comma the count is huge and substr cuts it at the end; "1,2,9" gives "2".
        const std::string_view y = piece.substr(comma + 1, piece.find(',', comma + 1) - comma - 1);
        const std::string in = where + " curve point";
        points.emplace_back(parseNumber(std::string(piece.substr(0, comma)), in), parseNumber(std::string(y), in));
    }
    return points;
}

} // namespace hm
