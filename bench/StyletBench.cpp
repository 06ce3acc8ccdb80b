// hm-bench stylets --folder DIR [--make N] [--repeat R] [--recipe 1]: loads the stylet
// files of DIR into a fresh engine the way start-up does, R times (default 5), and
// prints the median load time, the number of stylets offered and the number of failed
// files, then one line per failed file with its message.  --make N first writes N
// generated files of ten stylets each (three knobs, an in/copy/copy/out chain) into
// DIR.  --recipe 1 also reads, into each engine, a recipe text naming every stylet
// offered once, and prints the median reading time.

#include "Bench.h"

#include "tincture/AvailableBlueprints.h"
#include "tincture/Engine.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/OrvaneEngineFactory.h"
#include "tincture/RecipePackage.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace hm::bench {

namespace {

int styletsCommand(const Args& args)
{
    const std::string folder = option(args, "--folder", "");
    if (folder.empty())
        throw std::runtime_error("usage: hm-bench stylets --folder DIR [--make N] [--repeat R] [--recipe 1]");
    const int make = int(wholeNumber(option(args, "--make", "0"), "--make", 0, INT_MAX));
    const int repeat = positiveCount(option(args, "--repeat", "5"), "--repeat");
    const bool recipe = option(args, "--recipe", "0") != "0";
    if (make > 0)
        makeStyletFiles(folder, make * 10);

    std::vector<double> times, recipeTimes;
    std::size_t stylets = 0;
    std::vector<FailedStyletFile> failed;
    for (int r = 0; r < repeat; ++r) {
        auto engine = boost::make_shared<Engine>(boost::make_shared<MallocBufferAllocator>(), 1);
        const auto start = std::chrono::steady_clock::now();
        failed = OrvaneEngineFactory::loadAllStylets(*engine, folder);
        stylets = engine->availableBlueprints()->size();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (recipe) {
            std::string text = "Every stylet\n";
            for (const BlueprintEntry& e : *engine->availableBlueprints())
                text += e.id + ":" + e.info.name + "\n";
            const auto read = std::chrono::steady_clock::now();
            RecipePackage::loadFromString(text, engine);
            recipeTimes.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - read).count());
        }
        engine->shutdownNow();
    }
    std::sort(times.begin(), times.end());
    print("load_ms", times[times.size() / 2], "ms");
    if (recipe) {
        std::sort(recipeTimes.begin(), recipeTimes.end());
        print("recipe_read_ms", recipeTimes[recipeTimes.size() / 2], "ms");
    }
    print("stylets", static_cast<double>(stylets), "stylets");
    print("failed_files", static_cast<double>(failed.size()), "files");
    for (const FailedStyletFile& f : failed)
        std::printf("failed: %s: %s\n", f.path.c_str(), f.message.c_str());
    return 0;
}

const Register reg("stylets", styletsCommand);

} // namespace

} // namespace hm::bench
