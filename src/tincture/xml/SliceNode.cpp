/*
 * Supplies a hue slice's default knobs and turns the text of its range child into four bound
 * knobs.
 */
#include "tincture/xml/SliceNode.h"

#include "tincture/nodes/filter/defaultKnob.h"
#include "tincture/xml/StrNode.h"
#include "tincture/xml/parseNumber.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace hm {

SliceDef SliceNode::defaults()
{
    SliceDef d;
    d.hue = defaultKnob("hue", 0, 360, 0, 360, 0);
    d.saturation = defaultKnob("saturation", 0, 1, 0, 100, 0);
    d.lightness = defaultKnob("lightness", 0, 1, 0, 100, 0);
    return d;
}

void SliceNode::declareChildren(util::xml::NodeFactoryTable& t) { t["range"] = util::xml::makeNode<StrNode>; }

void SliceNode::resolveSettings(const NodeGraphBuilder&, SliceDef& d, const std::string& where) const
{
    const std::string& text = StrNode::textOf(*this, "range");
    // Four fields need three commas; this also keeps start within the text for all four substr
    // calls below.
    if (std::count(text.begin(), text.end(), ',') < 3)
        throw std::runtime_error(where + ": slice range \"" + text + "\" has fewer than four numbers");
    // The order here is the order of the fields in the text.
    const std::array bounds = {&SliceDef::featherLow, &SliceDef::sliceLow, &SliceDef::sliceHigh, &SliceDef::featherHigh};
    std::size_t start = 0;
    for (const KnobField<SliceDef> bound : bounds) {
        // The last field may have no comma after it, so its end becomes the text's size. In
        // "10,20,30,40" the fourth field starts at 9 and ends at 11.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const double v = parseNumber(text.substr(start, comma - start), where + " slice range");
        Knob& knob = d.*bound;
        // Range and shown range are one: the filter reads the written degrees.
        knob = defaultKnob(knob.name, 0, 360, 0, 360, std::clamp(v, 0.0, 360.0));
        start = comma + 1;
    }
}

} // namespace hm
