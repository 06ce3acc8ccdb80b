#pragma once
// Each output channel a weighted sum of the three input channels plus a constant.  The
// channels start from the identity mixers; each channel definition, in order, replaces
// the mixer of its output channel (0 red, 1 green, 2 blue; any other number is
// skipped).  Any colour mode but RGB8 and RGB16 fails the tile with
// "ChannelMix can't handle the color mode %d".
//
// Threads: run on many workers at once, each reading the knobs and its source tile and
// writing only its own output tile.

#include "tincture/nodes/filter/ChannelMixParams.h"
#include "tincture/nodes/filter/ChannelMixer.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <array>
#include <iosfwd>
#include <type_traits>

namespace hm {

class ChannelMix : public SimpleFilter<ChannelMix, 1>, public HasSimpleNeeds {
public:
    using Mixers = std::array<ChannelMixer, 3>;

    ChannelMix(const ChannelMixParams& params, ConstPixelNodePtr source);

    void print(std::ostream& os) const override;

    // The three mixers, once per tile; for RGB8 made ready for whole rows.
    template <class Px>
    auto rowState(GraphRunnerContext&) const
    {
        Mixers m{ChannelMixer{32768, 0, 0, 0}, ChannelMixer{0, 32768, 0, 0}, ChannelMixer{0, 0, 32768, 0}};
        for (const MixerChannelDef& d : params.channels)
            if (d.mode >= 0 && d.mode < 3)
                m[d.mode] = ChannelMixer::fromKnobs<Px>(d.red, d.green, d.blue, d.constant);
        if constexpr (std::is_same_v<Px, RGB8>)
            return ChannelMixer::Rows8(m.data(), 3);
        else
            return m;
    }

    template <class Px, class State>
    void runRow(const State& m, const Row<Px>& row) const
    {
        const typename Px::Sample* src = row.src[0];
        if constexpr (std::is_same_v<Px, RGB8>) {
            ChannelMixer::mixRow8(m, src, row.dst, row.width);
        } else {
            for (int i = 0; i < row.width * 3; i += 3)
                for (int c = 0; c < 3; ++c)
                    row.dst[i + c] = m[c].template mix<Px>(src + i);
        }
    }

    const ChannelMixParams params;
};

} // namespace hm
