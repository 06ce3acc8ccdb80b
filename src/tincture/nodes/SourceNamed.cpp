/*
 * Forwards a node's queries to whichever node the given context holds under the name. named()
 * looks it up on every call and nothing is cached, so one object can stand for different nodes in
 * different contexts. A walk enters this node, then walks the named node if the visitor has a
 * context, and visits this node last.
 */
#include "tincture/nodes/SourceNamed.h"

#include "tincture/NodeGraphVisitor.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <ostream>
#include <sstream>

namespace hm {

using logging::formatPointer;

namespace {
} // namespace

SourceNamed::SourceNamed(std::string n) : name(std::move(n))
{
    HM_LOG(FILTER_INFO, "SourceNamed::ctor ", formatPointer(this));
}

SourceNamed::~SourceNamed() { HM_LOG(FILTER_INFO, "SourceNamed::dtor ", formatPointer(this)); }

PixelNodePtr SourceNamed::named(GraphRunnerContext& ctx) const { return ctx.getNamedSource(name); }

void SourceNamed::accept(NodeGraphVisitor& visitor)
{
    // A refused entry skips the named node as well as the visit.
    if (!visitor.enter(*this))
        return;
    if (GraphRunnerContext* ctx = visitor.context())
        named(*ctx)->accept(visitor);
    visitor.visit(*this);
}

void SourceNamed::acceptConst(NodeGraphVisitor& visitor) const
{
    if (!visitor.enter(*this))
        return;
    // Even the const walk uses accept() here, because named() gives a pointer to a non-const node.
    if (GraphRunnerContext* ctx = visitor.context())
        named(*ctx)->accept(visitor);
    visitor.visit(*this);
}

void SourceNamed::print(std::ostream& os) const { os << "SourceNamed(\"" << name << "\")"; }

// There is no context here to resolve the name with, so no edge is written.
void SourceNamed::printDotEdges(std::ostream&) const {}

// Only the name is copied, so the clone resolves it in the context it is used with, and the named
// node is not cloned here.
PixelNodePtr SourceNamed::doClone(CloneMap&) const { return makeSourceNamed(name); }

// The pointer from named() is gone on return, so the reference relies on the node being kept alive
// elsewhere.
const Rect& SourceNamed::bounds(GraphRunnerContext& ctx) const { return named(ctx)->bounds(ctx); }

const ColorMode& SourceNamed::colorMode(GraphRunnerContext& ctx) const { return named(ctx)->colorMode(ctx); }

ImagePtr SourceNamed::doImageFrom(GraphRunnerContext& ctx) const { return named(ctx)->doImageFrom(ctx); }

TileDependencyGraph SourceNamed::doIdentifySourceTiles(GraphRunnerContext& ctx) const
{
    HM_LOG(FILTER_NOTICE, "SourceNamed::doIdentifySourceTiles ", formatPointer(this));
    return named(ctx)->identifySourceTiles(ctx);
}

std::uint16_t SourceNamed::nodeId(GraphRunnerContext& ctx) const { return named(ctx)->nodeId(ctx); }

std::vector<int> SourceNamed::doTileNumsForBoundsFrom(GraphRunnerContext& ctx, const Rect& r) const
{
    return named(ctx)->doTileNumsForBoundsFrom(ctx, r);
}

void SourceNamed::preflight(GraphRunnerContext& ctx) const
{
    HM_LOG(FILTER_INFO, "SourceNamed::preflight ", formatPointer(this), " ", name,
           ": skipping (preflight will visit src ", formatPointer(named(ctx).get()), " separately)");
}

void SourceNamed::run(GraphRunnerContext&, const TilePtr&, TileSources&) const {}

std::string SourceNamed::dotId() const
{
    std::ostringstream os;
    // The address keeps two nodes of the same name apart.
    os << "N" << static_cast<const void*>(this) << "_" << name;
    return os.str();
}

PixelNodePtr makeSourceNamed(const std::string& name) { return boost::make_shared<SourceNamed>(name); }

} // namespace hm
