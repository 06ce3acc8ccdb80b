#pragma once
// The shared part of the filters that map every sample through a lookup table of its
// channel (Curves, Levels).  X supplies
//     template <class Px> void buildTables(LUTContext<Px>& c) const;
// which fills the master table and the three channel tables, and a params record with
// an `amount` knob.  Preflight allocates the zeroed context, lets X build the tables,
// finishes them with the amount (LUTContext::finish), remembers the context and
// registers the output image; the row kernel only looks up three tables per pixel.
// 16-bit tables keep the 8-bit tables' levels where an 8-bit picture's samples fall
// (LUTContext::keepLevelsOf): a look runs on 16-bit samples, and an 8-bit picture then
// gets the 8-bit tables' results exactly.
// Colour modes other than RGB8 and RGB16 fail preflight with "<type name> preflight
// can't handle the color mode %d" and the tile with "<type name> can't handle the
// color mode %d".
//
// Threads: as SimpleFilter; the tables are complete before the first tile task starts
// and are only read afterwards.

#include "tincture/numberKnobValue.h"
#include "tincture/nodes/filter/HasSimpleNeeds.h"
#include "tincture/nodes/filter/LUTContext.h"
#include "tincture/nodes/filter/SimpleFilter.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <string>
#include <type_traits>
#include <utility>

namespace hm {

template <class X>
class LUTFilter : public SimpleFilter<X, 1>, public HasSimpleNeeds {
    using Base = SimpleFilter<X, 1>;

public:
    void preflight(GraphRunnerContext& ctx) const override
    {
        this->dispatchColorMode(this->colorMode(ctx), " preflight", [&](auto px) {
            using Px = decltype(px);
            auto c = boost::make_shared<LUTContext<Px>>();
            const float amount = knobFloat(this->self().params.amount);
            this->self().template buildTables<Px>(*c);
            c->finish(amount);
            if constexpr (!std::is_same_v<Px, RGB8>) {
                LUTContext<RGB8> levels;
                this->self().template buildTables<RGB8>(levels);
                levels.finish(amount);
                c->keepLevelsOf(levels);
            }
            this->template rememberContext<LUTContext<Px>>(ctx, std::move(c));
        });
        this->simplePreflight(ctx);
    }

    template <class Px>
    boost::shared_ptr<const LUTContext<Px>> rowState(GraphRunnerContext& ctx) const
    {
        return lutContext<Px>(ctx, *this);
    }

    template <class Px>
    void runRow(const boost::shared_ptr<const LUTContext<Px>>& tables, const typename Base::template Row<Px>& row) const
    {
        tables->mapRow(row.src[0], row.dst, row.width);
    }

protected:
    LUTFilter(std::string typeName, ConstPixelNodePtr source) : Base(std::move(typeName), {std::move(source)}) {}
};

} // namespace hm
