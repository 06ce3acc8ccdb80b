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

// Runs the panel in the host program, clicks its main button once and compares what the host
// reports with a table row: events played, result code, remaining layers, standard error and the
// message box. The rows cover each layer option, cancelled and failed filters, and refusals by the
// host at single steps, where the panel must undo its own layer or say why it could not. Two
// further tests stand apart: one refuses the name of the history state, the other runs the panel
// in this process and feeds the descriptor it played to the filter's record. This title is passed
// to the host with --title; under it the option list is one entry shorter in front, so --combo 0
// already means a new layer and 1 the same layer.
const char* const kLightTitle = "C:\\Program Files\\Light Editor\\Photo Elements 11.exe";

// One launch and its expected outcome. The lists are compared whole and in order, so an extra
// event or a leftover layer fails the row. The result is the code the launch answers: 0 when
// accepted, the host's own error when the filter or the history state fails, and kRefused when a
// refused step is caught inside the panel. An empty stderrPiece matches whatever was printed, so
// such a row says nothing about standard error.
struct LaunchCase {
    const char* name;
    std::vector<std::string> setup; // host options and the actions before the click
    std::vector<std::string> played;
    int result;
    std::vector<std::string> layers; // the document's layers afterwards
    const char* stderrPiece;
    const char* box = nullptr; // the message the user is shown; none when null
    bool opened = true;        // the host opened the history state
};

// Without this, GoogleTest would print a failing parameter as raw bytes instead of its name.
void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class PanelLaunch : public PanelHome, public ::testing::WithParamInterface<LaunchCase> {};

// The fixture makes a fresh home folder for each row, so each row needs its own first run to get
// past the introduction. Both runs share that folder, which is how the second one knows the first
// took place.
TEST_P(PanelLaunch, PlaysTheStepsOfTheOption)
{
    const LaunchCase& c = GetParam();
    std::vector<std::string> args = c.setup;
    // The panel has to exist before the row's --combo can choose in it, so the call that makes it
    // goes in front of the setup.
    args.insert(args.begin(), {"--calls", "Do It"});
    // A first run has shown its introduction: the click's own messages come alone.
    run({"--calls", "Do It,Unload"});
    // The click comes after the setup, so that it finds the option already chosen.
    args.insert(args.end(), {"--click", "main", "--dump-surface"});
    const HostRun r = run(args);
    // A failed launch is still a clean run: the host program exits with 0 even where the launch
    // answers -50 or kRefused. What must hold in every row is that no handle stays alive and no
    // fault is reported, also after a step was refused halfway.
    expectClean(r);
    EXPECT_EQ(r.played(), c.played) << r.out;
    // Whole lines are matched, so a launch that answers -50 cannot pass for one that answers -5.
    // The code must appear both for the click and as the result of the run.
    EXPECT_TRUE(r.has("launch: " + std::to_string(c.result))) << r.out;
    EXPECT_TRUE(r.has("result: " + std::to_string(c.result))) << r.out;
    EXPECT_EQ(r.lines("layer: "), c.layers) << r.out;
    // Exactly one, not at least one: the layer, the filter and the mask or removal belong to a
    // single history state, so that one undo in the host takes them all back.
    EXPECT_EQ(r.count("SuspendHistory \"Orvane\" begin"), c.opened ? 1 : 0) << r.out;
    EXPECT_NE(r.err.find(c.stderrPiece), std::string::npos) << r.err;
    const std::vector<std::string> boxes = r.lines("surface: message box ");
    if (c.box) {
        // Fatal, since the next check reads the first box. A second box for the same failure would
        // also end the test here.
        ASSERT_EQ(boxes.size(), 1u) << r.out;
        // The report prints the text escaped on one line, so line breaks and quotes appear as
        // backslash sequences. That is why the table spells them with doubled backslashes.
        EXPECT_EQ(boxes[0], std::string("owner \"Orvane Panel\" caption \"Orvane Panel\" warning text \"") + c.box + "\"");
    } else {
        EXPECT_TRUE(boxes.empty()) << r.out;
    }
}

