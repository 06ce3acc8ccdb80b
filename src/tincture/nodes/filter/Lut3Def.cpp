/*
 * Runs the decode behind std::call_once and keeps either the cube or the exception; cube() then
 * returns the one or rethrows the other, and table() forwards to it.
 */
#include "tincture/nodes/filter/Lut3Def.h"

#include "tincture/nodes/filter/decodeColorCube.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <stdexcept>
#include <string>

namespace hm {

Lut3Def::Lut3Def(std::string i, std::string f, std::int32_t g, std::string p)
    : id(std::move(i)), format(std::move(f)), grid(g), payload(std::move(p))
{
}

void Lut3Def::decode() const
{
    try {
        if (grid != ColorCube::kCells)
            throw std::runtime_error("colour cube \"" + id + "\": grid " + std::to_string(grid) + ", must be " +
                                     std::to_string(ColorCube::kCells));
        cube_ = std::make_unique<const ColorCube>(decodeColorCube(payload, id));
        HM_LOG(FILTER_INFO, "Lut3Def \"", id, "\" decoded");
    } catch (const std::exception& e) {
        HM_LOG(FILTER_WARNING, "Lut3Def \"", id, "\": ", e.what());
        error_ = std::current_exception();
    }
}

const ColorCube& Lut3Def::cube() const
{
    // decode() catches every std::exception, so the flag is set after a failure too; an exception
    // escaping from it would leave the flag unset and repeat the decode.
    std::call_once(decoded_, [this] { decode(); });
    if (error_)
        std::rethrow_exception(error_);
    return *cube_;
}

const ColorCube& Lut3Def::table(GraphRunnerContext&) const { return cube(); }

} // namespace hm
