// hm-bench recipe --stylets DIR --recipe FILE.ovs --in IMAGE --out IMAGE [--workers N]:
// the full-size render of the editor.  Loads the stylet files of DIR into an engine of
// N workers (default: one per processor), reads the recipe file and the input image
// (a FileReader job), renders the recipe's shown stylets as one engine job and writes
// the result with the writer of the output's extension, which replaces the output only
// once it is complete and records the input's orientation.  read_ms covers the stylets, the recipe and the image; total_ms
// is the whole run, the engine's start included.  rss_ratio is the peak less the resident
// memory at the start, over the decoded image's bytes: the bench links the GUI, plug-in
// and installer libraries, whose pages are not the render's.

#include "RecipeRun.h"

#include "tincture/FullSizeRender.h"
#include "tincture/OutOfMemory.h"
#include "tincture/OrvaneEngineFactory.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace hm::bench {

std::map<std::string, std::string> benchOptions(const Args& args, const std::set<std::string>& known,
                                                const std::vector<std::string>& required, const char* usage)
{
    std::map<std::string, std::string> options;
    for (std::size_t i = 0; i < args.size(); i += 2)
        if (!known.count(args[i]) || i + 1 == args.size() || !options.emplace(args[i], args[i + 1]).second)
            throw std::runtime_error(usage);
    for (const std::string& key : required)
        if (options[key].empty())
            throw std::runtime_error(usage);
    return options;
}

RecipeRun loadRecipeRun(const std::string& command, const std::string& stylets, const std::string& recipe,
                        const std::string& image, int workers)
{
    if (!std::filesystem::is_directory(stylets))
        throw std::runtime_error("no stylet folder " + stylets);
    RecipeRun run;
    std::vector<FailedStyletFile> failed;
    run.pool = makeMallocBufferAllocator();
    run.engine = OrvaneEngineFactory::makeEngine(stylets, run.pool, workers, &failed);
    for (const FailedStyletFile& f : failed)
        std::fprintf(stderr, "hm-bench %s: stylet file %s left out: %s\n", command.c_str(), f.path.c_str(),
                     f.message.c_str());
    run.recipe = FullSizeRender::recipeFromFile(run.engine, recipe);
    run.input = FullSizeRender::imageFromFile(*run.engine, image);
    return run;
}

namespace {

const char* const kUsage =
    "usage: hm-bench recipe --stylets DIR --recipe FILE.ovs --in IMAGE --out IMAGE [--workers N]";

int recipeCommand(const Args& args)
{
    const auto start = std::chrono::steady_clock::now();
    const double rssStartMb = procStatusMb("VmRSS");
    auto options = benchOptions(args, {"--stylets", "--recipe", "--in", "--out", "--workers"},
                                {"--stylets", "--recipe", "--in", "--out"}, kUsage);
    const int workers = options.count("--workers") ? workerCount(options["--workers"], kUsage) : 0;
    const std::string& out = options["--out"];
    const std::unique_ptr<FileWriter> writer = FullSizeRender::makeFileWriter(out);
    const std::string target = FullSizeRender::bindOutput(*writer, out);

    RecipeRun run = loadRecipeRun("recipe", options["--stylets"], options["--recipe"], options["--in"], workers);
    const double readMs = msSince(start);
    const Rect bounds = run.input->bounds();
    const double imageMb =
        double(bounds.width()) * double(bounds.height()) * run.input->colorMode().bytesPerPixel / (1 << 20);

    FullSizeRender::carryInputMetadata(*writer, options["--in"], *run.input, target);
    writer->checkCanWrite(*run.input);
    auto step = std::chrono::steady_clock::now();
    ImagePtr result;
    try {
        result = FullSizeRender::render(*run.engine, *run.recipe, run.input);
    } catch (const std::bad_alloc&) {
        OutOfMemory::rethrowWithin("the render of " + options["--in"]);
    }
    const double renderMs = msSince(step);
    run.input.reset();

    step = std::chrono::steady_clock::now();
    writer->write(result);
    const double writeMs = msSince(step);
    result.reset();
    run.engine->shutdownNow();

    print("read_ms", readMs, "ms");
    print("render_ms", renderMs, "ms");
    print("write_ms", writeMs, "ms");
    print("total_ms", msSince(start), "ms");
    print("peak_rss_mb", peakRssMb(), "MB");
    print("rss_ratio", (peakRssMb() - rssStartMb) / imageMb, "");
    print("pool_peak_mb", double(run.pool->peakPages.load()) * MallocBufferAllocator::kPageSize / (1 << 20), "MB");
    return 0;
}

const Register reg("recipe", recipeCommand);

} // namespace

} // namespace hm::bench
