#pragma once
// <histogram id=".." source=".."/>: a Histogram of its source, for an <autolevels> to
// name; no parameters, no children.

#include "tincture/nodes/filter/Histogram.h"
#include "tincture/xml/FilterElement.h"

namespace hm {

class HistogramNode : public FilterElement<HistogramNode> {
public:
    using Filter = Histogram;
    static constexpr const char* kElementName = "histogram";
    static constexpr SourceAttribute kSources[] = {{"source", true}};

    HistogramNode() = default;
};

} // namespace hm