// In order: make the layer, merge the visible layers into it, turn it into a smart object, run the
// filter, add the mask. The first and last events share the name 'Mk  ', so only their place tells
// the layer from the mask.
const std::vector<std::string> kSmart = {"'Mk  '", "'MrgV'", "newPlacedLayer", "'orvN'", "'Mk  '"};
const std::vector<std::string> kNewLayer = {"'Mk  '", "'MrgV'", "'orvN'", "'Mk  '"};
// The filter runs on the current layer, with nothing made before it or masked after it. The grey
// and 32-bit documents expect this too, although their rows choose no option: there the document's
// mode decides, not the list.
const std::vector<std::string> kFilterOnly = {"'orvN'"};
// Also the state after a layer was made and removed again: Background must be current once more,
// not merely present.
const std::vector<std::string> kUntouched = {"\"Background\" current"};

// A refusal by event name still lists the event, as with 'MrgV' in MergeRefused, while one by call
// number does not. In MaskRefused the fifth Play is the mask, so four events are listed and the
// layer stays. LayerNameRefused fails before anything is played, so no 'Dlt ' follows and the box
// says the document was not changed; its code -128 does not silence the box, as a user's cancel in
// the filter does. If the removal after a cancel is itself refused, the result turns from -128
// into kRefused.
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
        // The host's answer without the filter having said why: the panel says it.
        LaunchCase{"SameLayerFilterFails", {"--combo", "2", "--orvn-result", "-30101"}, kFilterOnly, -30101,
                   kUntouched, "",
                   "Orvane could not run the filter: the host answered error -30101: Orvane works on RGB pictures of 8 "
                   "or 16 bits per channel only. Change the picture's mode and click again.\\n\\nThe document was not "
                   "changed."},
        LaunchCase{"SameLayerFilterOutOfMemory", {"--combo", "2", "--orvn-result", "-108"}, kFilterOnly, -108,
                   kUntouched, "",
                   "Orvane could not run the filter: the host answered error -108: the host is out of memory."
                   "\\n\\nThe document was not changed."},
        LaunchCase{"SmartObjectFilterFails", {"--orvn-result", "-50"},
                   {"'Mk  '", "'MrgV'", "newPlacedLayer", "'orvN'", "'Dlt '"}, -50, kUntouched, "",
                   "Orvane could not run the filter: the host answered error -50.\\n\\nThe layer \\\"Orvane\\\" "
                   "made for it was removed again."},
        LaunchCase{"LightVariantNewLayer", {"--title", kLightTitle, "--combo", "0"}, kNewLayer, 0,
                   {"\"Background\"", "\"Orvane\" merged mask reveal-all current"}, ""},
        LaunchCase{"LightVariantSameLayer", {"--title", kLightTitle, "--combo", "1"}, kFilterOnly, 0, kUntouched, ""},
        LaunchCase{"Grey", {"--doc", "grey"}, kFilterOnly, 0, kUntouched, ""},
        LaunchCase{"Depth32", {"--doc", "depth32"}, kFilterOnly, 0, kUntouched, ""},
        // A refused step removes the layer the launch made, and says what failed.
        LaunchCase{"MergeRefused", {"--refuse", "play:MrgV"}, {"'Mk  '", "'MrgV'", "'Dlt '"}, kRefused, kUntouched,
                   "BasePanel: caught PSWrapperError mergeVisible\n",
                   "Orvane could not make the layer \\\"Orvane\\\" from the visible layers: the host refused "
                   "mergeVisible (error -50).\\n\\nThe layer \\\"Orvane\\\" made for it was removed again."},
        LaunchCase{"LayerNameRefused", {"--refuse", "ActionDescriptor.PutString:1=-128"}, {}, kRefused, kUntouched,
                   "BasePanel: caught PSWrapperError ActionDescriptor::PutString\n",
                   "Orvane could not make the layer \\\"Orvane\\\" from the visible layers: the host refused "
                   "ActionDescriptor::PutString (error -128: cancelled).\\n\\nThe document was not changed."},
        LaunchCase{"SmartObjectIdRefused", {"--refuse", "ActionControl.StringIDToTypeID:1"},
                   {"'Mk  '", "'MrgV'", "'Dlt '"}, kRefused, kUntouched,
                   "BasePanel: caught PSWrapperError stringIDToTypeID newPlacedLayer\n",
                   "Orvane could not turn the layer \\\"Orvane\\\" into a smart object: the host refused "
                   "stringIDToTypeID newPlacedLayer (error -50).\\n\\nThe layer \\\"Orvane\\\" made for it was "
                   "removed again."},
        LaunchCase{"SmartObjectRefused", {"--refuse", "play:newPlacedLayer"},
                   {"'Mk  '", "'MrgV'", "newPlacedLayer", "'Dlt '"}, kRefused, kUntouched,
                   "BasePanel: caught PSWrapperError convertToSmartObject\n",
                   "Orvane could not turn the layer \\\"Orvane\\\" into a smart object: the host refused "
                   "convertToSmartObject (error -50).\\n\\nThe layer \\\"Orvane\\\" made for it was removed again."},
        LaunchCase{"RecipeRefused", {"--refuse", "ActionDescriptor.PutFloat:2"},
                   {"'Mk  '", "'MrgV'", "newPlacedLayer", "'Dlt '"}, kRefused, kUntouched, "BasePanel: caught PSWrapperError ActionDescriptor::PutFloat\n",
                   "Orvane could not start the filter: the host refused ActionDescriptor::PutFloat (error -50).\\n\\n"
                   "The layer \\\"Orvane\\\" made for it was removed again."},
        LaunchCase{"MergeAndRemovalRefused", {"--refuse", "play:MrgV", "--refuse", "play:Dlt"},
                   {"'Mk  '", "'MrgV'", "'Dlt '"}, kRefused, {"\"Background\"", "\"Orvane\" current"},
                   "BasePanel: could not remove the new layer: removeNewLayer\n",
                   "Orvane could not make the layer \\\"Orvane\\\" from the visible layers: the host refused "
                   "mergeVisible (error -50).\\n\\nThe layer \\\"Orvane\\\" made for it could not be removed "
                   "(removeNewLayer): delete it by hand."},
        LaunchCase{"RemovalAfterCancelRefused", {"--orvn-result", "-128", "--refuse", "play:Dlt"},
                   {"'Mk  '", "'MrgV'", "newPlacedLayer", "'orvN'", "'Dlt '"}, kRefused,
                   {"\"Background\"", "\"Orvane\" merged smart current"},
                   "BasePanel: caught PSWrapperError removeNewLayer\n",
                   "Orvane could not remove the layer \\\"Orvane\\\" after the filter ended: the host refused "
                   "removeNewLayer (error -50).\\n\\nDelete the layer \\\"Orvane\\\" by hand."},
        // The user accepted the filter: its layer stays, without the mask the host refused.
        LaunchCase{"MaskRefused", {"--refuse", "ActionControl.Play:5"},
                   {"'Mk  '", "'MrgV'", "newPlacedLayer", "'orvN'"}, kRefused,
                   {"\"Background\"", "\"Orvane\" merged smart current"},
                   "BasePanel: caught PSWrapperError makeLayerMask\n",
                   "Orvane could not add the mask to the filtered layer \\\"Orvane\\\": the host refused "
                   "makeLayerMask (error -50).\\n\\nThe filtered layer \\\"Orvane\\\" is kept without its mask."},
        // A document the host would not describe is no document to change.
        LaunchCase{"DocumentRefusedSmartObject", {"--refuse", "ActionControl.Get:1"}, {}, kRefused, kUntouched,
                   "BasePanel: caught PSWrapperError ActionControl::Get of the document\n",
                   "Orvane could not read the document's mode: the host refused ActionControl::Get of the "
                   "document (error -50): no picture is open, or the host would not describe it. Open a picture and "
                   "click again.\\n\\nThe document was not changed."},
        LaunchCase{"DocumentRefusedNewLayer", {"--combo", "1", "--refuse", "ActionControl.Get:1=-128"}, {}, kRefused,
                   kUntouched, "BasePanel: caught PSWrapperError ActionControl::Get of the document\n",
                   "Orvane could not read the document's mode: the host refused ActionControl::Get of the "
                   "document (error -128: cancelled): no picture is open, or the host would not describe it. Open a picture and "
                   "click again.\\n\\nThe document was not changed."},
        LaunchCase{"DocumentRefusedSameLayer", {"--combo", "2", "--refuse", "ActionControl.Get:1"}, {}, kRefused,
                   kUntouched, "BasePanel: caught PSWrapperError ActionControl::Get of the document\n",
                   "Orvane could not read the document's mode: the host refused ActionControl::Get of the "
                   "document (error -50): no picture is open, or the host would not describe it. Open a picture and "
                   "click again.\\n\\nThe document was not changed."},
        LaunchCase{"RecipeClearRefused", {"--combo", "2", "--refuse", "ActionDescriptor.Clear:1"}, {}, kRefused,
                   kUntouched, "BasePanel: caught PSWrapperError ActionDescriptor::Clear\n",
                   "Orvane could not start the filter: the host refused ActionDescriptor::Clear (error -50)."
                   "\\n\\nThe document was not changed."},
        LaunchCase{"HistoryStateRefused", {"--refuse", "ActionControl.SuspendHistory:1"}, {}, -50, kUntouched,
                   "BasePanel: SuspendHistory answered -50\n",
                   "Orvane could not start: the host refused to open a history state for it (error -50).\\n\\nThe "
                   "document was not changed. Click the button again; if the host keeps refusing, restart it.",
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

class PanelLaunchNotStarted : public PanelHome {};

// A history state's name the host will not make: nothing starts, and the user reads why
// and what to do.
TEST_F(PanelLaunchNotStarted, ANameTheHostRefusesIsToldWithWhatToDo)
{
    // Gets the introduction out of the way, so that the box expected below is the only one.
    run({"--calls", "Do It,Unload"});
    const HostRun r = run({"--calls", "Do It", "--refuse", "ZString.MakeFromCString:1", "--click", "main",
                           "--dump-surface"});
    expectClean(r);
    // The name is needed before the history state can be opened, so the refusal comes ahead of
    // every event and there is no layer to remove.
    EXPECT_TRUE(r.played().empty()) << r.out;
    EXPECT_EQ(r.lines("layer: "), kUntouched) << r.out;
    // Comparing the whole list checks the wording and also that the user is told once only.
    EXPECT_EQ(r.lines("surface: message box "),
              std::vector<std::string>{"owner \"Orvane Panel\" caption \"Orvane Panel\" warning text \"Orvane could "
                                       "not start: the host refused ZString::MakeFromCString (error -50).\\n\\nThe "
                                       "document was not changed. Click the button again; if the host keeps "
                                       "refusing, restart it.\""})
        << r.out;
}

class PanelLaunchRecipe : public PanelHome {};

// What the panel plays is what the filter reads: the basics stylet at zero.
TEST_F(PanelLaunchRecipe, TheFilterReadsTheBasicsRecipeItIsGiven)
{
    // The host is a fake in this process, so the test can take the played descriptor itself, not
    // just its line in a log.
    hm::fake::FakePanelHost h;
    {
        // The inner scope destroys the panel before the counts at the end are taken. Option 2
        // filters the current layer, so the filter's event is the last one played; with a new
        // layer the mask would come after it.
        WindowsPanel panel(h.basic());
        panel.setLayerOption(2);
        EXPECT_EQ(panel.go(), 0);
    }
    // Fatal, because taking the last element of an empty list is undefined.
    ASSERT_FALSE(h.host.played().empty());
    const hm::fake::Played& filter = h.host.played().back();
    ASSERT_EQ(filter.event, HM_EVENT_FILTER);
    // Hands the descriptor over the way the filter would receive it from the host, so writer and
    // reader are tested against each other: a key or type the two sides disagree on would show up
    // in the text read back.
    h.host.setRecordDescriptor(filter.descriptor);
    auto* record = static_cast<hm::ps::EnhancedFilterRecord*>(h.host.filterRecord());
    // The stylet is both expanded and shown, and its three amounts are written out even though
    // they are zero. RecipeRefused in the table above stops at the second of the panel's float
    // values, before the filter's event is played.
    EXPECT_EQ(record->readRecipeDescriptor(), "photoshop saved\nbasics:basics\n\\expanded\n\\shown\n"
                                              "\tbrightnessamount\t0\n\tconstrastamount\t0\n"
                                              "\twarmamount\t0\n");
    // Only the record's own descriptor, which reading leaves where it is.
    EXPECT_EQ(h.host.liveHandles(), 1u);
    // The panel is gone by now and must have released every suite it acquired, while the fake host
    // itself is still alive to count them.
    EXPECT_EQ(h.liveSuites(), 0);
}

} // namespace
