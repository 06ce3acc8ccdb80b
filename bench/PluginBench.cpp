// hm-bench plugin --plugin SO --in IMAGE --recipe R.ovs [--stylets DIR] [--workers N]
// [--host-memory MB]: the filter plug-in's render without its dialog, as the host runs
// a recorded step, beside the same render as `hm-bench recipe` renders it.
//
// The built library is loaded as the host loads it and called over the test host: the
// recipe in the call's descriptor, the picture as the document (16-bit samples in
// 0..32768), the selectors prepare, start, continue and finish.  The home folder is a
// private one whose shared stylet folder is DIR (default "stylets"); the plug-in logs
// only the pool's fall-backs there, which heap_blocks counts.
//
//   call_ms        the four selectors; qt_setup_ms of them the first (the application
//                  object, style and pool), host_ms the time the test host spent in
//                  advanceState handing over its input and output buffers
//   standalone_ms  the recipe rendered by the engine alone over a copy of the picture
//                  in the process's own memory (N workers, default one per processor,
//                  as the plug-in's engine)
//   ratio          call_ms / standalone_ms
//   host_blocks    blocks the host's buffer suite handed out; heap_blocks the tiles the
//                  pool took from the heap instead

#include "RecipeRun.h"

#include "hosttest/fakehost/FakeFilterDocument.h"
#include "hosttest/fakehost/FakeHost.h"
#include "plugin/host/EnhancedFilterRecord.h"
#include "plugin/hostapi/HostPluginProperties.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/OrvaneEngineFactory.h"
#include "util/PathHelper.h"
#include "util/readWholeFile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hm::bench {

namespace {

namespace fs = std::filesystem;

const char* const kUsage = "usage: hm-bench plugin --plugin SO --in IMAGE --recipe R.ovs [--stylets DIR] "
                           "[--workers N] [--host-memory MB]";

// Lines holding piece in every file of folder.
int countLines(const fs::path& folder, const std::string& piece)
{
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            n += line.find(piece) != std::string::npos;
    }
    return n;
}

class PrivateHome {
public:
    explicit PrivateHome(const fs::path& stylets)
    {
        char pattern[] = "/tmp/hm-bench-plugin-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        root_ = pattern;
        ::setenv("HM_HOME", root_.c_str(), 1);
        const PathHelper paths;
        const fs::path shared = PathHelper::toPath(paths.sharedStyletsDir);
        fs::create_directories(shared.parent_path());
        fs::create_directory_symlink(fs::absolute(stylets), shared);
        logs_ = root_ / "logs";
        fs::create_directories(logs_);
        const fs::path ini = PathHelper::toPath(paths.iniFile);
        fs::create_directories(ini.parent_path());
        std::ofstream(ini) << "logging = file\nlog.file = " << logs_.string()
                           << "\nlog.level.default = off\nlog.facilities = PS.critical\n";
    }
    ~PrivateHome()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& logs() const { return logs_; }

private:
    fs::path root_;
    fs::path logs_;
};

// The test host's advanceState, timed: what the host spends on its buffers is no part
// of the plug-in's own time.
HostAdvanceStateProc theHostAdvance = nullptr;
std::chrono::steady_clock::duration theHostTime{};

HostErr timedAdvance()
{
    const auto start = std::chrono::steady_clock::now();
    const HostErr result = theHostAdvance();
    theHostTime += std::chrono::steady_clock::now() - start;
    return result;
}

