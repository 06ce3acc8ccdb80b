/*
 * Rebuilds the library model from the engine's blueprints, wrapping each one in a recipe package
 * of its own.
 */
#include "orvane/gui/qt/StyletLibrary.h"

#include "orvane/gui/qt/ThumbnailModel.h"
#include "tincture/AvailableBlueprints.h"
#include "tincture/Engine.h"
#include "tincture/RecipePackage.h"

namespace hm {

void fillStyletLibrary(ThumbnailModel& model, Engine& engine)
{
    model.clear();
    for (const BlueprintEntry& entry : *engine.availableBlueprints()) {
        const BlueprintPtr stylet = engine.getBlueprint(entry.id);
        const RecipePackagePtr package = RecipePackage::ofStylet(stylet, stylet->knobGroups());
        // The package gets exactly one state, and gets it before the model receives the package.
        StyletState state;
        state.shown = true;
        state.current = true;
        package->states = {state};
        model.appendBlueprint(package, model.rowCount(), 0);
    }
}

} // namespace hm
