#include "CommaLocale.h"
#include "MessageOf.h"
#include "tincture/FullSizeRender.h"
#include "tincture/NumberVal.h"
#include "tincture/RecipePackage.h"
#include "tincture/nodes/SourceNamed.h"
#include "tincture/nodes/filter/Copy.h"
#include "tincture/nodes/filter/ToDepth.h"
#include "tincture/io/MemoryPeak.h"
#include "tincture/stylet/StyletFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace hm {
namespace {

using test::numberKnob;
using test::stylet;

const std::string kExample = "My Recipe\n"
                             "warm:Warm Glow\n"
                             "\\shown\n"
                             "\\expanded\n"
                             "\tamount\t50\n"
                             "\ttint\t-10\n"
                             "fade:Fade\n"
                             "\\shown\n"
                             "\\currentStylet\n"
                             "\tstrength\t25\n"
                             "\\currentKnob\n";

std::string withoutFirstLine(const std::string& text) { return text.substr(text.find('\n') + 1); }

std::string repeated(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

class RecipePackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib.write("looks.stylet",
                  test::styletFile({stylet("warm", "Warm Glow",
                                           numberKnob("amount", "Amount", 0, 1, 0, 100, 10) +
                                               numberKnob("tint", "Tint", -1, 1, -100, 100, 0) +
                                               numberKnob("extra", "Extra", 0, 1, 0, 100, 33),
                                           test::copyChain()),
                                    stylet("fade", "Fade", numberKnob("strength", "", 0, 1, 0, 100, 5),
                                           test::copyChain()),
                                    stylet("plain", "Plain", "", test::copyChain())}));
        lib.load();
        ASSERT_TRUE(lib.failed.empty());
    }
    RecipePackagePtr load(const std::string& text) { return RecipePackage::loadFromString(text, lib.engine); }
    static std::string written(const RecipePackagePtr& p)
    {
        std::ostringstream out;
        out << p;
        return out.str();
    }
    static double value(const RecipePackagePtr& p, std::size_t group, const std::string& knob)
    {
        return knob_cast<NumberVal>(p->knobGroups.at(group).find(knob))->value;
    }

    test::StyletEngine lib;
};

TEST_F(RecipePackageTest, TheExampleReadsAndWritesBackUnderACommaLocale)
{
    HM_UNDER_COMMA_LOCALE();
    const RecipePackagePtr p = load(kExample);
    EXPECT_EQ(p->blueprint->id, "My Recipe");
    EXPECT_EQ(p->blueprint->info.name, "My Recipe");
    ASSERT_EQ(p->blueprint->styletCount(), 2u);
    ASSERT_EQ(p->states.size(), 2u);
    EXPECT_TRUE(p->states[0].shown && p->states[0].expanded && !p->states[0].current);
    EXPECT_TRUE(p->states[1].shown && !p->states[1].expanded && p->states[1].current);
    EXPECT_EQ(p->states[1].currentKnob, "strength");
    EXPECT_EQ(value(p, 0, "tint"), -10);
    EXPECT_EQ(value(p, 0, "extra"), 33);  // not in the text: the stylet's default
    EXPECT_EQ(p->blueprint->defaultKnobs[0].name, "My Recipe.1/warm");

    std::string expected = withoutFirstLine(kExample);
    expected.insert(expected.find("fade:"), "\textra\t33\n");
    EXPECT_EQ(written(p), expected);

    const std::string odd = "r\nwarm:Warm Glow\n\tamount\t33.3333\n\ttint\t0.125\n\textra\t1e-05\n";
    EXPECT_EQ(written(load(odd)), withoutFirstLine(odd));
}

TEST_F(RecipePackageTest, AValueReadsBackAsTheSameValue)
{
    const test::CommaLocale comma;
    for (const char* text : {"33.333332", "0.12345679", "0.5", "1e-05", "99.99999"}) {
        const RecipePackagePtr first = load(std::string("r\nwarm:Warm Glow\n\tamount\t") + text + "\n");
        const RecipePackagePtr again = load("r\n" + written(first));
        EXPECT_EQ(value(again, 0, "amount"), value(first, 0, "amount")) << text;
        EXPECT_NE(written(first).find(std::string("\t") + text + "\n"), std::string::npos) << written(first);
    }
}

