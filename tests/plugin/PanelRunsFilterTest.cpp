// Both plug-ins in one host process: the panel's click plays the filter's scripting
// event, and the real filter renders the panel's start recipe over the layer.

#include "panel/PanelHostRun.h"
#include "plugin/FilterHostRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iomanip>
#include <sstream>

namespace hm::paneltest {
namespace {

class PanelRunsFilter : public PanelHome {
protected:
    void SetUp() override
    {
        PanelHome::SetUp();
        filtertest::furnishHome();
    }
};

TEST_F(PanelRunsFilter, TheClickRendersTheBasicsRecipeIntoTheNewSmartObject)
{
    struct Case {
        const char* doc;
        const char* dialog;
        const char* call;
    };
    // "none": the host plays the event without showing the dialog.
    for (const Case c : {Case{"rgb8", "none", "dialog=0"}, Case{"rgb16", "accept", "dialog=1"}}) {
        SCOPED_TRACE(c.dialog);
        const HostRun r = run({"--filter", HM_FILTER_PLUGIN, "--dialog", c.dialog, "--doc", c.doc, "--calls", "Do It",
                               "--click", "main", "--dump-played"});
        expectClean(r);
        EXPECT_TRUE(r.has("launch: 0")) << r.out << r.err;
        EXPECT_EQ(r.lines("layer: "),
                  (std::vector<std::string>{"\"Background\"", "\"Orvane\" merged smart filtered mask reveal-all current"}))
            << r.out;
        const std::vector<std::string> calls = r.lines(std::string("log: Filter call ") + c.call + " -> 0 recorded ");
        ASSERT_EQ(calls.size(), 1u) << r.out;
        EXPECT_NE(calls[0].find("'ovsN': \"basics\""), std::string::npos) << calls[0];
        // The knobs go by the basics stylet's own ids, unprefixed, at a float zero: the
        // filter refuses "basics.brightnessamount".
        const std::vector<std::string> filterPlays = r.lines("played: 'orvN' ");
        ASSERT_EQ(filterPlays.size(), 1u) << r.out;
        for (const char* knob : {"brightnessamount", "constrastamount", "warmamount"})
            EXPECT_NE(filterPlays[0].find(std::string("{'ovpN': \"") + knob + "\", 'ovpV': 0.0}"), std::string::npos)
                << filterPlays[0];
    }
}

// The host answers a refused play as it answers a failed filter: the user is told once,
// by the filter when it ran and said why, else by the panel; a cancel is the user's own.
TEST_F(PanelRunsFilter, AFailedFilterIsToldOnceAndACancelNotAtAll)
{
    const std::string panelBox = "surface: message box owner \"Orvane Panel\" caption \"Orvane Panel\" warning text ";
    // A first run has shown its introduction: the click's own messages come alone.
    run({"--calls", "Do It,Unload"});
    const HostRun refused = run({"--filter", HM_FILTER_PLUGIN, "--calls", "Do It", "--combo", "0", "--click", "main",
                                 "--dialog", "cancel", "--refuse", "ActionControl.Play:4", "--dump-surface"});
    expectClean(refused);
    EXPECT_TRUE(refused.has("launch: -50")) << refused.out;
    EXPECT_EQ(refused.lines("log: Filter call ").size(), 0u) << refused.out;
    EXPECT_EQ(refused.lines("layer: "), std::vector<std::string>{"\"Background\" current"}) << refused.out;
    EXPECT_EQ(refused.lines(panelBox),
              std::vector<std::string>{"\"Orvane could not run the filter: the host answered error -50.\\n\\nThe layer "
                                       "\\\"Orvane\\\" made for it was removed again.\""})
        << refused.out;

    const HostRun cancelled = run({"--filter", HM_FILTER_PLUGIN, "--calls", "Do It", "--combo", "0", "--click",
                                   "main", "--dialog", "cancel", "--dump-surface"});
    expectClean(cancelled);
    EXPECT_TRUE(cancelled.has("launch: -128")) << cancelled.out;
    EXPECT_EQ(cancelled.lines("log: Filter call dialog=1 -> -128").size(), 1u) << cancelled.out;
    EXPECT_TRUE(cancelled.lines(panelBox).empty()) << cancelled.out;

    // Without its start stylet the filter fails and says so in its own box.
    fs::remove(PathHelper::toPath(PathHelper().sharedStyletsDir) / "basics.stylet");
    const HostRun failed = run({"--filter", HM_FILTER_PLUGIN, "--calls", "Do It", "--combo", "0", "--click", "main",
                                "--dialog", "accept", "--dump-surface"});
    expectClean(failed);
    EXPECT_TRUE(failed.has("launch: -50")) << failed.out << failed.err;
    EXPECT_EQ(failed.lines("log: Filter call dialog=1 -> -50").size(), 1u) << failed.out;
    EXPECT_NE(failed.err.find("hmhost: message box"), std::string::npos) << failed.err;
    EXPECT_TRUE(failed.lines(panelBox).empty()) << failed.out;
    EXPECT_EQ(failed.lines("layer: "), std::vector<std::string>{"\"Background\" current"}) << failed.out;
}

// A document the panel cannot prepare reaches the filter as the host describes it, which
// refuses it: nothing is filtered, and the user reads which pictures to give it.
TEST_F(PanelRunsFilter, ADocumentNotOfEightOrSixteenBitRGBIsRefusedAndToldWhatToDo)
{
    run({"--calls", "Do It,Unload"});
    for (const char* doc : {"grey", "depth32"}) {
        SCOPED_TRACE(doc);
        const HostRun r = run({"--filter", HM_FILTER_PLUGIN, "--doc", doc, "--dialog", "accept", "--calls", "Do It",
                               "--click", "main", "--dump-surface"});
        expectClean(r);
        EXPECT_TRUE(r.has("launch: -30101")) << r.out;
        EXPECT_EQ(r.lines("log: Filter call dialog=1 -> -30101").size(), 1u) << r.out;
        EXPECT_EQ(r.lines("layer: "), std::vector<std::string>{"\"Background\" current"}) << r.out;
        EXPECT_EQ(r.lines("surface: message box "),
                  std::vector<std::string>{
                      "owner \"Orvane Panel\" caption \"Orvane Panel\" warning text \"Orvane could not run the filter: "
                      "the host answered error -30101: Orvane works on RGB pictures of 8 or 16 bits per channel only. "
                      "Change the picture's mode and click again.\\n\\nThe document was not changed.\""})
            << r.out;
    }
}

// The README's command, with the build's files in place of its paths.
TEST_F(PanelRunsFilter, TheReadmesCommandRunsBothThroughOneClick)
{
    std::ifstream readme(HM_README);
    std::string command;
    for (std::string line; std::getline(readme, line);) {
        const auto at = line.find("build/default/src/hosttest/hmhost panel ");
        if (at != std::string::npos)
            command = line.substr(at);
        else if (!command.empty() && command.back() == '\\')
            command.back() = ' ', command += line;
        if (!command.empty() && command.back() != '\\')
            break;
    }
    ASSERT_FALSE(command.empty()) << HM_README;
    std::vector<std::string> args;
    std::istringstream words(command);
    for (std::string word; words >> std::quoted(word);)
        args.push_back(word);
    const std::pair<std::string, std::string> builtFiles[] = {
        {"build/default/src/hosttest/hmhost", HM_HMHOST},
        {"build/default/src/panel/skiff-panel.so", HM_PANEL_PLUGIN},
        {"build/default/src/plugin/orvane-filter.so", HM_FILTER_PLUGIN}};
    for (std::string& a : args)
        for (const auto& [written, built] : builtFiles)
            if (a == written)
                a = built;
    ASSERT_EQ(args.at(0), HM_HMHOST) << command;
    ASSERT_EQ(args.at(1), "panel") << command;
    args.erase(args.begin(), args.begin() + 2);
    // run() puts hmhost panel --plugin in front: a second --plugin names the same file.
    const HostRun r = run(args);
    expectClean(r);
    EXPECT_TRUE(r.has("launch: 0")) << r.out << r.err;
    EXPECT_TRUE(r.has("result: 0")) << r.out;
    EXPECT_EQ(r.lines("log: Filter call ").size(), 1u) << r.out;
    EXPECT_EQ(r.count(" filtered "), 1) << r.out;
}

} // namespace
} // namespace hm::paneltest
