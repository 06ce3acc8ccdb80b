#pragma once
// Sizes shared by the window filters (surface blur, median blur, find edges).  Pure
// functions apart from the warning; any thread.

#include "tincture/ColorMode.h"
#include "tincture/Point.h"
#include "tincture/Rect.h"

#include <cstdint>

namespace hm {

class GraphRunnerContext;
class PixelNode;

// The width of the run's full image, in which absolute radii are given.  Until the
// submitter sets it (0 or less) the rendered width counts, so the scale is 1; a warning
// names the node.  Never below 1.
std::int32_t fullWidthOrRendered(const GraphRunnerContext& ctx, const PixelNode& node, std::int64_t renderedWidth);

// The tile multiplier of a node whose tiles read `reach` pixels around them: tiles grow
// in whole base tiles until one is at least 2 * reach wide and high, but never beyond
// what covers `bounds`.  At least 1 x 1; no overflow for any reach.
Point tileMultiplierFor(std::int64_t reach, const Rect& bounds, const ColorMode& cm);

} // namespace hm