TEST_F(RecipePackageTest, CarriageReturnsAndEmptyLinesEndLines)
{
    const RecipePackagePtr crlf = load("R\r\nwarm:W\r\r\n\\shown\r\n\tamount\t7\r\n\r\nfade:F\n");
    ASSERT_EQ(crlf->blueprint->styletCount(), 1u);
    EXPECT_TRUE(crlf->states[0].shown);
    EXPECT_EQ(value(crlf, 0, "amount"), 7);
    EXPECT_EQ(crlf->blueprint->id, "R");

    const RecipePackagePtr one = load("warm");
    EXPECT_EQ(one->blueprint->styletCount(), 0u);
    EXPECT_EQ(one->blueprint->id, "warm");
    EXPECT_EQ(one->blueprint->info.name, "Warm Glow");  // named after the stylet it was made from
}

const std::string kNotInstalled = " is not installed: install it again, or choose another look";

TEST_F(RecipePackageTest, BadTextIsRefusedWithTheLine)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"R\nnosuch:N\n", "the look \"N\" (nosuch) is not installed: install it again, or choose another look"},
        {"R\nnosuch:nosuch\n", "the look \"nosuch\" is not installed: install it again, or choose another look"},
        {"R\nwarm:W\n\\shown \n", "unknown line in save file: \"\\\\shown \""},
        {"R\nwarm:W\n\\x\x01\t\x7f\n", "unknown line in save file: \"\\\\x\\x01\\t\\x7F\""},
        {"R\n\\shown\nwarm:W\n", "recipe line 2: keyword before the first stylet: \"\\\\shown\""},
        {"R\n\\currentKnob\n", "recipe line 2: keyword before the first stylet: \"\\\\currentKnob\""},
        {"R\n\tamount\t5\n", "recipe line 2: knob line before the first stylet: \"\\tamount\\t5\""},
        // Printable characters stay, any other byte is escaped, and a long line is cut.
        {"R\ncaf\xC3\xA9 \xE2\x82\xAC\n", "the look \"caf\xC3\xA9 \xE2\x82\xAC\"" + kNotInstalled},
        {"R\n\xFF\xC2\x9B\x1B[2J\xE2\x82\n",
         "the look \"\\xFF\\xC2\\x9B\\x1B[2J\\xE2\\x82\"" + kNotInstalled},
        {"R\n" + std::string(59, 'g') + "\xC3\xA9\xC3\xA9\n",
         "the look \"" + std::string(59, 'g') + "\xC3\xA9...\"" + kNotInstalled},
        {"R\n" + std::string(460, '\x01') + "\n", "the look \"" + repeated("\\x01", 60) + "...\"" + kNotInstalled},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::messageOf([&] { load(c.text); }), c.message) << c.text;
    for (const char* number : {"nan", "inf", "-INFINITY", "12,5", "", "abc", "5x"})
        EXPECT_EQ(test::messageOf([&] { load("R\nwarm:W\n\tamount\t" + std::string(number) + "\n"); }),
                  "recipe line 3: knob value is not a finite number: \"\\tamount\\t" + std::string(number) + "\"")
            << number;
    // Numbers, but beyond what a knob value holds.
    for (const char* number : {"1e39", "-1e39", "1e400"})
        EXPECT_EQ(test::messageOf([&] { load("R\nwarm:W\n\tamount\t" + std::string(number) + "\n"); }),
                  "recipe line 3: knob value " + std::string(number) +
                      " is out of the range of a knob value: \"\\tamount\\t" + std::string(number) + "\"")
            << number;
    const std::string none = lib.folder.path("none.ovs");
    EXPECT_EQ(test::messageOf([&] { RecipePackage::loadFromFile(none, lib.engine); }),
              "recipe " + none + ": cannot open \"" + none + "\": No such file or directory");
}

// A step recorded with ids only gets the installed looks' names back; every other line,
// and a look that is not installed, stays as it stands.
TEST_F(RecipePackageTest, TheLooksAreNamedAsInstalled)
{
    EXPECT_EQ(RecipePackage::namedAsInstalled("photoshop saved\nwarm:warm\n\\shown\n\tamount\t5\n\\currentKnob\n"
                                              "nosuch:nosuch\nfade\n\nplain:plain\n",
                                              *lib.engine),
              "photoshop saved\nwarm:Warm Glow\n\\shown\n\tamount\t5\n\\currentKnob\nnosuch:nosuch\nfade:Fade\n");
}

