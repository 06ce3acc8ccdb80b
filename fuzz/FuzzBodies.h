#pragma once
// The bodies of the fuzz targets for the project's own formats, shared with the corpus
// replay of the normal tests: a stylet file (read, then every stylet rendered on two
// small images, 8 and 16 bits), a recipe text (read against a small stylet library,
// written back, read again: the second writing must equal the first) and a colour cube
// (the Base64 payload and the PNG inside it).
//
// A std::exception is a proper refusal; crashes, sanitizer reports, hangs and a recipe
// that does not read back as it was written are what the fuzzer looks for.  One thread:
// the engine and the scratch folder are made at the first call and kept.

#include "tincture/AvailableBlueprints.h"
#include "tincture/Engine.h"
#include "tincture/FullSizeRender.h"
#include "tincture/Image.h"
#include "tincture/MallocBufferAllocator.h"
#include "tincture/OrvaneEngineFactory.h"
#include "tincture/RecipePackage.h"
#include "tincture/XmlBlueprintFactory.h"
#include "tincture/nodes/filter/decodeColorCube.h"

#include <boost/make_shared.hpp>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace hm::fuzz {

// A folder of this process's own, removed at exit.
inline const std::filesystem::path& scratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / ("hm-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchFolder(), ignored);
        });
        return p;
    }();
    return folder;
}

inline void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// One worker, a heap pool, and the stylets the recipe target names: warm (two knobs),
// fade (one) and plain (none).
inline const EnginePtr& fuzzEngine()
{
    static const EnginePtr engine = [] {
        auto e = boost::make_shared<Engine>(boost::make_shared<MallocBufferAllocator>(), 1);
        const std::filesystem::path library = scratchFolder() / "library";
        std::filesystem::create_directories(library);
        const std::string knob = "<number id=\"%s\"><name>%s</name><range min=\"0\" max=\"1\"/>"
                                 "<uirange min=\"0\" max=\"100\" default=\"50\"/></number>";
        const auto number = [&](const char* id) {
            std::string k = knob;
            for (int i = 0; i < 2; ++i)
                k.replace(k.find("%s"), 2, id);
            return k;
        };
        const auto stylet = [](const std::string& id, const std::string& knobs) {
            return "<stylet id=\"" + id + "\"><info><name>" + id + "</name></info><knobs>" + knobs +
                   "</knobs><nodes><in id=\"in\"/><copy id=\"a\" source=\"in\"/><out source=\"a\"/></nodes></stylet>";
        };
        const std::string text = "<hm><stylets>" + stylet("warm", number("amount") + number("tint")) +
                                 stylet("fade", number("strength")) + stylet("plain", "") + "</stylets></hm>\n";
        writeFile(library / "library.stylet", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        OrvaneEngineFactory::loadAllStylets(*e, library.string());
        return e;
    }();
    // Its workers stop before the statics they use go at exit.
    static const bool stops = [] { return std::atexit([] { engine->shutdownNow(); }) == 0; }();
    (void)stops;
    return engine;
}

inline ImagePtr smallImage(const ColorMode& mode)
{
    static MallocBufferAllocator pool;
    ImagePtr image = Image::createAtOrigin(pool, {37, 21}, mode);
    const Rect& b = image->bounds();
    for (int y = b.y0; y < b.y1; ++y) {
        std::uint8_t* row = image->pixelAt(b.x0, y);
        for (std::size_t i = 0; i < std::size_t(b.width()) * mode.bytesPerPixel; ++i)
            row[i] = std::uint8_t(i * 7 + y * 13);
        if (mode.mode == ColorMode::RGB16) {
            // Samples of 0 .. 32768 only.
            auto* s = reinterpret_cast<std::uint16_t*>(row);
            for (int i = 0; i < b.width() * 3; ++i)
                s[i] = std::uint16_t(s[i] % 32769);
        }
    }
    return image;
}

// Every stylet of the file (the first few) rendered at both depths.
inline int styletFile(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kMostStylets = 8;
    const std::filesystem::path path = scratchFolder() / "input.stylet";
    writeFile(path, data, size);
    try {
        XmlBlueprintFactory factory;
        factory.addFile(path.string());
        AvailableBlueprints list;
        factory.availableBlueprints(list);
        std::size_t rendered = 0;
        for (const BlueprintEntry& entry : list) {
            if (rendered++ == kMostStylets)
                break;
            const BlueprintPtr stylet = factory.getBlueprint(entry.id);
            if (!stylet)
                std::abort();  // listed but not found
            for (const ColorMode& mode : {ColorModeRGB8(), ColorModeRGB16()}) {
                try {
                    const RecipePackagePtr package = RecipePackage::ofStylet(stylet, stylet->knobGroups());
                    FullSizeRender::render(*fuzzEngine(), *package, smallImage(mode));
                } catch (const std::exception&) {
                }
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}

inline std::string written(const RecipePackagePtr& package)
{
    std::ostringstream out;
    out << package;
    return out.str();
}

// A text that reads must write a text that reads back to the same writing.
inline int recipeText(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    RecipePackagePtr package;
    try {
        package = RecipePackage::loadFromString(text, fuzzEngine());
    } catch (const std::exception&) {
        return 0;
    }
    try {
        const std::string once = written(package);
        const std::string twice = written(RecipePackage::loadFromString("R\n" + once, fuzzEngine()));
        if (once != twice)
            std::abort();
    } catch (const std::exception&) {
        std::abort();
    }
    try {
        package->blueprint->buildGraphWithInput(package->knobGroups);
    } catch (const std::exception&) {
    }
    return 0;
}

// The input as a cube's Base64 payload, then as the PNG itself.
inline int colorCube(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    try {
        decodeColorCube(bytes, "fuzz");
    } catch (const std::exception&) {
    }
    try {
        readColorCubePng(bytes, "fuzz");
    } catch (const std::exception&) {
    }
    return 0;
}

} // namespace hm::fuzz
