#pragma once
// Needs base of the filters whose output tile needs, from each source, only the source
// tiles under the tile's own rectangle.  Empty: SimpleFilter sees the base and gives
// such a filter the simple identification (identifySimpleSourceTiles over all its
// sources) and, unless the filter has its own, the simple preflight.

namespace hm {

struct HasSimpleNeeds {};

} // namespace hm
