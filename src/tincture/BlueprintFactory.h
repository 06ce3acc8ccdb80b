#pragma once
// A source of blueprints (a stylet file, a recipe folder), registered with the engine
// under a key by Engine::addBlueprintFactory.
//
// The engine calls both operations with its blueprint lock held, on the thread that
// asked the engine, so a factory must not call back into the engine's blueprint
// operations (getBlueprint, availableBlueprints, clearCaches, addBlueprintFactory).

#include "tincture/Blueprint.h"

#include <boost/shared_ptr.hpp>

#include <string>

namespace hm {

class AvailableBlueprints;

class BlueprintFactory {
public:
    BlueprintFactory() = default;
    BlueprintFactory(const BlueprintFactory&) = delete;
    BlueprintFactory& operator=(const BlueprintFactory&) = delete;
    virtual ~BlueprintFactory() = default;

    // Appends one entry per blueprint offered; leaves earlier entries alone.
    virtual void availableBlueprints(AvailableBlueprints& list) = 0;
    // The blueprint of that name, or null when this factory has none (not an error).
    // The engine asks for a listed name only the first factory listing it.
    virtual BlueprintPtr getBlueprint(const std::string& name) = 0;
};

using BlueprintFactoryPtr = boost::shared_ptr<BlueprintFactory>;

} // namespace hm
