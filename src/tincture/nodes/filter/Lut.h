#pragma once
// Maps its first source through the per-channel tables of its second source, which must
// be a LutProvider (AutoLevels): out.R = T[R], out.G = T[N + G], out.B = T[2N + B] with
// N = 256 for RGB8 and 32769 for RGB16.  A 16-bit sample above 32768 reads entry 32768.
// Table values are written as they are.  Each output tile waits for the provider's
// tiles under its rectangle, so the provider has filled its tables before they are read.
//
// A second source that is missing fails preflight with "srcs[1]", one that is not a
// LutProvider with "lutSrc".  Any colour mode but RGB8 and RGB16 fails the tile with
// "Lut can't handle the color mode %d".  Its only parameter is its name.
//
// Threads: run on many workers at once, each reading the provider's tables and its
// source tile and writing only its own output tile.

#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/LutProvider.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <algorithm>
#include <iosfwd>
#include <string>

namespace hm {

class Lut : public SimpleFilter<Lut, 2>, public HasSimpleNeeds {
public:
    // Entries of one channel's table.
    template <class Px>
    static constexpr int kEntries = Px::kMax + 1;

    Lut(std::string name, ConstPixelNodePtr image, ConstPixelNodePtr lutSource);

    // "Lut(\"" id "\", src=" image ", lutsrc=" provider ")"
    void print(std::ostream& os) const override;
    void preflight(GraphRunnerContext& ctx) const override;

    template <class Px>
    const typename Px::Sample* rowState(GraphRunnerContext& ctx) const
    {
        if constexpr (Px::kMax == 255)
            return provider().tables8(ctx);
        else
            return provider().tables16(ctx);
    }

    // The provider's tile has no pixels: only the image's rows are walked.
    template <class Px>
    void runTile(GraphRunnerContext& ctx, const Tile& dst, const TileArray& src) const
    {
        const typename Px::Sample* tables = rowState<Px>(ctx);
        forEachRow<Px>(dst, {src[0], nullptr}, [&](const Row<Px>& row) { runRow<Px>(tables, row); });
    }

    template <class Px>
    static void runRow(const typename Px::Sample* tables, const Row<Px>& row)
    {
        constexpr int n = kEntries<Px>;
        const typename Px::Sample* s = row.src[0];
        for (int i = 0; i < row.width * 3; i += 3)
            for (int c = 0; c < 3; ++c)
                row.dst[i + c] = tables[c * n + std::min<int>(s[i + c], Px::kMax)];
    }

    const std::string name;

private:
    // Source 2 as a LutProvider (preflight has checked it).
    const LutProvider& provider() const;
};

} // namespace hm
