#pragma once
// The filter's tests: a private home folder per test (HM_HOME) whose shared stylet
// folder holds the project's stylets and whose asset folder the build's pictures,
// pictures made in code, runs of hmhost over the built orvane-filter.so in it, and the
// reference render of a recipe in this process.

#include "hosttest/fakehost/FakeDescriptorFile.h"
#include "hosttest/fakehost/FakeHost.h"
#include "plugin/host/EnhancedFilterRecord.h"
#include "plugin/hostapi/HostCodes.h"
#include "tincture/Engine.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/OrvaneEngineFactory.h"
#include "tincture/RecipePackage.h"
#include "main/ChildRun.h"
#include "util/PathHelper.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace hm::filtertest {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The address the editors' version check asks in the tests: a closed port of this
// machine, so that no check leaves it.
inline const char* const kLocalVersionUrl = "https://127.0.0.1:1/version/orvane1.php";

// What the editor needs of a home folder: the stylets, the asset pictures, and a version
// check that stays on this machine.
inline void furnishHome()
{
    const PathHelper paths;
    for (const auto& [from, to] : {std::pair{fs::path(HM_STYLETS_DIR), PathHelper::toPath(paths.sharedStyletsDir)},
                                   std::pair{fs::path(HM_ASSETS_DIR), PathHelper::toPath(paths.assetsDir)}}) {
        fs::create_directories(to);
        for (const auto& entry : fs::directory_iterator(from))
            fs::copy(entry.path(), to / entry.path().filename(), fs::copy_options::skip_existing);
    }
    const fs::path prefs = PathHelper::toPath(paths.prefsFile);
    fs::create_directories(prefs.parent_path());
    if (!fs::exists(prefs))
        std::ofstream(prefs, std::ios::binary) << "{\"update\": {\"versionurl\": \"" << kLocalVersionUrl << "\"}}\n";
}

struct FilterRun {
    int exitCode = -1;
    std::string out;
    std::string err;

    std::vector<std::string> lines(const std::string& prefix) const
    {
        std::vector<std::string> found;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line.substr(prefix.size()));
        return found;
    }
    // The text after "prefix" on its last line, "" when there is none.
    std::string value(const std::string& prefix) const
    {
        const std::vector<std::string> all = lines(prefix);
        return all.empty() ? std::string() : all.back();
    }
    bool has(const std::string& line) const
    {
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            if (l == line)
                return true;
        return false;
    }
};

// A smooth picture with some detail, different in each channel, of odd or even size.
inline ImagePtr makePicture(PixelPool& pool, int width, int height, int depth)
{
    const ColorMode mode = depth == 16 ? ColorModeRGB16() : ColorModeRGB8();
    const ImagePtr image = makeBackedImage(pool, Rect{0, 0, width, height}, mode, {1, 1});
    const int top = depth == 16 ? 32768 : 255;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int v[3] = {top * x / std::max(width - 1, 1), top * y / std::max(height - 1, 1),
                              (x * 7 + y * 13) % (top + 1)};
            std::uint8_t* p = image->pixelAt(x, y);
            for (int c = 0; c < 3; ++c) {
                if (depth == 16) {
                    const auto s = static_cast<std::uint16_t>(v[c]);
                    std::memcpy(p + 2 * c, &s, 2);
                } else {
                    p[c] = static_cast<std::uint8_t>(v[c]);
                }
            }
        }
    return image;
}

class FilterHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/hm-filter-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        home_ = pattern;
        ::setenv("HM_HOME", home_.c_str(), 1);
        const PathHelper paths;
        sharedStylets_ = PathHelper::toPath(paths.sharedStyletsDir);
        iniFile_ = PathHelper::toPath(paths.iniFile);
        furnishHome();
        pool_ = makeMallocBufferAllocator();
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

    fs::path file(const std::string& name) const { return home_ / name; }

    // A picture written as a TIFF file in the home folder.
    fs::path picture(const std::string& name, int width, int height, int depth) const
    {
        const fs::path p = file(name);
        FullSizeRender::makeFileWriter(p.string())->write(makePicture(*pool_, width, height, depth));
        return p;
    }

    fs::path recipeFile(const std::string& name, const std::string& text) const
    {
        const fs::path p = file(name);
        writeFile(p, text);
        return p;
    }

    // A descriptor as hmhost's --descriptor reads it.
    fs::path descriptorFile(const std::string& name, const fake::Descriptor& d) const
    {
        const fs::path p = file(name);
        writeFile(p, fake::descriptorToText(d));
        return p;
    }

    FilterRun run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {HM_HMHOST, "filter", "--plugin", HM_FILTER_PLUGIN});
        return runProgram(args);
    }

    FilterRun runProgram(std::vector<std::string> args) const
    {
        const test::ChildOutput child = test::runChild(std::move(args), home_);
        FilterRun r;
        r.exitCode = child.exitCode;
        r.out = child.out;
        r.err = child.err;
        return r;
    }

    // The samples of a picture file, rows packed.
    std::vector<std::uint8_t> samplesOf(const fs::path& p) const
    {
        const EnginePtr engine = OrvaneEngineFactory::makeEngine(sharedStylets_.string(), pool_, 2);
        const ImagePtr image = FullSizeRender::imageFromFile(*engine, p.string());
        engine->shutdownNow();
        return packed(image);
    }

    // The recipe file rendered as `hm-bench recipe` renders it, over the picture file.
    std::vector<std::uint8_t> reference(const fs::path& recipe, const fs::path& input) const
    {
        const EnginePtr engine = OrvaneEngineFactory::makeEngine(sharedStylets_.string(), pool_, 2);
        const RecipePackagePtr package = FullSizeRender::recipeFromFile(engine, recipe.string());
        const ImagePtr image = FullSizeRender::imageFromFile(*engine, input.string());
        const ImagePtr result = FullSizeRender::render(*engine, *package, image);
        engine->shutdownNow();
        return packed(result);
    }

    static std::vector<std::uint8_t> packed(const ImagePtr& image)
    {
        const Rect b = image->bounds();
        const std::size_t rowBytes = std::size_t(b.width()) * std::size_t(image->colorMode().bytesPerPixel);
        std::vector<std::uint8_t> out(rowBytes * std::size_t(b.height()));
        for (std::int32_t y = b.y0; y < b.y1; ++y)
            std::memcpy(out.data() + std::size_t(y - b.y0) * rowBytes, image->pixelAt(b.x0, y), rowBytes);
        return out;
    }

    fs::path home_;
    fs::path sharedStylets_;
    fs::path iniFile_;
    boost::shared_ptr<MallocBufferAllocator> pool_;
};

// The descriptor the filter's writer records for a recipe text, as --recipe puts it.
inline fake::Descriptor recordedStep(const std::string& recipe)
{
    fake::FakeHost host;
    static_cast<ps::EnhancedFilterRecord*>(host.filterRecord())->writeRecipeDescriptor(recipe);
    return host.recordDescriptor().value();
}

// A call that ended normally and left nothing behind in the host.
inline void expectClean(const FilterRun& r)
{
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.has("live handles: 0")) << r.out;
    EXPECT_TRUE(r.has("host blocks: 0")) << r.out;
    EXPECT_TRUE(r.has("sentinel: intact")) << r.out;
    EXPECT_TRUE(r.lines("fault: ").empty()) << r.out;
}

} // namespace hm::filtertest
