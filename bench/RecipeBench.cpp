// hm-bench recipe --stylets DIR --recipe FILE.ovs --in IMAGE --out IMAGE [--workers N]:
// the full-size render of the editor.  Loads the stylet files of DIR into an engine of
// N workers (default: one per processor), reads the recipe file and the input image
// (a FileReader job), renders the recipe's shown stylets as one engine job and writes
// the result with the writer of the output's extension, which replaces the output only
// once it is complete.  read_ms covers the stylets, the recipe and the image; total_ms
// is the whole run, the engine's start included.

#include "Bench.h"

#include "tincture/FullSizeRender.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/OrvaneEngineFactory.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace hm::bench {

namespace {

const char* const kUsage =
    "usage: hm-bench recipe --stylets DIR --recipe FILE.ovs --in IMAGE --out IMAGE [--workers N]";

// The options as key -> value; anything else (a stray word, an unknown or repeated
// option, a missing value or option) is a usage error.
std::map<std::string, std::string> recipeOptions(const Args& args)
{
    const std::set<std::string> known{"--stylets", "--recipe", "--in", "--out", "--workers"};
    std::map<std::string, std::string> options;
    for (std::size_t i = 0; i < args.size(); i += 2)
        if (!known.count(args[i]) || i + 1 == args.size() || !options.emplace(args[i], args[i + 1]).second)
            throw std::runtime_error(kUsage);
    for (const char* key : {"--stylets", "--recipe", "--in", "--out"})
        if (options[key].empty())
            throw std::runtime_error(kUsage);
    return options;
}

int workersOf(const std::string& text)
{
    std::size_t used = 0;
    int workers = 0;
    try {
        workers = std::stoi(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || workers < 1)
        throw std::runtime_error(std::string("--workers wants a count of 1 or more\n") + kUsage);
    return workers;
}

int recipeCommand(const Args& args)
{
    const auto start = std::chrono::steady_clock::now();
    auto options = recipeOptions(args);
    const int workers = options.count("--workers") ? workersOf(options["--workers"]) : 0;
    const std::string& folder = options["--stylets"];
    const std::string& out = options["--out"];
    if (!std::filesystem::is_directory(folder))
        throw std::runtime_error("no stylet folder " + folder);
    const std::unique_ptr<FileWriter> writer = FullSizeRender::makeFileWriter(out);

    std::vector<FailedStyletFile> failed;
    const auto pool = makeMallocBufferAllocator();
    const EnginePtr engine = OrvaneEngineFactory::makeEngine(folder, pool, workers, &failed);
    for (const FailedStyletFile& f : failed)
        std::fprintf(stderr, "hm-bench recipe: stylet file %s left out: %s\n", f.path.c_str(), f.message.c_str());
    const RecipePackagePtr recipe = FullSizeRender::recipeFromFile(engine, options["--recipe"]);
    ImagePtr input = FullSizeRender::imageFromFile(*engine, options["--in"]);
    const double readMs = msSince(start);

    auto step = std::chrono::steady_clock::now();
    ImagePtr result = FullSizeRender::render(*engine, *recipe, input);
    const double renderMs = msSince(step);
    input.reset();

    step = std::chrono::steady_clock::now();
    writer->write(result);
    const double writeMs = msSince(step);
    result.reset();
    engine->shutdownNow();

    print("read_ms", readMs, "ms");
    print("render_ms", renderMs, "ms");
    print("write_ms", writeMs, "ms");
    print("total_ms", msSince(start), "ms");
    print("peak_rss_mb", peakRssMb(), "MB");
    print("pool_peak_mb", double(pool->peakPages.load()) * MallocBufferAllocator::kPageSize / (1 << 20), "MB");
    return 0;
}

const Register reg("recipe", recipeCommand);

} // namespace

} // namespace hm::bench
