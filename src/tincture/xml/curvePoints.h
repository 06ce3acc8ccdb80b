#pragma once
// The point text of a curve child: pieces separated by ";", each the input and the
// output level "x,y", in order.  Empty pieces (a trailing ";") are skipped and fields
// after a piece's second are ignored.  A piece with fewer than two fields throws
// std::runtime_error "<where>: curve point \"<piece>\" has fewer than two numbers"; a
// field that is not one strict number (parseNumber) BadNumber "... in <where> curve point".
// Any thread.

#include "tincture/PointListVal.h"

#include <string>
#include <vector>

namespace hm {

std::vector<PointListVal::Point> curvePoints(const std::string& text, const std::string& where);

} // namespace hm
