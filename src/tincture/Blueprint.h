#pragma once
// A recipe for a node graph, made by a BlueprintFactory.  Opaque to the engine, which
// only passes blueprints through and caches them by name; the stylet layer derives the
// concrete kinds.

#include <boost/shared_ptr.hpp>

namespace hm {

class Blueprint {
public:
    Blueprint() = default;
    Blueprint(const Blueprint&) = delete;
    Blueprint& operator=(const Blueprint&) = delete;
    virtual ~Blueprint() = default;
};

using BlueprintPtr = boost::shared_ptr<Blueprint>;

} // namespace hm
