#pragma once
// One weighted sum of the three input channels plus a constant, written to all three
// output channels.  Any colour mode but RGB8 and RGB16 fails the tile with
// "GreyMixer can't handle the color mode %d".
//
// Threads: run on many workers at once, each reading the knobs and its source tile and
// writing only its own output tile.

#include "tincture/nodes/filter/ChannelMixer.h"
#include "tincture/nodes/filter/GreyMixerParams.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <iosfwd>
#include <type_traits>

namespace hm {

class GreyMixer : public SimpleFilter<GreyMixer, 1>, public HasSimpleNeeds {
public:
    GreyMixer(const GreyMixerParams& params, ConstPixelNodePtr source);

    void print(std::ostream& os) const override;

    // The mixer, once per tile; for RGB8 made ready for whole rows.
    template <class Px>
    auto rowState(GraphRunnerContext&) const
    {
        const ChannelMixer m = ChannelMixer::fromKnobs<Px>(params.red, params.green, params.blue, params.constant);
        if constexpr (std::is_same_v<Px, RGB8>)
            return ChannelMixer::Rows8(&m, 1);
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
                row.dst[i] = row.dst[i + 1] = row.dst[i + 2] = m.template mix<Px>(src + i);
        }
    }

    const GreyMixerParams params;
};

} // namespace hm
