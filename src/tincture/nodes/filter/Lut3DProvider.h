#pragma once
// What Lut3D maps its pixels through: a colour cube, given the run's context.  Lut3Def
// is the provider a stylet file's cube definition makes.
//
// Threads: table may be called by any number of workers at once; the cube it returns is
// never written afterwards.

namespace hm {

class GraphRunnerContext;
struct ColorCube;

class Lut3DProvider {
public:
    virtual ~Lut3DProvider() = default;

    // The cube; throws when the provider has none (a payload that does not decode).
    virtual const ColorCube& table(GraphRunnerContext& ctx) const = 0;
};

} // namespace hm
