#pragma once
// What the recipe bench and the render-window bench share: their options, and a recipe
// file ready to render at full size (stylets loaded, recipe read, image decoded).

#include "Bench.h"

#include "tincture/Engine.h"
#include "tincture/ImagePtr.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/RecipePackage.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace hm::bench {

// The options as key -> value; anything else (a stray word, an unknown or repeated
// option, a missing value, a required option left out) throws the usage text.
std::map<std::string, std::string> benchOptions(const Args& args, const std::set<std::string>& known,
                                                const std::vector<std::string>& required, const char* usage);

struct RecipeRun {
    boost::shared_ptr<MallocBufferAllocator> pool;
    EnginePtr engine;
    RecipePackagePtr recipe;
    ImagePtr input;
};

// The stylet folder loaded into an engine of `workers` (0: one per processor; files
// left out are named on standard error), the recipe file read, the image decoded.
RecipeRun loadRecipeRun(const std::string& command, const std::string& stylets, const std::string& recipe,
                        const std::string& image, int workers);

} // namespace hm::bench
