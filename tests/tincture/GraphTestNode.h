#pragma once
// A configurable pixel node for the graph runner's tests: sources, bounds, colour mode,
// an optional image of its own (served as a fresh view each run, like an image
// source) and hooks for preflight, source-tile identification and the per-tile run.
// Clones keep every setting.

#include "tincture/Blueprint.h"
#include "tincture/BlueprintInfo.h"
#include "tincture/CloneMap.h"
#include "tincture/Image.h"
#include "tincture/KnobGroupVector.h"
#include "tincture/NodeGraph.h"
#include "tincture/NodeGraphVisitor.h"
#include "tincture/PixelNode.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/TileDependencyGraph.h"

#include <boost/make_shared.hpp>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace hm::test {

class GraphTestNode : public PixelNode {
public:
    using RunHook = std::function<void(const GraphTestNode&, GraphRunnerContext&, const TilePtr&, TileSources&)>;
    using PreflightHook = std::function<void(const GraphTestNode&, GraphRunnerContext&)>;
    using IdentifyHook = std::function<TileDependencyGraph(const GraphTestNode&, GraphRunnerContext&)>;

    std::string name = "test";
    // The node's bounds when set; else its first source's.
    Rect ownBounds;
    ColorMode ownMode = ColorModeRGB8();
    std::vector<ConstPixelNodePtr> sources;
    // Served (as a view) instead of a new image when set.
    ImagePtr image;
    RunHook onRun;
    PreflightHook onPreflight;
    IdentifyHook onIdentify;

    void accept(NodeGraphVisitor& v) override
    {
        if (!v.enter(*this))
            return;
        for (const ConstPixelNodePtr& s : sources)
            acceptSource(v, s);
        v.visit(*this);
    }
    void acceptConst(NodeGraphVisitor& v) const override
    {
        if (!v.enter(*this))
            return;
        for (const ConstPixelNodePtr& s : sources)
            acceptSource(v, s);
        v.visit(*this);
    }
    void print(std::ostream& os) const override { os << "GraphTestNode(\"" << name << "\")"; }
    void printDotEdges(std::ostream& os) const override
    {
        for (const ConstPixelNodePtr& s : sources)
            if (s)
                os << dotId() << " -> " << s->dotId() << "\n";
    }
    std::string id() const override { return name; }
    std::string typeName() const override { return "GraphTestNode"; }
    PixelNodePtr doClone(CloneMap& map) const override
    {
        auto n = boost::make_shared<GraphTestNode>();
        n->name = name;
        n->ownBounds = ownBounds;
        n->ownMode = ownMode;
        for (const ConstPixelNodePtr& s : sources)
            n->sources.push_back(map.cloneOf(s));
        n->image = image;
        n->onRun = onRun;
        n->onPreflight = onPreflight;
        n->onIdentify = onIdentify;
        return n;
    }
    const Rect& bounds(GraphRunnerContext& ctx) const override
    {
        if (image)
            return image->bounds();
        if (!ownBounds.empty() || sources.empty() || !sources[0])
            return ownBounds;
        return sources[0]->bounds(ctx);
    }
    const ColorMode& colorMode(GraphRunnerContext& ctx) const override
    {
        if (image)
            return image->colorMode();
        return sources.empty() || !sources[0] ? ownMode : sources[0]->colorMode(ctx);
    }
    TileDependencyGraph doIdentifySourceTiles(GraphRunnerContext& ctx) const override
    {
        if (onIdentify)
            return onIdentify(*this, ctx);
        if (!sources.empty())
            return identifySimpleSourceTiles(ctx, *this, sources.data(), sources.size());
        // A source node: every tile is ready from the start.
        TileDependencyGraph g;
        const ImagePtr img = doImageFrom(ctx);
        for (int i = 0; i < img->tileCount(); ++i)
            g[TileId(nodeId(ctx), i)];
        return g;
    }
    void preflight(GraphRunnerContext& ctx) const override
    {
        if (onPreflight)
            onPreflight(*this, ctx);
        if (image)
            ctx.setImage(*this, image->subImage(image->bounds(), {1, 1}));
        else
            ctx.imageFor(*this, bounds(ctx), colorMode(ctx), {1, 1});
    }
    void run(GraphRunnerContext& ctx, const TilePtr& tile, TileSources& s) const override
    {
        if (onRun)
            onRun(*this, ctx, tile, s);
    }
};

inline boost::shared_ptr<GraphTestNode> makeTestNode(const std::string& name, std::vector<ConstPixelNodePtr> sources = {})
{
    auto n = boost::make_shared<GraphTestNode>();
    n->name = name;
    n->sources = std::move(sources);
    return n;
}

// Pixel (x, y) holds samples derived from x, y and a seed, in the image's own sample
// width; 16-bit samples stay within 0 .. 32768.
inline void paintPattern(Image& img, unsigned seed = 0)
{
    const Rect& b = img.bounds();
    const bool wide = img.colorMode().mode == ColorMode::RGB16;
    for (int y = b.y0; y < b.y1; ++y)
        for (int x = b.x0; x < b.x1; ++x) {
            const unsigned v[3] = {unsigned(x * 7 + seed), unsigned(y * 13 + seed), unsigned((x ^ y) + 3 * seed)};
            std::uint8_t* p = img.pixelAt(x, y);
            for (int c = 0; c < 3; ++c) {
                if (wide) {
                    const std::uint16_t s = std::uint16_t(v[c] % 32769);
                    std::memcpy(p + 2 * c, &s, 2);
                } else {
                    p[c] = std::uint8_t(v[c]);
                }
            }
        }
}

// Index of the first pixel whose samples differ, or -1.
inline long firstDifference(const Image& a, const Image& b)
{
    if (!(a.bounds() == b.bounds()) || !(a.colorMode() == b.colorMode()))
        return -2;
    const Rect& r = a.bounds();
    const std::size_t rowBytes = std::size_t(r.width()) * a.colorMode().bytesPerPixel;
    for (int y = r.y0; y < r.y1; ++y)
        if (std::memcmp(a.pixelAt(r.x0, y), b.pixelAt(r.x0, y), rowBytes) != 0)
            for (int x = r.x0; x < r.x1; ++x)
                if (std::memcmp(a.pixelAt(x, y), b.pixelAt(x, y), a.colorMode().bytesPerPixel) != 0)
                    return long(y - r.y0) * r.width() + (x - r.x0);
    return -1;
}

// A stylet "hook" of one test node whose hooks the test sets: a render that is slow,
// blocks or fails where the test wants it to.
class HookBlueprint : public Blueprint {
public:
    using Setup = std::function<void(GraphTestNode&)>;
    explicit HookBlueprint(Setup setup) : Blueprint("hook", BlueprintInfo("Hook")), setup_(std::move(setup)) {}
    KnobGroupVector knobGroups() const override { return KnobGroupVector{KnobGroup("hook")}; }
    NodeGraphPtr buildGraph(const KnobGroupVector&, const PixelNodePtr& input) const override
    {
        auto node = makeTestNode("hook", {input});
        setup_(*node);
        return boost::make_shared<NodeGraph>("hook", node);
    }

private:
    Setup setup_;
};

} // namespace hm::test