// A knob the installed stylet lacks: the advice fits where the recipe came from.
TEST_F(RecipePackageTest, AnUnknownKnobIsAdvisedAsSuitsTheRecipesOrigin)
{
    const std::string text = "R\nwarm:W\n\tnone\t5\n";
    const std::string refusal = "recipe line 3: the stylet \"warm\" has no knob \"none\" (";
    const std::string line = "): \"\\tnone\\t5\"";
    const std::string path = lib.folder.path("old.ovs");
    test::writeText(path, text);
    EXPECT_EQ(test::messageOf([&] { RecipePackage::loadFromFile(path, lib.engine); }),
              "recipe " + path + ": " + refusal.substr(7) +
                  "the recipe was made with another version of the stylet: remove the line, or install that "
                  "version" + line);
    struct Case {
        RecipePackage::Origin origin;
        const char* advice;
    };
    for (const Case& c :
         {Case{RecipePackage::Origin::RecordedStep,
               "the step was recorded with another version of the look: record the step again, or install that version"},
          Case{RecipePackage::Origin::Text,
               "the recipe was made with another version of the stylet: make it again, or install that version"}})
        EXPECT_EQ(test::messageOf([&] { RecipePackage::loadFromString(text, lib.engine, c.origin); }),
                  refusal + c.advice + line);
}

// Texts no editor writes are refused at once, in little memory, naming the file and line.
TEST_F(RecipePackageTest, HostileTextsAreRefusedCheaply)
{
    const std::string tooLong(RecipePackage::kMaxLineBytes + 1, 'R');
    std::string tooLarge = "R\n";
    while (tooLarge.size() <= RecipePackage::kMaxTextBytes)
        tooLarge += "plain:" + std::string(RecipePackage::kMaxLineBytes - 6, 'P') + "\n";
    std::string tooMany = "R\n";
    for (std::size_t i = 0; i <= RecipePackage::kMaxStylets; ++i)
        tooMany += "plain:P\n";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"R\nwarm:W\n\tamount\t5 6\n", "line 3: extra words after the knob value: \"\\tamount\\t5 6\""},
        {"R\nwarm:W\n\tamount\t5\tx\r\n", "line 3: extra words after the knob value: \"\\tamount\\t5\\tx\""},
        {tooLong + "\nwarm:W\n", "line 1: longer than 65536 bytes"},
        {tooLarge, "text larger than 8 MiB"},
        {tooMany, "line " + std::to_string(RecipePackage::kMaxStylets + 2) + ": more than 32768 stylets: \"plain:P\""},
    };
    const std::string path = lib.folder.path("hostile.ovs");
    for (const Case& c : cases) {
        EXPECT_EQ(test::messageOf([&] { load(c.text); }), "recipe " + c.message);
        test::writeText(path, c.text);
        const test::MemoryPeak peak;
        EXPECT_EQ(test::messageOf([&] { RecipePackage::loadFromFile(path, lib.engine); }),
                  "recipe " + path + ": " + c.message);
        EXPECT_LT(peak.growth(), std::size_t(64) << 20) << c.message;
    }
    // The reader's other refusals name the file too.
    test::writeText(path, "R\nnosuch:N\n");
    EXPECT_EQ(test::messageOf([&] { RecipePackage::loadFromFile(path, lib.engine); }),
              "recipe " + path + ": the look \"N\" (nosuch)" + kNotInstalled);
}

// Every stylet of a large file is found by its id (an index, not a walk per lookup).
TEST_F(RecipePackageTest, ARecipeOfManyStyletsReads)
{
    constexpr int kStylets = 3000;
    std::vector<std::string> stylets;
    std::string text = "Many\n";
    for (int i = 0; i < kStylets; ++i) {
        const std::string id = "s" + std::to_string(i);
        stylets.push_back(stylet(id, id, numberKnob("k", "", 0, 1, 0, 100, 1), test::copyChain()));
        text += id + ":" + id + "\n\tk\t" + std::to_string(i % 100) + "\n";
    }
    lib.write("many.stylet", test::styletFile(stylets));
    lib.load();
    const RecipePackagePtr p = load(text);
    ASSERT_EQ(p->blueprint->styletCount(), std::size_t(kStylets));
    EXPECT_EQ(p->blueprint->stylet(kStylets - 1)->id, "s2999");
    EXPECT_EQ(value(p, kStylets - 1, "k"), 99);
    EXPECT_EQ(written(p), withoutFirstLine(text));
}

