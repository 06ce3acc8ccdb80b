/*
 * Stretches each channel's input range over an output range by way of lookup tables. Preflight
 * hands over to the LUTFilter base, which calls buildTables in the header, and that calls
 * buildTable here for each definition with a mode from 0 to 3. buildTable writes every entry of
 * its table, so nothing of an earlier definition of the same mode survives.
 */
#include "tincture/nodes/filter/Levels.h"

#include "tincture/numberKnobValue.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <utility>

namespace hm {

Levels::Levels(const LevelsParams& p, ConstPixelNodePtr source) : LUTFilter<Levels>("Levels", std::move(source)), params(p)
{
}

void Levels::print(std::ostream& os) const
{
    os << "Levels(\"" << params.name << "\", amount=";
    printKnob(os, params.amount);
    // One pass per mode groups the definitions without sorting them; repeats of a mode keep their
    // order, and a mode outside 0 to 3 is not printed.
    for (std::int32_t mode = 0; mode < 4; ++mode)
        for (const LevelsChannelDef& def : params.channels) {
            if (def.mode != mode)
                continue;
            os << ", " << mode << ":";
            const std::pair<const Knob*, const char*> parts[] = {{&def.inputdark, ","},   {&def.inputlight, "/"},
                                                                 {&def.outputdark, ","},  {&def.outputlight, "/"},
                                                                 {&def.midtone, ""}};
            for (const auto& [knob, after] : parts) {
                printKnob(os, *knob);
                os << after;
            }
        }
    printSources(os);
    os << ")";
}

void Levels::preflight(GraphRunnerContext& ctx) const
{
    HM_LOG(FILTER_INFO, "Levels \"", params.name, "\" preflight");
    LUTFilter<Levels>::preflight(ctx);
    HM_LOG(FILTER_INFO, "Levels \"", params.name, "\" preflight done");
}

template <class Px>
void Levels::buildTable(const LevelsChannelDef& def, typename LUTContext<Px>::Table& t)
{
    const auto inputLevel = [](const Knob& k) {
        return std::clamp<std::int32_t>(levelForSample<Px>(knobInt(k)), 0, Px::kMax);
    };
    const std::int32_t inL = inputLevel(def.inputlight);
    const std::int32_t inD = inputLevel(def.inputdark);
    const std::int64_t outL = levelForSample<Px>(knobInt(def.outputlight));
    const std::int64_t outD = levelForSample<Px>(knobInt(def.outputdark));
    const float mid = knobFloat(def.midtone);
    // With inputdark 200 and inputlight 100 both tests hold for 101 to 199 and the second wins, so
    // the table jumps from outD to outL after entry 100.
    for (std::int32_t i = 0; i <= Px::kMax; ++i) {
        if (i < inD)
            t[std::size_t(i)] = clampSample<Px>(outD);
        if (i > inL)
            t[std::size_t(i)] = clampSample<Px>(outL);
    }
    const std::int32_t range = inL - inD;
    // Returning here keeps the ramp from dividing 0 by 0.
    if (range == 0) {
        t[std::size_t(inD)] = clampSample<Px>(outL);
        return;
    }
    const float power = 1.0f / mid;
    const float span = float(outL - outD);
    for (std::int32_t h = 0; h <= range; ++h) {
        // For outputs 0 to 255, range 100 and midtone 2, entry h = 25 gets p = 0.25^0.5 = 0.5 and
        // w = 127.5, stored as 128.
        const float p = std::pow(float(h) / float(range), power);
        const float w = p * span + float(outD);
        t[std::size_t(inD + h)] = clampSample<Px>(saturatingTrunc(roundHalfAway(w)));
    }
}

// buildTables in the header calls buildTable from other sources, so each pixel type has to be
// instantiated here.
template void Levels::buildTable<RGB8>(const LevelsChannelDef&, LUTContext<RGB8>::Table&);
template void Levels::buildTable<RGB16>(const LevelsChannelDef&, LUTContext<RGB16>::Table&);

} // namespace hm
