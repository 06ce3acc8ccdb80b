#pragma once
// A colour cube defined in a stylet file (a lut3def element): its id, format (kept, not
// interpreted), grid (cells per axis, which must be 32) and payload (Base64 of a PNG,
// see decodeColorCube.h).
//
// Construction only keeps the four.  The cube is decoded once, on first use (cube(),
// table()), and kept with its outcome: a payload that does not decode, or a grid other
// than 32, makes every use throw the same error, naming the cube.  A stylet element that
// uses the cube calls cube() while the stylet is built, so the error is raised then;
// Lut3D's preflight calls it too.  Nodes of every graph built from the file share one
// definition (held as boost::shared_ptr<const Lut3Def>), so the cube is decoded once.
//
// Threads: any number of threads may call cube() and table() at once; the first one
// decodes while the others wait.

#include "tincture/nodes/filter/ColorCube.h"
#include "tincture/nodes/filter/Lut3DProvider.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace hm {

class Lut3Def : public Lut3DProvider {
public:
    Lut3Def(std::string id, std::string format, std::int32_t grid, std::string payload);

    // The decoded cube; throws the definition's error (PngReadError for the payload,
    // std::runtime_error for the grid), the same on every call.
    const ColorCube& cube() const;
    const ColorCube& table(GraphRunnerContext& ctx) const override;

    const std::string id;
    const std::string format;
    const std::int32_t grid;
    const std::string payload;

private:
    void decode() const;

    mutable std::once_flag decoded_;
    mutable std::unique_ptr<const ColorCube> cube_;
    mutable std::exception_ptr error_;
};

using Lut3DefPtr = boost::shared_ptr<const Lut3Def>;

} // namespace hm
