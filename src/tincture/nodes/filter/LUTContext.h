#pragma once
// The lookup tables of the tone filters that map each sample through a table (Curves,
// Levels): table 0 is the master ("rgb") table, tables 1, 2 and 3 those of red, green
// and blue.  A table has one entry per sample value, 0 .. Px::kMax (256 entries for
// RGB8, 32769 for RGB16), and every entry lies in 0 .. Px::kMax.
//
// Preflight builds the four tables, calls finish (the master table applied after each
// channel table, blended with the identity by an amount), stores the context for the
// node and never touches it again; every tile task then reads it through lutContext
// and maps its rows with mapRow.
//
// Threads: built on the preparing thread; once remembered, read by any number of
// workers at once.

#include "tincture/PixelNode.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/filter/FilterMath.h"
#include "tincture/nodes/filter/RGB16.h"
#include "tincture/nodes/filter/RGB8.h"
#include "tincture/nodes/filter/levelsOf.h"
#include "tincture/nodes/filter/mapChannels8.h"

#include <boost/any.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace hm {

template <class Px>
struct LUTContext {
    using Sample = typename Px::Sample;
    static constexpr std::size_t kEntries = std::size_t(Px::kMax) + 1;
    using Table = std::array<Sample, kEntries>;

    // The entry of a sample: one above Px::kMax (a 16-bit sample past 32768) takes the
    // last entry instead of reading past the end.
    static std::size_t index(std::uint32_t sample) noexcept
    {
        return sample < kEntries ? sample : kEntries - 1;
    }

    static Table identity() noexcept
    {
        Table t;
        for (std::size_t i = 0; i < kEntries; ++i)
            t[i] = static_cast<Sample>(i);
        return t;
    }

    // Replaces each channel table k = 1 .. 3 by i + (master[table_k[i]] - i) * amount,
    // rounded half away from zero and clamped: amount 0 gives the identity, amount 1 the
    // channel table followed by the master table.  The master table is left as it is.
    void finish(float amount) noexcept
    {
        for (std::size_t k = 1; k < 4; ++k) {
            const Table composed = composeTables(tables[0], tables[k]);
            for (std::size_t i = 0; i < kEntries; ++i) {
                // Exact in double: a 16-bit difference times a float has at most 40 bits.
                const float v = static_cast<float>(double(i) + double(std::int32_t(composed[i]) - std::int32_t(i)) *
                                                                   double(amount));
                tables[k][i] = clampSample<Px>(saturatingTrunc(roundHalfAway(v)));
            }
        }
    }

    // 16 bits: entry level8To16(v) of each channel table moves to the nearest sample that
    // carries back to entry v of `levels` (the same tables built and finished at 8 bits),
    // so that an 8-bit picture, whose samples are those entries, gets the 8-bit tables'
    // levels exactly.  The move is at most the two depths' rounding apart; other entries
    // stay.
    template <class Narrow>
    void keepLevelsOf(const Narrow& levels) noexcept
    {
        static_assert(!std::is_same_v<Px, RGB8>, "8-bit tables are the levels");
        for (std::size_t k = 1; k < 4; ++k)
            for (std::int32_t v = 0; v < 256; ++v) {
                Sample& e = tables[k][std::size_t(level8To16(v))];
                e = static_cast<Sample>(nearestSampleOfLevel(e, levels.tables[k][std::size_t(v)]));
            }
    }

    // outer[inner[j]] for every index j: inner first, then outer.
    static Table composeTables(const Table& outer, const Table& inner) noexcept
    {
        Table t;
        for (std::size_t j = 0; j < kEntries; ++j)
            t[j] = outer[index(inner[j])];
        return t;
    }

    // dst pixel = (table1[R], table2[G], table3[B]) of the src pixel, `width` pixels;
    // src and dst are the same row or do not overlap.
    void mapRow(const Sample* src, Sample* dst, int width) const noexcept
    {
        if constexpr (std::is_same_v<Px, RGB8>) {
            mapChannels8({tables[1].data(), tables[2].data(), tables[3].data()}, src, dst, width);
        } else {
            const Sample* __restrict t[3] = {tables[1].data(), tables[2].data(), tables[3].data()};
            for (int i = 0; i < width * 3; i += 3) {
                const Sample r = t[0][index(src[i])], g = t[1][index(src[i + 1])], b = t[2][index(src[i + 2])];
                dst[i] = r;
                dst[i + 1] = g;
                dst[i + 2] = b;
            }
        }
    }

    std::array<Table, 4> tables{};
};

using LUTContext8 = LUTContext<RGB8>;
using LUTContext16 = LUTContext<RGB16>;

// The composed 8-bit and 16-bit tables, outer[inner[j]].
inline LUTContext8::Table composeTables8(const LUTContext8::Table& outer, const LUTContext8::Table& inner) noexcept
{
    return LUTContext8::composeTables(outer, inner);
}
inline LUTContext16::Table composeTables16(const LUTContext16::Table& outer,
                                           const LUTContext16::Table& inner) noexcept
{
    return LUTContext16::composeTables(outer, inner);
}

// The context the node's preflight remembered, sharing ownership with the run context.
// A missing context, or one of another pixel type, raises boost::bad_any_cast.  Any
// worker.
template <class Px>
boost::shared_ptr<const LUTContext<Px>> lutContext(GraphRunnerContext& ctx, const PixelNode& node)
{
    return boost::any_cast<boost::shared_ptr<const LUTContext<Px>>>(ctx.memento(node));
}

} // namespace hm
