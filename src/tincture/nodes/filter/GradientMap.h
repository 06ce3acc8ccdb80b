#pragma once
// Recolours an image through a gradient: the red sample of each source pixel (normally
// a grey image, whose one level stands for the pixel) selects a position along the
// gradient definition, and the output pixel takes the gradient's colour there.  Entry
// i of the RGB8 tables lies at position 16 i (0 .. 4080), of the RGB16 tables at
// i * 4096 / 32769 (0 .. 4095.875); levels are rounded half away from zero (RGB16: the
// level times GradientDef::kTo16Bits) and clamped.  Green and blue are not read.
//
// The definition is shared, not copied, by clones; it is only read (its curves built
// their segments when they were made), so runs may preflight clones of one filter at
// once.  A filter without a definition fails preflight ("gradientDef").  Colour modes
// other than RGB8 and RGB16 fail preflight with "GradientMap preflight can't handle the
// color mode %d".
//
// Threads: construction and plumb while the graph is built; otherwise as SimpleFilter.

#include "tincture/nodes/filter/GradientDef.h"
#include "tincture/nodes/filter/GradientMapContext.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <boost/shared_ptr.hpp>

#include <iosfwd>
#include <string>

namespace hm {

class GradientMap : public SimpleFilter<GradientMap, 1>, public HasSimpleNeeds {
public:
    using GradientDefPtr = boost::shared_ptr<const GradientDef>;

    // source and gradientDef may be null until plumb sets them.
    GradientMap(std::string name, ConstPixelNodePtr source, GradientDefPtr gradientDef = nullptr);

    // Replaces the source and the definition (graph building only).
    void plumb(ConstPixelNodePtr source, GradientDefPtr gradientDef);

    // "GradientMap(\"<id>\", src=...)".
    void print(std::ostream& os) const override;
    // The same id and definition over the clone of the source.
    PixelNodePtr doClone(CloneMap& map) const override;
    void preflight(GraphRunnerContext& ctx) const override;

    // The tables of a definition.
    template <class Px>
    static void fillTables(const GradientDef& def, GradientMapContext<Px>& c);

    template <class Px>
    boost::shared_ptr<const GradientMapContext<Px>> rowState(GraphRunnerContext& ctx) const
    {
        return contextOf<GradientMapContext<Px>>(ctx);
    }

    template <class Px>
    void runRow(const boost::shared_ptr<const GradientMapContext<Px>>& c, const Row<Px>& row) const
    {
        c->mapRow(row.src[0], row.dst, row.width);
    }

    const GradientDefPtr& definition() const noexcept { return gradientDef; }

    const std::string name;

private:
    GradientDefPtr gradientDef;
};

} // namespace hm
