// One click on the main button: the layer the option asks for, the filter's event with
// the basics recipe, then a mask or the layer's removal, all in one history state.

#include "panel/PanelHostRun.h"

#include "hosttest/fakehost/FakePanelHost.h"
#include "panel/WindowsPanel.h"
#include "plugin/host/EnhancedFilterRecord.h"
#include "plugin/hostapi/HostCodes.h"

#include <gtest/gtest.h>

using namespace hm::paneltest;

namespace {

const char* const kLightTitle = "C:\\Program Files\\Light Editor\\Photo Elements 11.exe";

struct LaunchCase {
    const char* name;
    std::vector<std::string> setup; // host options and the actions before the click
    std::vector<std::string> played;
    int result;
    std::vector<std::string> layers; // the document's layers afterwards
    const char* stderrPiece;
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class PanelLaunch : public PanelHome, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(PanelLaunch, PlaysTheStepsOfTheOption)
{
    const LaunchCase& c = GetParam();
    std::vector<std::string> args = c.setup;
    args.insert(args.begin(), {"--calls", "Do It"});
    args.insert(args.end(), {"--click", "main"});
    const HostRun r = run(args);
    expectClean(r);
    EXPECT_EQ(r.played(), c.played) << r.out;
    EXPECT_TRUE(r.has("launch: " + std::to_string(c.result))) << r.out;
    EXPECT_TRUE(r.has("result: " + std::to_string(c.result))) << r.out;
    EXPECT_EQ(r.lines("layer: "), c.layers) << r.out;
    EXPECT_EQ(r.count("SuspendHistory \"Orvane\" begin"), 1) << r.out;
    EXPECT_NE(r.err.find(c.stderrPiece), std::string::npos) << r.err;
}

const std::vector<std::string> kSmart = {"'Mk  '", "'MrgV'", "newPlacedLayer", "'orvN'", "'Mk  '"};
const std::vector<std::string> kNewLayer = {"'Mk  '", "'MrgV'", "'orvN'", "'Mk  '"};
const std::vector<std::string> kFilterOnly = {"'orvN'"};
const std::vector<std::string> kUntouched = {"\"Background\" current"};

INSTANTIATE_TEST_SUITE_P(
    Options, PanelLaunch,
    ::testing::Values(
        LaunchCase{"SmartObjectAccepted", {"--doc", "rgb16"}, kSmart, 0,
                   {"\"Background\"", "\"Orvane\" merged smart mask reveal-all current"}, ""},
        LaunchCase{"SmartObjectCancelled", {"--doc", "rgb8", "--orvn-result", "-128"},
                   {"'Mk  '", "'MrgV'", "newPlacedLayer", "'orvN'", "'Dlt '"}, -128, kUntouched, ""},
        LaunchCase{"NewLayer", {"--combo", "1"}, kNewLayer, 0,
                   {"\"Background\"", "\"Orvane\" merged mask reveal-all current"}, ""},
        LaunchCase{"SameLayer", {"--combo", "2"}, kFilterOnly, 0, kUntouched, ""},
        LaunchCase{"SameLayerFilterFails", {"--combo", "2", "--orvn-result", "-30101"}, kFilterOnly, -30101,
                   kUntouched, ""},
        LaunchCase{"LightVariantNewLayer", {"--title", kLightTitle, "--combo", "0"}, kNewLayer, 0,
                   {"\"Background\"", "\"Orvane\" merged mask reveal-all current"}, ""},
        LaunchCase{"LightVariantSameLayer", {"--title", kLightTitle, "--combo", "1"}, kFilterOnly, 0, kUntouched, ""},
        LaunchCase{"Grey", {"--doc", "grey"}, kFilterOnly, 0, kUntouched, ""},
        LaunchCase{"Depth32", {"--doc", "depth32"}, kFilterOnly, 0, kUntouched, ""},
        LaunchCase{"MergeRefused", {"--refuse", "play:MrgV"}, {"'Mk  '", "'MrgV'"}, kRefused,
                   {"\"Background\"", "\"Orvane\" current"}, "BasePanel: caught PSWrapperError mergeVisible\n"},
        LaunchCase{"LayerNameRefused", {"--refuse", "ActionDescriptor.PutString:1=-128"}, {}, kRefused, kUntouched,
                   "BasePanel: caught PSWrapperError ActionDescriptor::PutString\n"},
        LaunchCase{"SmartObjectIdRefused", {"--refuse", "ActionControl.StringIDToTypeID:1"}, {"'Mk  '", "'MrgV'"},
                   kRefused, {"\"Background\"", "\"Orvane\" merged current"},
                   "BasePanel: caught PSWrapperError stringIDToTypeID newPlacedLayer\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class PanelLaunchRecipe : public PanelHome {};

// What the panel plays is what the filter reads: the basics stylet at zero.
TEST_F(PanelLaunchRecipe, TheFilterReadsTheBasicsRecipeItIsGiven)
{
    hm::fake::FakePanelHost h;
    {
        WindowsPanel panel(h.basic());
        panel.setLayerOption(2);
        EXPECT_EQ(panel.go(), 0);
    }
    ASSERT_FALSE(h.host.played().empty());
    const hm::fake::Played& filter = h.host.played().back();
    ASSERT_EQ(filter.event, HM_EVENT_FILTER);
    h.host.setRecordDescriptor(filter.descriptor);
    auto* record = static_cast<hm::ps::EnhancedFilterRecord*>(h.host.filterRecord());
    EXPECT_EQ(record->readRecipeDescriptor(), "photoshop saved\nbasics:basics\n\\expanded\n\\shown\n"
                                              "\tbrightnessamount\t0\n\tconstrastamount\t0\n"
                                              "\twarmamount\t0\n");
    EXPECT_EQ(h.host.liveHandles(), 0u);
    EXPECT_EQ(h.liveSuites(), 0);
}

} // namespace
