#pragma once
// <slice> inside <huesat>: one hue slice (SliceDef).  Children: range (text: the four
// hue bounds featherLow,sliceLow,sliceHigh,featherHigh, split at every comma, nothing
// trimmed, fields after the fourth ignored), hue (0 .. 360), saturation and lightness
// (0 .. 1, shown 0 .. 100), each 0 by default.
//
// Each bound is one strict number (parseNumber), clamped into 0 .. 360 (the filter's
// table of hues), and never bound to a stylet knob.  A range of fewer than four fields
// (no range child is one empty field) fails the build with
// "<where>: slice range \"<text>\" has fewer than four numbers"; a field that is not a
// number with BadNumber "... in <where> slice range".

#include "tincture/nodes/filter/SliceDef.h"
#include "tincture/xml/DefinitionElement.h"

#include <string>

namespace hm {

class SliceNode : public DefinitionElement<SliceNode, SliceDef> {
public:
    static constexpr const char* kElementName = "slice";
    static constexpr KnobField<SliceDef> kKnobs[] = {&SliceDef::hue, &SliceDef::saturation, &SliceDef::lightness};

    SliceNode() = default;

    static SliceDef defaults();
    static void declareChildren(util::xml::NodeFactoryTable& t);
    void resolveSettings(const NodeGraphBuilder& ngb, SliceDef& d, const std::string& where) const;
};

} // namespace hm