TEST_F(RecipePackageTest, TheWriterWritesOnlyWhatReadsBack)
{
    const BlueprintPtr plain = lib.engine->getBlueprint("plain");
    const auto withKnob = [&](const std::string& name) {
        KnobGroupVector groups{KnobGroup("plain")};
        groups[0].add(Knob(name, "", NumberVal(0, 1, 0, 1, 0.5)));
        return RecipePackage::ofStylet(plain, groups);
    };
    for (const char* name : {"two words", "tab\tbed", "", "bell\x07"})
        EXPECT_NE(test::messageOf([&] { written(withKnob(name)); }).find("cannot be written"), std::string::npos)
            << name;
    EXPECT_EQ(written(withKnob("fine")), "plain:Plain\n\tfine\t0.5\n");
}

TEST_F(RecipePackageTest, TheCurrentStyletIsFoundByItsBlueprint)
{
    const RecipePackagePtr p = load("R\nwarm:W\n\\currentStylet\nfade:F\nwarm:W\n\\shown\n\tamount\t1\n\\currentKnob\n");
    ASSERT_EQ(p->states.size(), 3u);
    EXPECT_TRUE(p->states[0].current && p->states[2].current && !p->states[1].current);
    EXPECT_EQ(p->states[0].currentKnob, "amount");
    EXPECT_EQ(p->blueprint->defaultKnobs[2].name, "R.3/warm");

    const RecipePackagePtr shown = p->attributesApplied();
    ASSERT_EQ(shown->blueprint->styletCount(), 1u);
    EXPECT_EQ(value(shown, 0, "amount"), 1);

    const RecipePackagePtr copy = p->cloned("Copy");
    EXPECT_EQ(copy->blueprint->id, "Copy");
    EXPECT_EQ(written(copy), written(p));
    boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(copy->knobGroups[2].find("amount")))->value = 9;
    EXPECT_EQ(value(p, 2, "amount"), 1);
}

TEST_F(RecipePackageTest, SavingNamesTheFileAfterTheRecipe)
{
    const RecipePackagePtr p = load(kExample);
    const std::string stem = RecipePackage::fileStemFor("a/b: \"c\"?");
    EXPECT_EQ(stem, "a(__s__)b(__c__) (__qu__)c(__qu__)(__q__)");
    p->save(lib.folder.path(stem + ".txt"));
    std::ifstream in(lib.folder.path(stem + ".ovs"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().substr(0, text.str().find('\n')), "a/b: \"c\"?");
    EXPECT_EQ(withoutFirstLine(text.str()), written(p));
    EXPECT_EQ(written(RecipePackage::loadFromFile(lib.folder.path(stem + ".ovs"), lib.engine)), written(p));
    EXPECT_NE(test::messageOf([&] { p->save("relative.ovs"); }).find("RecipePackage save needs absolute path"),
              std::string::npos);
}

TEST_F(RecipePackageTest, RecipesChainTheirStylets)
{
    const RecipePackagePtr p = load("R\nwarm:W\nfade:F\n");
    const NodeGraphPtr g = p->blueprint->buildGraph(p->knobGroups, makeSourceNamed("input"));
    EXPECT_EQ(g->name(), "R");
    // One pair of ToDepth nodes round the chain: the second stylet takes the first's
    // 16-bit samples.
    const auto out = boost::dynamic_pointer_cast<ToDepth>(g->root());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->source(1)->id(), "input");
    const auto last = boost::dynamic_pointer_cast<const Copy>(out->source(0));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->name, "fade/b");
    const auto firstOfFade = boost::dynamic_pointer_cast<const Copy>(last->source(0));
    const auto lastOfWarm = boost::dynamic_pointer_cast<const Copy>(firstOfFade->source(0));
    ASSERT_TRUE(lastOfWarm);
    EXPECT_EQ(lastOfWarm->name, "warm/b");
    const auto firstOfWarm = boost::dynamic_pointer_cast<const Copy>(lastOfWarm->source(0));
    ASSERT_TRUE(firstOfWarm);
    const auto deep = boost::dynamic_pointer_cast<const ToDepth>(firstOfWarm->source(0));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->source(0)->id(), "input");

    const RecipePackagePtr none = load("Empty\n");
    const NodeGraphPtr noop = none->blueprint->buildGraph(none->knobGroups, makeSourceNamed("input"));
    EXPECT_EQ(noop->name(), "Empty");
    EXPECT_EQ(noop->root()->id(), "noop");
    EXPECT_THROW(p->blueprint->buildGraph(KnobGroupVector(), makeSourceNamed("input")), std::invalid_argument);
}