int pluginCommand(const Args& args)
{
    auto options = benchOptions(args, {"--plugin", "--in", "--recipe", "--stylets", "--workers", "--host-memory"},
                                {"--plugin", "--in", "--recipe"}, kUsage);
    const int workers = options.count("--workers") ? workerCount(options["--workers"], kUsage) : 0;
    const fs::path stylets = options.count("--stylets") ? options["--stylets"] : "stylets";
    if (!fs::is_directory(stylets))
        throw std::runtime_error("no stylet folder " + stylets.string());
    const std::string recipeText = util::readWholeFile(options["--recipe"]);
    const PrivateHome home(stylets);

    // The standalone render first: it also reads the picture for the document.
    RecipeRun run = loadRecipeRun("plugin", stylets.string(), options["--recipe"], options["--in"], workers);
    auto step = std::chrono::steady_clock::now();
    ImagePtr reference = FullSizeRender::render(*run.engine, *run.recipe, run.input);
    const double standaloneMs = msSince(step);
    reference.reset();
    const ImagePtr input = run.input;
    run.engine->shutdownNow();
    run.engine.reset();

    const Rect b = input->bounds();
    const ColorMode mode = input->colorMode();
    if (mode.mode != ColorMode::RGB8 && mode.mode != ColorMode::RGB16)
        throw std::runtime_error("the picture is not RGB");
    const std::size_t rowBytes = std::size_t(b.width()) * std::size_t(mode.bytesPerPixel);
    std::vector<std::uint8_t> samples(rowBytes * std::size_t(b.height()));
    for (std::int32_t y = 0; y < b.y1 - b.y0; ++y)
        std::memcpy(samples.data() + std::size_t(y) * rowBytes, input->pixelAt(b.x0, b.y0 + y), rowBytes);

    void* library = ::dlopen(options["--plugin"].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        throw std::runtime_error(std::string("cannot load the plug-in: ") + ::dlerror());
    const auto* properties =
        static_cast<const HostPluginProperties*>(::dlsym(library, HOST_PLUGIN_PROPERTIES_SYMBOL));
    if (properties == nullptr || properties->kind != HOST_KIND_FILTER)
        throw std::runtime_error("not a filter plug-in: " + options["--plugin"]);
    const auto entry = reinterpret_cast<HostFilterEntry>(::dlsym(library, properties->entryPoint));
    if (entry == nullptr)
        throw std::runtime_error("the plug-in lacks its entry");

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    fake::FakeHost host;
    if (options.count("--host-memory"))
        host.bufferLimit = std::uint64_t(positiveCount(options["--host-memory"], "--host-memory", kUsage)) << 20;
    static_cast<ps::EnhancedFilterRecord*>(host.filterRecord())->writeRecipeDescriptor(recipeText);
    fake::FakeFilterDocument document(host, std::int32_t(b.width()), std::int32_t(b.height()),
                                      mode.mode == ColorMode::RGB16 ? 16 : 8, std::move(samples));
    // The plug-in asks for whole 256-column tiles; the host's memory for them is warm,
    // as a host's own memory is, so host_ms is its copying, not the kernel's first touch.
    document.reserveHostMemory((std::int32_t(b.width()) + 255) / 256 * 256, std::int32_t(b.height()));
    HostFilterRecord* record = document.record();
    theHostAdvance = record->advanceState;
    record->advanceState = &timedAdvance;

    intptr_t data = 0;
    double qtSetupMs = 0;
    const auto callStart = std::chrono::steady_clock::now();
    for (const int selector : {HOST_FILTER_PREPARE, HOST_FILTER_START, HOST_FILTER_CONTINUE, HOST_FILTER_FINISH}) {
        std::int16_t result = 0;
        step = std::chrono::steady_clock::now();
        entry(static_cast<std::int16_t>(selector), record, &data, &result);
        if (selector == HOST_FILTER_PREPARE)
            qtSetupMs = msSince(step);
        if (result != 0)
            throw std::runtime_error("selector " + std::to_string(selector) + " answered " + std::to_string(result));
    }
    const double callMs = msSince(callStart);

    print("call_ms", callMs, "ms");
    print("standalone_ms", standaloneMs, "ms");
    print("ratio", callMs / standaloneMs, "x");
    print("qt_setup_ms", qtSetupMs, "ms");
    print("host_ms", std::chrono::duration<double, std::milli>(theHostTime).count(), "ms");
    print("host_blocks", double(host.uses("Buffer.New")), "blocks");
    print("heap_blocks", double(countLines(home.logs(), "trying malloc")), "blocks");
    return 0;
}

const Register reg("plugin", pluginCommand);

} // namespace

} // namespace hm::bench
