// A knob's value comes from a recipe or a host's recorded step: it is kept as read, and
// the filters get it held to the knob's range.  One knob of each kind a filter takes
// (an amount, a radius, an angle, a colour level, a count of passes, a table index),
// pushed past its ends, renders as the end; NaN renders as the lower end.

#include "tincture/FullSizeRender.h"
#include "tincture/GraphTestNode.h"
#include "tincture/NumberVal.h"
#include "tincture/RecipePackage.h"
#include "tincture/stylet/StyletFixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

namespace hm {
namespace {

using test::numberKnob;
using test::stylet;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class KnobRangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto look = [](const std::string& id, const std::string& knob, const std::string& filter) {
            return stylet(id, id, knob, "<in id=\"in\"/>" + filter + "<out source=\"f\"/>");
        };
        lib.write("kinds.stylet",
                  test::styletFile({
                      look("bright", numberKnob("k", "", -1, 1, -100, 100, 0),
                           "<curves id=\"f\" source=\"in\"><rgb>0,0;128,200;255,255</rgb><amount source=\"k\"/>"
                           "</curves>"),
                      look("median", numberKnob("k", "", 0, 0.05, 0, 100, 20),
                           "<medianblur id=\"f\" source=\"in\"><radius source=\"k\"/></medianblur>"),
                      look("hue", numberKnob("k", "", -180, 180, -180, 180, 0),
                           "<huesat id=\"f\" source=\"in\"><slice><range>0,0,360,360</range><hue source=\"k\"/>"
                           "</slice></huesat>"),
                      look("tint", numberKnob("k", "", 0, 255, 0, 255, 128),
                           "<photofilter id=\"f\" source=\"in\"><red source=\"k\"/></photofilter>"),
                      look("passes", numberKnob("k", "", 1, 3, 1, 3, 2),
                           "<blur id=\"f\" source=\"in\" radius_type=\"absolute\"><radius>2</radius>"
                           "<bluriters source=\"k\"/></blur>"),
                      // One point of interface range: the value goes to the filter as it is.
                      look("bright-point", numberKnob("k", "", -1, 1, 50, 50, 50),
                           "<curves id=\"f\" source=\"in\"><rgb>0,0;128,200;255,255</rgb><amount source=\"k\"/>"
                           "</curves>"),
                      look("levels", numberKnob("k", "", 0, 255, 0, 255, 200),
                           "<levels id=\"f\" source=\"in\"><levelschannel><inputlight source=\"k\"/>"
                           "</levelschannel></levels>"),
                  }));
        lib.load();
        ASSERT_TRUE(lib.failed.empty());
        input = Image::createAtOrigin(lib.engine->pixelPool(), {300, 200}, ColorModeRGB8());
        test::paintPattern(*input, 3);
    }

    RecipePackagePtr recipeOf(const std::string& id) const
    {
        return RecipePackage::loadFromString("R\n" + id + ":" + id + "\n\\shown\n", lib.engine);
    }
    // The look rendered with its knob k set to value, as a host's step or an editor
    // would hand it over.
    std::vector<std::uint8_t> renderWith(const std::string& id, double value) const
    {
        const RecipePackagePtr recipe = recipeOf(id);
        boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(recipe->knobGroups.front().find("k")))->value =
            value;
        return test::samples8(*FullSizeRender::render(*lib.engine, *recipe, input));
    }

    test::StyletEngine lib;
    ImagePtr input;
};

TEST_F(KnobRangeTest, EveryKindOfKnobRendersHeldToItsRange)
{
    struct Case {
        const char* look;
        double value;
        double end;  // what the value renders as
    };
    const Case cases[] = {
        {"bright", 3e38, 100},   {"bright", -kInf, -100}, {"median", 3.4e38, 100}, {"hue", kInf, 180},
        {"hue", -1e300, -180},   {"tint", kNaN, 0},       {"tint", 1e9, 255},      {"passes", -3e38, 1},
        {"passes", kInf, 3},     {"levels", 1e30, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.look) + " at " + std::to_string(c.value));
        const std::vector<std::uint8_t> atEnd = renderWith(c.look, c.end);
        // Rendering the end itself must differ from the knob's default, or the case shows nothing.
        ASSERT_NE(atEnd, test::samples8(*FullSizeRender::render(*lib.engine, *recipeOf(c.look), input)));
        EXPECT_EQ(renderWith(c.look, c.value), atEnd);
    }
}

// A knob whose interface range is one point hands its value to the filter unchanged:
// the stylet's default there is held to the knob's range too.
TEST_F(KnobRangeTest, AOnePointInterfaceRangeRendersHeldToTheRange)
{
    EXPECT_EQ(test::samples8(*FullSizeRender::render(*lib.engine, *recipeOf("bright-point"), input)),
              renderWith("bright", 100));
    EXPECT_EQ(renderWith("bright-point", -1e30), renderWith("bright", 100));
}

TEST_F(KnobRangeTest, ARecipeKeepsTheValueAsReadAndRendersItsEnd)
{
    const RecipePackagePtr recipe = RecipePackage::loadFromString("R\nbright:bright\n\\shown\n\tk\t3e+38\n", lib.engine);
    std::ostringstream text;
    recipe->writeToStream(text);
    EXPECT_EQ(text.str(), "bright:bright\n\\shown\n\tk\t3e+38\n");
    EXPECT_EQ(knob_cast<NumberVal>(recipe->knobGroups.front().find("k"))->value, double(3e38f));
    EXPECT_EQ(test::samples8(*FullSizeRender::render(*lib.engine, *recipe, input)), renderWith("bright", 100));
}

} // namespace
} // namespace hm