// One run numbers at most 4095 nodes, the input's stand-in among them: a longer chain
// is refused where the recipe is read, before anything is run.
TEST_F(RecipePackageTest, ARecipeLongerThanARunCanHoldIsRefused)
{
    std::string nodes = "<in id=\"c0\"/>";
    for (int i = 1; i <= 2500; ++i)
        nodes += "<copy id=\"c" + std::to_string(i) + "\" source=\"c" + std::to_string(i - 1) + "\"/>";
    lib.write("long.stylet", test::styletFile({stylet("long", "Long", "", nodes + "<out source=\"c2500\"/>")}));
    lib.load();
    const RecipePackagePtr once = load("R\nlong:L\n");
    EXPECT_EQ(once->blueprint->buildGraph(once->knobGroups, makeSourceNamed("input"))->root()->id(), "long/c2500");
    const std::string tooLong = " needs more than 4095 steps, the most one render holds: use a recipe of fewer looks";
    EXPECT_EQ(test::messageOf([&] { load("R\nlong:L\n\\shown\nlong:L\n\\shown\n"); }),
              "this recipe of 2 looks" + tooLong);
    // Not shown, the two read; their chain is still refused where it is built.
    const RecipePackagePtr twice = load("R\nlong:L\nlong:L\n");
    EXPECT_EQ(test::messageOf([&] { twice->blueprint->buildGraph(twice->knobGroups, makeSourceNamed("input")); }),
              "this recipe of 2 looks" + tooLong);

    // Many small looks: each drops the node that carried its predecessor back to the
    // picture's depth, so the chain is counted as it stands.  A plain look is two copies;
    // with the input, its stand-in and the two depth steps 2045 of them fill a run.
    const auto plains = [](int n, const char* flag) { return "R\n" + repeated("plain:P\n" + std::string(flag), n); };
    const ImagePtr input = test::makeGradientRGB8(lib.engine->pixelPool(), 40, 30);
    const RecipePackagePtr fills = load(plains(2045, "\\shown\n"));
    EXPECT_EQ(test::samples8(*FullSizeRender::render(*lib.engine, *fills, input)), test::samples8(*input));
    EXPECT_EQ(test::messageOf([&] { load(plains(2046, "\\shown\n")); }), "this recipe of 2046 looks" + tooLong);
    // Only the shown looks are rendered.
    EXPECT_EQ(test::messageOf([&] { load(plains(2046, "") + "plain:P\n\\shown\n"); }), "(no exception)");
    const std::string path = lib.folder.path("long.ovs");
    test::writeText(path, plains(2046, "\\shown\n"));
    EXPECT_EQ(test::messageOf([&] { RecipePackage::loadFromFile(path, lib.engine); }),
              "recipe " + path + ": this recipe of 2046 looks" + tooLong);
}

// The longest chain a run can number (the input, its stand-in and 4094 copies) runs,
// on a worker's stack, with its sanitizer as well.
TEST_F(RecipePackageTest, TheLongestChainARunHoldsRuns)
{
    constexpr int kCopies = 4094;
    std::string nodes = "<in id=\"c0\"/>";
    for (int i = 1; i <= kCopies; ++i)
        nodes += "<copy id=\"c" + std::to_string(i) + "\" source=\"c" + std::to_string(i - 1) + "\"/>";
    lib.write("long.stylet", test::styletFile({stylet("long", "Long", "", nodes + "<out source=\"c4094\"/>")}));
    lib.load();
    // From the engine's own pool: a worker may let go of the finished job's input after
    // the render has returned, so its allocator must outlive the workers.
    const ImagePtr input = test::makeGradientRGB8(lib.engine->pixelPool(), 300, 260);
    const ImagePtr out = FullSizeRender::render(*lib.engine, *load("R\nlong:L\n"), input);
    EXPECT_EQ(test::samples8(*out), test::samples8(*input));
}

} // namespace
} // namespace hm
