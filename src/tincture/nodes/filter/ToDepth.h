#pragma once
// Carries the samples of its first source to another depth: to 16 bits when it has no
// second source, else to the colour mode of its second source, whose pixels it never
// reads (only the first source's tiles are needed).  8 to 16 bits is level8To16, 16 to
// 8 rounds to nearest, so a picture carried up and back comes back unchanged; at the
// same depth the samples are copied.  A look runs between two of these (see
// MyStyletBlueprint), so that its inner steps never round to 8 bits.  A tile of any
// other mode fails with "ToDepth can't handle the color mode %d".
//
// Threads: run on many workers at once, each reading its source tile and writing only
// its own output tile.

#include "tincture/nodes/filter/SimpleFilter.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace hm {

class ToDepth : public SimpleFilter<ToDepth, 2> {
public:
    ToDepth(std::string name, ConstPixelNodePtr samples, ConstPixelNodePtr depthOf);

    void print(std::ostream& os) const override;
    const ColorMode& colorMode(GraphRunnerContext& ctx) const override;
    // Carrying up, tells the context the depth of the picture it carries.
    void preflight(GraphRunnerContext& ctx) const override;
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override;
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& sources) const override;

    // n samples from one depth to the other.
    static void convertSamples(const std::uint8_t* src, std::uint16_t* dst, int n) noexcept;
    static void convertSamples(const std::uint16_t* src, std::uint8_t* dst, int n) noexcept;

    const std::string name;
};

} // namespace hm
