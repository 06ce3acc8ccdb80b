#include "tincture/AvailableBlueprints.h"
#include "tincture/OrvaneEngineFactory.h"
#include "tincture/RecipePackage.h"
#include "tincture/XmlBlueprintFactory.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "tincture/nodes/filter/PixelBuffer.h"
#include "tincture/nodes/filter/RunGraph.h"
#include "tincture/stylet/StyletFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <latch>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

namespace hm {
namespace {

using Folder = OrvaneEngineFactory::Folder;
using test::copyChain;
using test::numberKnob;
using test::stylet;
using test::styletFile;

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string styletIncludes(const std::string& href, int n)
{
    return repeat("<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + href + "\"/>", n);
}

// Files a stylet folder may hold, hostile ones included, each with what loading it
// must give: the stylet ids offered, and the start of its failure message ("" when it
// loads cleanly, no entry when it is skipped).
struct FolderFile {
    std::string name;
    std::string text;
    std::vector<std::string> ids;
    std::optional<std::string> failure;
};

std::vector<FolderFile> hostileFolder()
{
    const std::string ok = stylet("good", "Good", numberKnob("amount", "Amount", 0, 1, 0, 100, 50), copyChain());
    const std::string bomb = "<!DOCTYPE hm [<!ENTITY a \"aaaaaaaaaa\">" + [] {
        std::string decls;
        for (char c = 'b'; c <= 'k'; ++c)
            decls += std::string("<!ENTITY ") + c + " \"" + repeat(std::string("&") + char(c - 1) + ";", 10) + "\">";
        return decls;
    }() + "]>\n<hm><stylets><stylet id=\"bomb\"><info><name>&k;</name></info></stylet></stylets></hm>";
    return {
        {"a-good.stylet", styletFile({ok}), {"good"}, ""},
        {"b-upper.STYLET", styletFile({stylet("upper", "Upper", "", copyChain())}), {"upper"}, ""},
        {"big-number.stylet",
         styletFile({stylet("big-ok", "", "", copyChain()),
                     stylet("big", "", "<number id=\"x\"><range min=\"1e400\" max=\"1\"/></number>", "")}),
         {"big-ok"},
         "read failed: bad number \"1e400\""},
        {"bomb.stylet", bomb, {}, "failed to parse"},
        {"broken.stylet", "<hm><stylets><stylet id=\"broken\">", {}, "failed to parse"},
        {"deep.stylet", "<hm><stylets>" + repeat("<a>", 100000) + repeat("</a>", 100000) + "</stylets></hm>", {},
         "failed to parse"},
        {"external-entity.stylet",
         "<!DOCTYPE hm [<!ENTITY ext SYSTEM \"../secret.xml\">]>\n<hm><stylets>&ext;<stylet id=\"ext\"><info>"
         "<name>&ext;</name></info></stylet></stylets></hm>",
         {},
         "internal subset is not allowed"},
        {"includes.stylet",
         "<hm xmlns:xi=\"http://www.w3.org/2001/XInclude\"><stylets>" +
             styletIncludes("f7.xml", 1) + "</stylets></hm>",
         {},
         "expand past 1000 includes"},
        {"minified.stylet", "<x><stylets><stylet id=\"mini\"><nodes>" + copyChain() + "</nodes></stylet></stylets></x>",
         {"mini"}, ""},
        {"nan.stylet",
         styletFile({stylet("nan-ok", "", "", copyChain()),
                     stylet("nan", "", "<number id=\"x\"><uirange min=\"0\" max=\"nan\" default=\"0\"/></number>",
                            "")}),
         {"nan-ok"},
         "read failed: bad number \"nan\""},
        {"notes.txt", styletFile({stylet("notes", "", "", copyChain())}), {}, std::nullopt},
        {"f0.xml", stylet("leaf", "", "", copyChain()), {}, std::nullopt},
        {"f1.xml", "<f>" + styletIncludes("f0.xml", 10) + "</f>", {}, std::nullopt},
        {"f2.xml", "<f>" + styletIncludes("f1.xml", 10) + "</f>", {}, std::nullopt},
        {"f3.xml", "<f>" + styletIncludes("f2.xml", 10) + "</f>", {}, std::nullopt},
        {"f4.xml", "<f>" + styletIncludes("f3.xml", 10) + "</f>", {}, std::nullopt},
        {"f5.xml", "<f>" + styletIncludes("f4.xml", 10) + "</f>", {}, std::nullopt},
        {"f6.xml", "<f>" + styletIncludes("f5.xml", 10) + "</f>", {}, std::nullopt},
        {"f7.xml", "<f>" + styletIncludes("f6.xml", 10) + "</f>", {}, std::nullopt},
        {"partway.stylet",
         styletFile({stylet("pw1", "", "", copyChain()), stylet("pw2", "", "", copyChain()),
                     stylet("pw3", "", "<number id=\"x\"><range min=\"12,5\" max=\"1\"/></number>", ""),
                     stylet("pw4", "", "", copyChain())}),
         {"pw1", "pw2"},
         "read failed: bad number \"12,5\""},
        {"xinclude.stylet",
         "<hm xmlns:xi=\"http://www.w3.org/2001/XInclude\"><stylets><xi:include href=\"../secret.xml\"/>"
         "</stylets></hm>",
         {},
         "failed to parse"},
    };
}

TEST(OrvaneEngineFactoryTest, AFolderLoadsWhatItCanAndListsWhatFailed)
{
    test::StyletEngine lib;
    const std::string dir = lib.folder.path("Stylets");
    std::filesystem::create_directories(dir + "/sub");
    std::filesystem::create_directories(dir + "/dir.stylet");
    test::writeText(dir + "/sub/inner.stylet", styletFile({stylet("inner", "", "", copyChain())}));
    test::writeText(lib.folder.path("secret.xml"), "<stylet id=\"SECRET\"><info><name>SECRET</name></info></stylet>");
    const std::vector<FolderFile> files = hostileFolder();
    for (const FolderFile& f : files)
        test::writeText(dir + "/" + f.name, f.text);
    // A FIFO is refused, never waited on; a link to a stylet file elsewhere is refused.
    ASSERT_EQ(::mkfifo((dir + "/pipe.stylet").c_str(), 0600), 0);
    test::writeText(lib.folder.path("outside.stylet"), styletFile({stylet("outside", "", "", copyChain())}));
    std::filesystem::create_symlink(lib.folder.path("outside.stylet"), dir + "/link.stylet");
    std::filesystem::create_symlink("sub/inner.stylet", dir + "/same.stylet");

    lib.load(Folder::Shared, dir);

    std::vector<std::string> ids;
    std::map<std::string, std::string> failures;
    for (const FolderFile& f : files) {
        ids.insert(ids.end(), f.ids.begin(), f.ids.end());
        if (f.failure && !f.failure->empty())
            failures[dir + "/" + f.name] = *f.failure;
    }
    failures[dir + "/pipe.stylet"] = "not a regular file";
    failures[dir + "/link.stylet"] = "outside the folder";
    ids.push_back("inner");  // same.stylet, a link inside the folder; it sorts last but for xinclude
    EXPECT_EQ(lib.availableIds(), ids);
    std::map<std::string, std::string> failed;
    for (const FailedStyletFile& f : lib.failed)
        failed[f.path] = f.message;
    ASSERT_EQ(failed.size(), failures.size());
    for (const auto& [path, start] : failures) {
        ASSERT_TRUE(failed.count(path)) << path;
        EXPECT_NE(failed[path].find(start), std::string::npos) << path << ": " << failed[path];
    }
    EXPECT_NE(failed[dir + "/xinclude.stylet"].find("outside the folder"), std::string::npos);

    // Again: nothing new, nothing lost.
    lib.load(Folder::Shared, dir);
    EXPECT_EQ(lib.availableIds(), ids);
    EXPECT_EQ(lib.engine->getBlueprint("good")->knobGroups()[0].knobs[0].label, "Amount");

    lib.load(Folder::Shared, lib.folder.path("missing"));
    EXPECT_TRUE(lib.failed.empty());
}

// An import writes over a user's stylet file and loads the folder again: the new text
// serves from then on; one that no longer reads is told and leaves the old one serving.
TEST(OrvaneEngineFactoryTest, AFileLoadedAgainServesItsNewText)
{
    test::StyletEngine lib;
    const std::string dir = lib.folder.path("user");
    std::filesystem::create_directories(dir);
    const auto version = [&](const char* name) {
        test::writeText(dir + "/look.stylet", styletFile({stylet("look", name, "", copyChain())}));
    };
    version("One");
    lib.load(Folder::User, dir);
    ASSERT_EQ(lib.engine->getBlueprint("look")->info.name, "One");
    version("Two");
    lib.load(Folder::User, dir);
    EXPECT_EQ(lib.engine->getBlueprint("look")->info.name, "Two");
    EXPECT_EQ(lib.availableIds(), std::vector<std::string>{"look"});

    test::writeText(dir + "/look.stylet", "<broken");
    lib.load(Folder::User, dir);
    EXPECT_EQ(lib.failed.size(), 1u);
    EXPECT_EQ(lib.engine->getBlueprint("look")->info.name, "Two");
}

TEST(OrvaneEngineFactoryTest, TheSharedFolderWinsWhateverThePathsSpell)
{
    for (const bool sharedFirst : {true, false}) {
        test::StyletEngine lib;
        const std::string shared = lib.folder.path("zz-shared"), user = lib.folder.path("aa-user");
        for (const auto& [dir, name] : {std::pair{shared, "Shared"}, std::pair{user, "User"}}) {
            std::filesystem::create_directories(dir);
            test::writeText(dir + "/dup.stylet", styletFile({stylet("dup", name, "", copyChain())}));
        }
        if (sharedFirst) {
            lib.load(Folder::Shared, shared);
            lib.load(Folder::User, user);
        } else {
            lib.load(Folder::User, user);
            lib.load(Folder::Shared, shared);
        }
        EXPECT_EQ(lib.engine->getBlueprint("dup")->info.name, "Shared");
        EXPECT_EQ(lib.availableIds().size(), 2u);
    }
}

// Half of the threads ask the factory itself, half the engine that holds it.
TEST(OrvaneEngineFactoryTest, EightThreadsGetOneBlueprint)
{
    test::StyletEngine lib;
    lib.write("one.stylet", styletFile({stylet("s", "S", numberKnob("k", "", 0, 1, 0, 1, 1), copyChain())}));
    for (int round = 0; round < 20; ++round) {
        auto factory = boost::make_shared<XmlBlueprintFactory>();
        factory->addFile(lib.folder.path("one.stylet"));
        lib.engine->addBlueprintFactory("round " + std::to_string(round), factory);
        lib.engine->clearCaches();
        std::latch start(8);
        std::vector<BlueprintPtr> got(8);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                got[t] = t % 2 ? factory->getBlueprint("s") : lib.engine->getBlueprint("s");
                lib.engine->availableBlueprints();
            });
        for (std::thread& t : threads)
            t.join();
        const BlueprintPtr first = lib.engine->getBlueprint("s");
        ASSERT_TRUE(first);
        for (int t = 1; t < 8; t += 2)
            EXPECT_EQ(got[t], factory->getBlueprint("s"));
        for (int t = 0; t < 8; t += 2)
            EXPECT_EQ(got[t], first);
    }
}

class LibraryRenderTest : public test::FilterGraphTest {};

TEST_F(LibraryRenderTest, ARecipeOfLoadedStyletsRendersItsInput)
{
    test::StyletEngine lib;
    lib.write("looks.stylet", styletFile({stylet("a", "A", "", copyChain()), stylet("b", "B", "", copyChain())}));
    lib.load();
    const RecipePackagePtr recipe = RecipePackage::loadFromString("R\na:A\nb:B\na:A\n", lib.engine);
    const NodeGraphPtr graph = recipe->blueprint->buildGraphWithInput(recipe->knobGroups);

    std::mt19937 rng(7);
    for (const ColorMode& cm : {ColorModeRGB8(), ColorModeRGB16()}) {
        const test::PixelBuffer in = test::randomPixels(rng, 300, 270, cm);
        ImagePtr image = Image::createAtOrigin(pixels, {300, 270}, cm);
        test::fillImage(*image, in);
        test::GraphRun run;
        run.namedSources["IN"] = boost::make_shared<ImageNode>(image);
        const ImagePtr result = run(*pool, pixels, graph->root());
        ASSERT_TRUE(result);
        EXPECT_EQ(test::pixelsOf(*result).samples, in.samples);
    }
}

} // namespace
} // namespace hm
