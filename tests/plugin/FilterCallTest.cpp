// The built filter plug-in inside the test host: the selectors of a filter call, the
// areas it asks for, and the render straight into the host's output buffer.

#include "FilterHostRun.h"
#include "FifoWithoutWriter.h"

#include <algorithm>

namespace hm::filtertest {

const char* const kLook = "Look\n"
                          "fill-light:Fill Light\n\\shown\n"
                          "vivid:Vivid\n\\shown\n"
                          "sharpen:Sharpen\n\\shown\n";

class FilterCallTest : public FilterHome {};

namespace {

struct Lifecycle {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> selectors; // the "selector N: R" lines
    const char* stderrHas;
};

TEST_F(FilterCallTest, SelectorsMakeAndEndOneInstancePerCall)
{
    const fs::path in = picture("in.tif", 40, 30, 8);
    const fs::path recipe = recipeFile("look.ovs", kLook);
    writeFile(file("broken.ini"), "");
    const std::vector<Lifecycle> table = {
        {"the whole call", {}, {"2: 0 (instance kept)", "3: 0 (instance kept)", "4: 0 (instance kept)", "5: 0"}, ""},
        {"a cancelled start, then finish from a fresh instance",
         {"--selectors", "2,3,5", "--cancel-render-after", "0"},
         {"2: 0 (instance kept)", "3: -128", "5: -128"},
         ""},
        {"one plane", {"--planes", "1"}, {"2: -30101"}, ""},
        {"two planes", {"--planes", "2"}, {"2: -30101"}, ""},
        {"grey", {"--mode", "1"}, {"2: -30101"}, ""},
        {"four planes of 48-bit RGB",
         {"--planes", "4", "--mode", "11"},
         {"2: 0 (instance kept)", "3: 0 (instance kept)", "4: 0 (instance kept)", "5: 0"},
         ""},
        {"an unknown selector keeps the instance", {"--selectors", "6,5"}, {"6: 0 (instance kept)", "5: -128"},
         "unknown selector (6)"},
        {"the about box on a grey document", {"--selectors", "0", "--planes", "1", "--mode", "1"}, {"0: 0"}, ""},
        {"an error in prepare", {"--refuse", "Basic.AcquireSuite:1"}, {"2: -50"},
         "the host refused the memory to render in: AcquireSuite"},
        // The parameters selector sent by hand shows the editor; with nobody to answer it
        // the host cancels it instead of waiting for ever.
        {"the editor shown with nobody there",
         {"--selectors", "1,2,3,5", "--dialog", "none"},
         {"1: 0 (instance kept)", "2: 0 (instance kept)", "3: -128", "5: -128"},
         "hmhost: the editor was shown under --dialog none: cancelled"},
        // A host that skips prepare: the user who asked for the editor reads why none opens.
        {"start before prepare",
         {"--selectors", "1,3,5", "--dialog", "accept"},
         {"1: 0 (instance kept)", "3: -50", "5: -128"},
         "Sorry! Orvane cannot open: the host started the filter without preparing it. Try the filter again, or "
         "restart the host."},
    };
    for (const Lifecycle& row : table) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"--in", in.string(), "--recipe", recipe.string()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const FilterRun r = run(args);
        expectClean(r);
        EXPECT_EQ(r.lines("selector "), row.selectors) << r.out << r.err;
        EXPECT_TRUE(r.has("instance left: no")) << r.out;
        EXPECT_NE(r.err.find(row.stderrHas), std::string::npos) << r.err;
    }
}

// Each way a logging file can be malformed is told with a sentence naming the file; the
// filter's calls go on as without the file (only the about box, which edits the file,
// refuses to open over it).
TEST_F(FilterCallTest, AMalformedLoggingFileIsToldByNameAndStopsNoRender)
{
    const fs::path in = picture("in.tif", 8, 8, 8);
    const std::vector<std::string> without = run({"--in", in.string(), "--selectors", "1,2,3,5"}).lines("selector ");
    for (const char* text : {"logging=off\nlogging=off\n", "logging\n", "[x\nlogging=off\n"}) {
        SCOPED_TRACE(text);
        writeFile(iniFile_, text);
        for (const char* selectors : {"0", "1,2,3,5"}) {
            const FilterRun r = run({"--in", in.string(), "--selectors", selectors});
            expectClean(r);
            EXPECT_EQ(r.lines("selector "), selectors[0] == '0' ? std::vector<std::string>{"0: -50"} : without);
            EXPECT_NE(r.err.find("The logging settings file \"" + iniFile_.string() + "\" cannot be read ("),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("Correct the line, or remove the file"), std::string::npos) << r.err;
            // Once a call, not once a selector; and in a box for the about box asked for.
            const std::string sentence = "The logging settings file \"" + iniFile_.string() + "\"";
            std::size_t told = 0;
            for (std::size_t at = r.err.find(sentence); at != std::string::npos; at = r.err.find(sentence, at + 1))
                told += at == 0 || r.err[at - 1] == '\n';
            EXPECT_EQ(told, 1u) << r.err;
            EXPECT_EQ(r.err.find("Registering"), std::string::npos) << r.err;
            if (selectors[0] == '0') {
                EXPECT_NE(r.err.find("hmhost: message box \"<font color='#4d4d4d'>Sorry! The about box cannot open. "
                                     "The logging settings file"),
                          std::string::npos)
                    << r.err;
            }
        }
    }
}

// A logging file that is not a regular file is passed over as a missing one: the call
// goes on at once, logging off.
TEST_F(FilterCallTest, ALoggingFileThatIsAFifoIsPassedOverAsMissing)
{
    const fs::path in = picture("in.tif", 8, 8, 8);
    const test::FifoWithoutWriter fifo(iniFile_.string());
    FilterRun r;
    EXPECT_TRUE(test::returnsWithoutWaiting(fifo.path, [&] { r = run({"--in", in.string(), "--selectors", "0"}); }));
    expectClean(r);
    EXPECT_EQ(r.lines("selector "), std::vector<std::string>{"0: 0"});
}

TEST_F(FilterCallTest, TheWholeImageIsAskedForInWholeTileColumns)
{
    struct Size {
        int width, height;
        const char* area;
    };
    for (const Size& s : {Size{1000, 700, "(0,0,700,1024) planes 0-2 padding 24"},
                          Size{512, 40, "(0,0,40,512) planes 0-2 padding 0"}}) {
        SCOPED_TRACE(s.area);
        const FilterRun r = run({"--in", picture("in.tif", s.width, s.height, 8).string()});
        expectClean(r);
        const std::string area = s.area;
        EXPECT_EQ(r.lines("advance: "),
                  (std::vector<std::string>{"in " + area + "; out none", "in " + area + "; out " + area}));
        EXPECT_TRUE(r.has("advanceState calls: 2"));
    }
}

TEST_F(FilterCallTest, TheRenderInTheHostsBufferIsTheStandaloneRender)
{
    const fs::path recipe = recipeFile("look.ovs", kLook);
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        const fs::path in = picture("in.tif", 301, 97, depth);
        const std::vector<std::uint8_t> expected = reference(recipe, in);
        const FilterRun first = run({"--in", in.string(), "--out", file("out.tif").string(), "--recipe",
                                     recipe.string(), "--descriptor-out", file("recorded.txt").string()});
        expectClean(first);
        EXPECT_TRUE(first.has("result: 0"));
        ASSERT_TRUE(first.has("output: written")) << first.out << first.err;
        EXPECT_TRUE(samplesOf(file("out.tif")) == expected);

        // The recorded descriptor replays to the same pixels.
        const FilterRun replay = run({"--in", in.string(), "--out", file("replay.tif").string(), "--descriptor",
                                      file("recorded.txt").string()});
        expectClean(replay);
        ASSERT_TRUE(replay.has("output: written")) << replay.out << replay.err;
        EXPECT_TRUE(samplesOf(file("replay.tif")) == expected);
    }
}

TEST_F(FilterCallTest, ARenderThatDidNotFinishIsNeverASuccess)
{
    const fs::path in = picture("in.tif", 64, 48, 8);
    const fs::path look = recipeFile("look.ovs", kLook);
    const fs::path missing = recipeFile("missing.ovs", "Missing\nno-such-stylet:Nothing\n\\shown\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* result;
        const char* advances;
    };
    const std::vector<Case> table = {
        {"a recipe naming a missing stylet", {"--recipe", missing.string()}, "-50", "2"},
        {"the input refused", {"--recipe", look.string(), "--refuse", "advance:1"}, "-50", "1"},
        {"the input refused with the host's code", {"--recipe", look.string(), "--refuse", "advance:1=-108"}, "-108",
         "1"},
        {"no output buffer", {"--recipe", look.string(), "--refuse", "advance:2=0"}, "-50", "2"},
        {"the render cancelled", {"--recipe", look.string(), "--cancel-render-after", "0"}, "-128", "2"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--in", in.string(), "--out", file("out.tif").string(), "--descriptor-out",
                                         file("recorded.txt").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const FilterRun r = run(args);
        expectClean(r);
        EXPECT_EQ(r.value("result: "), c.result) << r.out << r.err;
        EXPECT_EQ(r.value("advanceState calls: "), c.advances);
        EXPECT_TRUE(r.has("output: none"));
        // Only a render records: the step stays as it was, in the record too.
        const std::string recipe = readFile(c.args[1]);
        EXPECT_EQ(r.value("descriptor: "), fake::describe(recordedStep(recipe)));
        EXPECT_EQ(r.value("record left: "), fake::describe(recordedStep(recipe)));
        EXPECT_FALSE(fs::exists(file("out.tif")));
    }
}

TEST_F(FilterCallTest, TwoCallsInOneProcessThenTheLibraryUnloads)
{
    const FilterRun r = run({"--in", picture("in.tif", 40, 30, 16).string(), "--recipe",
                             recipeFile("look.ovs", kLook).string(), "--repeat", "2"});
    expectClean(r);
    EXPECT_EQ(r.lines("selector ").size(), 8u);
    EXPECT_TRUE(r.has("result: 0"));
    EXPECT_TRUE(r.has("unloaded: 0"));
}

// A later call's success does not hide an earlier call's failure.
TEST_F(FilterCallTest, RepeatedCallsReportTheFirstFailure)
{
    const FilterRun r = run({"--in", picture("in.tif", 40, 30, 8).string(), "--recipe",
                             recipeFile("look.ovs", kLook).string(), "--repeat", "2", "--refuse", "Basic.AcquireSuite:1"});
    expectClean(r);
    EXPECT_EQ(r.lines("call "), (std::vector<std::string>{"1", "1 result: -50", "2", "2 result: 0"})) << r.out;
    EXPECT_EQ(r.value("result: "), "-50");
}

// After a cancelled render the host's document shows what the render got to: every
// pixel either the picture's own or the finished render's.
TEST_F(FilterCallTest, TheDocumentAfterACancelledRenderCanBeWritten)
{
    const fs::path in = picture("in.tif", 301, 97, 8);
    const fs::path look = recipeFile("look.ovs", kLook);
    const FilterRun r = run({"--in", in.string(), "--recipe", look.string(), "--cancel-render-after", "0", "--out",
                             file("out.tif").string(), "--out-always"});
    expectClean(r);
    EXPECT_EQ(r.value("result: "), "-128");
    ASSERT_TRUE(r.has("output: written")) << r.out << r.err;
    const std::vector<std::uint8_t> original = samplesOf(in);
    const std::vector<std::uint8_t> rendered = reference(look, in);
    const std::vector<std::uint8_t> shown = samplesOf(file("out.tif"));
    ASSERT_EQ(shown.size(), original.size());
    for (std::size_t i = 0; i < shown.size(); i += 3)
        ASSERT_TRUE(std::equal(&shown[i], &shown[i] + 3, &original[i]) ||
                    std::equal(&shown[i], &shown[i] + 3, &rendered[i]))
            << "pixel " << i / 3;
}

TEST_F(FilterCallTest, TheUsageNamesEveryFormOfItsOptions)
{
    const FilterRun r = runProgram({HM_HMHOST});
    EXPECT_EQ(r.exitCode, 2);
    for (const char* piece : {"--cancel-render-after MS|random:MAX", "--out-always", "--about", "--plugin-log",
                              "--after-version-check", "--notify EVENT", "--knob NAME=VALUE"})
        EXPECT_NE(r.err.find(piece), std::string::npos) << piece << "\n" << r.err;
}

} // namespace
} // namespace hm::filtertest

namespace hm::filtertest {
namespace {

// Workers wait for host blocks on the main thread while the render is cancelled under
// them: every call must end cancelled, with every block back with the host (a main
// thread that stops serving while it waits for them would hang the call instead).
TEST_F(FilterCallTest, CancelledAtRandomMomentsEveryCallEndsCancelledWithEveryBlockBack)
{
    // Slow looks (a few hundred ms here), so that every cancel comes well before the render
    // could end, also on a fast machine.
    const fs::path slow = recipeFile("slow.ovs", "Slow\nspin-blur:Spin Blur\n\\shown\noil-paint:Oil Paint\n\\shown\n"
                                                 "watercolour:Watercolour\n\\shown\n");
    const FilterRun r = run({"--in", picture("in.tif", 1500, 1000, 16).string(), "--recipe", slow.string(),
                             "--repeat", "50", "--cancel-render-after", "random:40", "--host-memory", "256"});
    expectClean(r);
    const std::vector<std::string> starts = r.lines("selector 3: ");
    EXPECT_EQ(starts, std::vector<std::string>(50, "-128")) << r.out;
    EXPECT_NE(r.value("host blocks used: "), "0");
}

} // namespace
} // namespace hm::filtertest

namespace hm::filtertest {
namespace {

// The editor over the host's pixels, answered from outside the plug-in.
TEST_F(FilterCallTest, TheEditorsAnswerDecidesTheRenderAndOnlyARenderRecordsTheRecipe)
{
    const fs::path in = picture("in.tif", 203, 77, 16);
    const fs::path look = recipeFile("look.ovs", kLook);
    // An editor answered while its box about an unreadable starting recipe is still open
    // closes before its loop ran, and hands on what it shows: the basics it started with.
    const fs::path missing = recipeFile("missing.ovs", "Missing\nno-such-stylet:Nothing\n\\shown\n");
    const char* const notice = "The recipe to start with could not be read";
    // Inside a host the fatal box says what became of the document.
    const char* const fatal = "hmhost: message box \"Sorry! Orvane has had a fatal error and must close. The "
                              "document is unchanged.\"";
    struct Case {
        const char* dialog;
        const fs::path& recipe;
        const char* result;
        const char* advances;
        const char* stderrHas;
    };
    for (const Case& c : {Case{"accept", look, "0", "2", ""}, Case{"cancel", look, "-128", "1", ""},
                          Case{"throw", look, "-50", "1", fatal}, Case{"accept", missing, "0", "2", notice},
                          Case{"throw", missing, "-50", "1", fatal}}) {
        SCOPED_TRACE(std::string(c.dialog) + " " + c.recipe.filename().string());
        fs::remove(file("out.tif"));
        const FilterRun r = run({"--in", in.string(), "--out", file("out.tif").string(), "--recipe", c.recipe.string(),
                                 "--dialog", c.dialog, "--descriptor-out", file("recorded.txt").string()});
        expectClean(r);
        EXPECT_EQ(r.value("result: "), c.result) << r.out << r.err;
        EXPECT_EQ(r.value("advanceState calls: "), c.advances);
        // A call that rendered nothing leaves the step it was given in the record.
        if (std::string(c.result) != "0") {
            EXPECT_EQ(r.value("descriptor: "), fake::describe(recordedStep(readFile(c.recipe))));
            EXPECT_EQ(r.value("record left: "), fake::describe(recordedStep(readFile(c.recipe))));
        }
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(file("out.tif")), std::string(c.result) == "0");
    }
    // The accepted call's recipe replays without the editor to the same pixels.
    const FilterRun accepted = run({"--in", in.string(), "--out", file("accepted.tif").string(), "--recipe",
                                    look.string(), "--dialog", "accept", "--descriptor-out",
                                    file("accepted.txt").string()});
    ASSERT_TRUE(accepted.has("output: written")) << accepted.out << accepted.err;
    EXPECT_NE(accepted.value("descriptor: ").find("'ovsN': \"vivid\""), std::string::npos) << accepted.out;
    const FilterRun replay = run({"--in", in.string(), "--out", file("replay.tif").string(), "--descriptor",
                                  file("accepted.txt").string()});
    expectClean(replay);
    ASSERT_TRUE(replay.has("output: written")) << replay.out << replay.err;
    EXPECT_TRUE(samplesOf(file("replay.tif")) == samplesOf(file("accepted.tif")));
    EXPECT_TRUE(samplesOf(file("accepted.tif")) == reference(look, in));
}

} // namespace
} // namespace hm::filtertest

namespace hm::filtertest {
namespace {

// The about box answered through its controls: the logging form writes what was typed
// and chosen, and keeps every line it does not own.
TEST_F(FilterCallTest, TheAboutBoxWritesTheLoggingFormAndKeepsUnknownKeys)
{
    const fs::path in = picture("in.tif", 8, 8, 8);
    const fs::path logs = file("logs");
    fs::create_directories(logs);
    const std::string mine = "# mine\nother.key = 5\nlogging = memory\n";
    struct Case {
        const char* name;
        std::string steps;
        std::string written;
        std::string stderrHas;
    };
    fs::create_directories(logs.string() + "#1");
    const std::vector<Case> table = {
        {"typed, browsed and done", "logging,set:log.level.default=Debug,browse:" + logs.string() + ",done",
         "# mine\nother.key = 5\nlogging = memory\nlog.file = " + logs.string() +
             "/hm_%%%%%%.log\nlog.level.default = Debug\nlog.facilities = \n",
         ""},
        {"a read-only field, then back and Escape", "logging,set:log.file=x,set:log.facilities=GUI.d,back,escape",
         "# mine\nother.key = 5\nlogging = memory\nlog.file = {TMP}/hm_%%%%%%.log\nlog.level.default = Alert\n"
         "log.facilities = GUI.d\n",
         "hmhost: about step \"set:log.file=x\" not possible"},
        {"a cancelled chooser and nothing changed", "logging,browse:,back", mine, ""},
        {"a field of the hidden page", "set:logging=file", mine, "hmhost: about step \"set:logging=file\" not possible"},
        // A write that fails is told in a box: a host shows nobody its standard error.
        {"a folder holding a hash", "logging,browse:" + logs.string() + "#1,done", mine,
         "Sorry! The logging settings were not saved to " + iniFile_.string() +
             ": log.file cannot hold"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        writeFile(iniFile_, mine);
        const FilterRun r = run({"--in", in.string(), "--selectors", "0", "--about", c.steps});
        expectClean(r);
        EXPECT_EQ(r.lines("selector "), std::vector<std::string>{"0: 0"}) << r.out << r.err;
        EXPECT_EQ(readFile(iniFile_), c.written);
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << r.err;
    }
}

// The editor inside the host checks for a new version as the standalone one does,
// through the same cache; a check that fails is logged, never printed to the host's
// terminal.
TEST_F(FilterCallTest, TheEditorsVersionCheckUsesTheSharedCacheAndLogsAFailure)
{
    const fs::path prefs = PathHelper::toPath(PathHelper().prefsFile);
    writeFile(prefs, std::string("{\"panel\": {\"xpos\": \"7\"}, \"update\": {\"versionurl\": \"") +
                         kLocalVersionUrl + "\"}}");
    const FilterRun r = run({"--in", picture("in.tif", 40, 30, 8).string(), "--recipe",
                             recipeFile("look.ovs", kLook).string(), "--dialog", "accept", "--after-version-check",
                             "--plugin-log", "Debug"});
    expectClean(r);
    EXPECT_EQ(r.value("result: "), "0") << r.out << r.err;
    const std::string cache = readFile(prefs);
    EXPECT_NE(cache.find("\"lastcheck\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("\"versionurl\""), std::string::npos) << cache;
    EXPECT_NE(cache.find("\"xpos\""), std::string::npos) << cache;
    // Standard output beyond the host's own report of the log, and standard error.
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
        if (line.rfind("plugin log: ", 0) != 0) {
            EXPECT_EQ(line.find("network error"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(r.err.find("network error"), std::string::npos) << r.err;
    const std::vector<std::string> log = r.lines("plugin log: ");
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const std::string& l) { return l.find("VersionChecker::error") != l.npos; }))
        << r.out;
}

} // namespace
} // namespace hm::filtertest

namespace hm::filtertest {
namespace {

// A recorded recipe the filter cannot read in whole fails the call before the editor or
// the render, saying why on standard error and in the log, and the recorded step stays
// as it was: an empty render answered as done would have it recorded empty for good.
// The recipe a call records is the whole recipe read as the engine reads it: it renders
// as the standalone render does and replays so; what that reader refuses is no step.
TEST_F(FilterCallTest, TheRecordedStepIsTheWholeRecipeTheEngineReads)
{
    const fs::path in = picture("in.tif", 64, 48, 8);
    const auto recipeWith = [&](const std::string& value) {
        return recipeFile("plus.ovs", "x\nvivid:Vivid\n\\shown\n\tsaturation\t" + value +
                                          "\nsharpen:Sharpen\n\\shown\n");
    };
    const fs::path plus = recipeWith("+40");
    const std::vector<std::uint8_t> expected = reference(plus, in);
    const FilterRun r = run({"--in", in.string(), "--out", file("out.tif").string(), "--recipe", plus.string(),
                             "--descriptor-out", file("recorded.txt").string()});
    expectClean(r);
    EXPECT_TRUE(r.has("result: 0")) << r.out << r.err;
    EXPECT_TRUE(samplesOf(file("out.tif")) == expected);
    const std::string recorded = r.value("descriptor: ");
    EXPECT_NE(recorded.find("'ovpV': 40.0"), std::string::npos) << recorded;
    EXPECT_NE(recorded.find("\"sharpen\""), std::string::npos) << recorded;
    const FilterRun replay = run({"--in", in.string(), "--out", file("replay.tif").string(), "--descriptor",
                                  file("recorded.txt").string()});
    expectClean(replay);
    EXPECT_TRUE(samplesOf(file("replay.tif")) == expected);

    for (const char* value : {"nan", "1e39", "0x10", "40,5"}) {
        SCOPED_TRACE(value);
        const fs::path bad = recipeWith(value);
        EXPECT_THROW(reference(bad, in), std::runtime_error);
        const FilterRun refused = run({"--in", in.string(), "--out", file("bad.tif").string(), "--recipe", bad.string()});
        EXPECT_NE(refused.exitCode, 0) << refused.out;
        EXPECT_NE(refused.err.find("hmhost: recipe line 4: knob value "), std::string::npos) << refused.err;
        EXPECT_FALSE(refused.has("result: 0")) << refused.out;
    }
}

TEST_F(FilterCallTest, ARecipeThatDoesNotReadFailsTheCallAndTheStepStays)
{
    const fs::path in = picture("in.tif", 64, 48, 8);
    const fake::Descriptor look = recordedStep(kLook);
    fake::Descriptor text;
    text.put(HM_KEY_STYLET_TEXT_FIRST, fake::Value::ofText(" Vivid"));
    text.put(HM_KEY_RECIPE, fake::Value::ofText("vivid:Vivid"));
    // vivid with its saturation far beyond any float.
    fake::Descriptor knob;
    knob.put(HM_KEY_KNOB_NAME, fake::Value::ofText("saturation"));
    knob.put(HM_KEY_KNOB_VALUE, fake::Value::ofFloat(1e308));
    fake::Descriptor stylet;
    stylet.put(HM_KEY_STYLET_NAME, fake::Value::ofText("vivid"));
    stylet.put(HM_KEY_STYLET_SHOWN, fake::Value::ofText("\\shown"));
    stylet.put(HM_KEY_LIST, fake::Value::ofList(fake::List{{fake::Value::ofObject(HM_CLASS_RECIPE, knob)}}));
    fake::Descriptor recipe;
    recipe.put(HM_KEY_LIST, fake::Value::ofList(fake::List{{fake::Value::ofObject(HM_CLASS_RECIPE, stylet)}}));
    fake::Descriptor huge;
    huge.put(HM_KEY_RECIPE, fake::Value::ofObject(HM_CLASS_RECIPE, recipe));
    // vivid:sharpen, once written as a stylet line, would be read back as vivid.
    stylet.put(HM_KEY_STYLET_NAME, fake::Value::ofText("vivid:sharpen"));
    stylet.put(HM_KEY_LIST, fake::Value::ofList(fake::List{}));
    fake::Descriptor colonRecipe;
    colonRecipe.put(HM_KEY_LIST, fake::Value::ofList(fake::List{{fake::Value::ofObject(HM_CLASS_RECIPE, stylet)}}));
    fake::Descriptor colon;
    colon.put(HM_KEY_RECIPE, fake::Value::ofObject(HM_CLASS_RECIPE, colonRecipe));
    struct Case {
        const char* name;
        const fake::Descriptor& step;
        std::vector<std::string> args;
        std::string reason;
    };
    const std::vector<Case> table = {
        {"no reading token", look, {"--refuse", "ReadDescriptor.OpenReadDescriptor:1"},
         "ReadDescriptor::OpenReadDescriptor gave no reading token"},
        {"a key refused mid-way", look, {"--refuse", "ReadDescriptor.GetKey:2", "--dialog", "accept"},
         "ReadDescriptor::CloseReadDescriptor"},
        {"the recipe object refused", look, {"--refuse", "ReadDescriptor.GetObject:1"}, "ReadDescriptor::GetObject"},
        {"the recipe key holding text", text, {"--dialog", "accept"},
         "recipe descriptor: \"ovoB\" holds a value of type \"TEXT\", not a recipe object"},
        {"a value beyond a float", huge, {},
         "recipe descriptor: \"ovpV\" holds 1e+308, out of the range of a knob value"},
        {"a stylet id with a colon", colon, {}, "recipe descriptor: \"ovsN\" holds a stylet id with a colon"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--in", in.string(), "--out", file("out.tif").string(), "--descriptor",
                                         descriptorFile("step.txt", c.step).string(), "--descriptor-out",
                                         file("recorded.txt").string(), "--plugin-log", "Alert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const FilterRun r = run(args);
        expectClean(r);
        EXPECT_EQ(r.value("result: "), "-50") << r.out << r.err;
        EXPECT_EQ(r.value("advanceState calls: "), "1");
        EXPECT_TRUE(r.has("output: none"));
        const std::string why = "the recorded recipe cannot be read: " + c.reason;
        EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
        // Asked for the editor, the user reads it in a box.
        const bool asked = std::find(c.args.begin(), c.args.end(), "--dialog") != c.args.end();
        EXPECT_EQ(r.err.find("hmhost: message box") != std::string::npos, asked) << r.err;
        const std::vector<std::string> log = r.lines("plugin log: ");
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(why) != l.npos; }))
            << r.out;
        EXPECT_EQ(r.value("record left: "), fake::describe(c.step));
        EXPECT_EQ(r.value("descriptor: "), fake::describe(c.step));
    }
}

// Without a recorded recipe or the editor the call renders nothing and records nothing.
TEST_F(FilterCallTest, NoRecipeAndNoEditorRecordsNothing)
{
    const fs::path in = picture("in.tif", 40, 30, 8);
    const FilterRun r = run({"--in", in.string(), "--out", file("out.tif").string(), "--descriptor-out",
                             file("recorded.txt").string()});
    expectClean(r);
    EXPECT_EQ(r.value("result: "), "0") << r.out << r.err;
    EXPECT_EQ(r.value("descriptor: "), "none");
    EXPECT_EQ(r.value("record left: "), "none");
    EXPECT_TRUE(samplesOf(file("out.tif")) == samplesOf(in));
}

// A replay that finds nothing to render, or whose new step the host would not close,
// fails plainly and leaves the step it was given.
TEST_F(FilterCallTest, AReplayThatRendersNothingFailsAndTheStepStays)
{
    const fs::path in = picture("in.tif", 48, 32, 8);
    const fake::Descriptor look = recordedStep(kLook);
    fake::Descriptor elsewhere;
    elsewhere.put(HM_KEY_STYLET_NAME, look.entries.back().second);
    fake::Descriptor textsOnly;
    textsOnly.put(HM_KEY_STYLET_TEXT_FIRST, fake::Value::ofText(" Vivid"));
    const fake::Descriptor empty;
    const std::string noRecipe = "the recorded step holds no recipe object under \"ovoB\": nothing to replay";
    struct Case {
        const char* name;
        const fake::Descriptor& step;
        std::vector<std::string> args;
        std::string reason;
    };
    const std::vector<Case> table = {
        {"the recipe under another key", elsewhere, {}, noRecipe},
        {"only the visible texts", textsOnly, {}, noRecipe},
        {"an empty descriptor", empty, {}, noRecipe},
        {"the new step not closed", look, {"--refuse", "WriteDescriptor.CloseWriteDescriptor:1"},
         "WriteDescriptor::CloseWriteDescriptor"},
        {"no token for the new step", look, {"--refuse", "WriteDescriptor.OpenWriteDescriptor:1"},
         "WriteDescriptor::OpenWriteDescriptor"},
        {"an edit with no token for its step", look,
         {"--dialog", "accept", "--knob", "Brightness=-80", "--refuse", "WriteDescriptor.OpenWriteDescriptor:1"},
         "WriteDescriptor::OpenWriteDescriptor"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--in", in.string(), "--out", file("out.tif").string(), "--descriptor",
                                         descriptorFile("step.txt", c.step).string(), "--descriptor-out",
                                         file("recorded.txt").string(), "--plugin-log", "Alert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const FilterRun r = run(args);
        expectClean(r);
        EXPECT_EQ(r.value("result: "), "-50") << r.out << r.err;
        EXPECT_TRUE(r.has("output: none"));
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.value("record left: "), fake::describe(c.step));
        EXPECT_EQ(r.value("descriptor: "), fake::describe(c.step));
    }
}

// A step the library cannot read, or no render can take, opens the editor with basics
// and says why in words that fit a recorded step: what the user makes of it is what
// Finish renders and records.
TEST_F(FilterCallTest, TheUsersEditOverAnUnreadableStepIsRenderedAndRecorded)
{
    const fs::path in = picture("in.tif", 96, 64, 8);
    const fs::path edited = recipeFile("edited.ovs", "Edited\nbasics:basics\n\\shown\n\tbrightnessamount\t40\n");
    std::string tooLong = "Long\n";
    for (int i = 0; i < 1400; ++i)
        tooLong += "basics:basics\n\\shown\n";
    const struct {
        std::string step;
        std::string box;
    } cases[] = {
        {"Missing\nno-such-stylet:Nothing\n\\shown\n",
         "The recipe to start with could not be read (the look &quot;no-such-stylet&quot; is not installed: install it "
         "again, or choose another look)"},
        {"Missing\nvivid:Vivid\n\tnosuchknob\t5\n",
         "the step was recorded with another version of the look: record the step again, or install that version"},
        {tooLong, "The recipe to start with cannot be rendered (this recipe of 1400 looks needs more than 4095 steps, "
                  "the most one render holds: use a recipe of fewer looks). Orvane starts with &quot;basics&quot; "
                  "instead."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        fs::remove(file("out.tif"));
        const FilterRun r = run({"--in", in.string(), "--out", file("out.tif").string(), "--descriptor",
                                 descriptorFile("step.txt", recordedStep(c.step)).string(), "--dialog", "accept",
                                 "--knob", "Brightness=40", "--descriptor-out", file("recorded.txt").string()});
        expectClean(r);
        EXPECT_EQ(r.value("result: "), "0") << r.out << r.err;
        EXPECT_NE(r.err.find("hmhost: message box"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.box), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("not possible"), std::string::npos) << r.err;
        const std::string recorded = r.value("descriptor: ");
        EXPECT_NE(recorded.find("'ovsN': \"basics\""), std::string::npos) << recorded;
        EXPECT_NE(recorded.find("'ovpN': \"brightnessamount\", 'ovpV': 40.0"), std::string::npos) << recorded;
        ASSERT_TRUE(r.has("output: written")) << r.out << r.err;
        EXPECT_TRUE(samplesOf(file("out.tif")) == reference(edited, in));
        EXPECT_FALSE(samplesOf(file("out.tif")) == samplesOf(in));
    }
}

// A step records the looks' names as the installed library has them, whichever road
// recorded it: a recorded step holds only their ids.
TEST_F(FilterCallTest, ARecordedStepListsTheLooksNamesAfterAReplayAndAnUnchangedEdit)
{
    const fs::path in = picture("in.tif", 64, 48, 8);
    const fs::path step = descriptorFile("step.txt", recordedStep(kLook));
    for (const std::vector<std::string>& road : {std::vector<std::string>{}, {"--dialog", "accept"}}) {
        SCOPED_TRACE(road.empty() ? "replay" : "editor");
        std::vector<std::string> args = {"--in", in.string(), "--descriptor", step.string(), "--descriptor-out",
                                         file("recorded.txt").string()};
        args.insert(args.end(), road.begin(), road.end());
        const FilterRun r = run(args);
        expectClean(r);
        EXPECT_EQ(r.value("result: "), "0") << r.out << r.err;
        const std::string recorded = r.value("record left: ");
        for (const char* shown : {"'ovsA': \" Fill Light\"", "'ovsB': \" Vivid\"", "'ovsC': \" Sharpen\""})
            EXPECT_NE(recorded.find(shown), std::string::npos) << shown << "\n" << recorded;
        EXPECT_NE(recorded.find("'ovsN': \"fill-light\""), std::string::npos) << recorded;
    }
}

// A replay of a step no render can take fails with the reason, and leaves the step.
TEST_F(FilterCallTest, AReplayOfAStepTooLongToRenderSaysWhyAndKeepsTheStep)
{
    std::string tooLong = "Long\n";
    for (int i = 0; i < 1400; ++i)
        tooLong += "basics:basics\n\\shown\n";
    const fake::Descriptor step = recordedStep(tooLong);
    const FilterRun r = run({"--in", picture("in.tif", 64, 48, 8).string(), "--descriptor",
                             descriptorFile("step.txt", step).string(), "--descriptor-out",
                             file("recorded.txt").string()});
    expectClean(r);
    EXPECT_EQ(r.value("result: "), "-50") << r.out << r.err;
    EXPECT_TRUE(r.has("output: none"));
    EXPECT_NE(r.err.find("this recipe of 1400 looks needs more than 4095 steps, the most one render holds: use a "
                         "recipe of fewer looks"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.value("record left: "), fake::describe(step));
}

// A number typed into a knob of the Current Recipe list, as into the basic adjustments,
// is what Finish renders and records.
TEST_F(FilterCallTest, ANumberTypedIntoTheRecipeListIsRenderedAndRecorded)
{
    const fs::path in = picture("in.tif", 96, 64, 8);
    const fs::path look = recipeFile("look.ovs", kLook);
    const fs::path edited = recipeFile("edited.ovs", "Edited\nfill-light:Fill Light\n\\shown\nvivid:Vivid\n\\shown\n"
                                                     "\tsaturation\t20\nsharpen:Sharpen\n\\shown\n");
    const FilterRun r = run({"--in", in.string(), "--out", file("out.tif").string(), "--recipe", look.string(),
                             "--dialog", "accept", "--knob", "Saturation=20", "--descriptor-out",
                             file("recorded.txt").string()});
    expectClean(r);
    EXPECT_EQ(r.value("result: "), "0") << r.out << r.err;
    EXPECT_EQ(r.err.find("not possible"), std::string::npos) << r.err;
    const std::string recorded = r.value("descriptor: ");
    EXPECT_NE(recorded.find("'ovpN': \"saturation\", 'ovpV': 20.0"), std::string::npos) << recorded;
    ASSERT_TRUE(r.has("output: written")) << r.out << r.err;
    EXPECT_TRUE(samplesOf(file("out.tif")) == reference(edited, in));
    EXPECT_FALSE(samplesOf(file("out.tif")) == reference(look, in));
}

// A home without the stylet library or the pictures: the user who asked for the editor
// reads the sentence in a box, and no dump notes from logging nobody turned on.
TEST_F(FilterCallTest, ABrokenInstallationIsToldInABoxWhenTheEditorWasAskedFor)
{
    const fs::path in = picture("in.tif", 40, 30, 8);
    const fs::path look = recipeFile("look.ovs", kLook);
    const PathHelper paths;
    const fs::path assets = PathHelper::toPath(paths.assetsDir);
    const struct {
        const char* what;
        fs::path removed;
        std::string said;
    } cases[] = {
        {"no stylets", sharedStylets_ / "basics.stylet", "The stylet library is missing or incomplete"},
        {"no pictures", assets, "The picture folder &quot;" + assets.string() + "&quot; is missing or incomplete"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path aside = c.removed.string() + ".aside";
        fs::rename(c.removed, aside);
        const FilterRun r = run({"--in", in.string(), "--recipe", look.string(), "--dialog", "accept"});
        fs::rename(aside, c.removed);
        EXPECT_EQ(r.value("result: "), "-50") << r.out << r.err;
        const std::size_t box = r.err.find("hmhost: message box ");
        ASSERT_NE(box, std::string::npos) << r.err;
        const std::string told = r.err.substr(box, r.err.find('\n', box) - box);
        EXPECT_NE(told.find(c.said), std::string::npos) << told;
        EXPECT_NE(told.find("The document is unchanged."), std::string::npos) << told;
        EXPECT_EQ(r.err.find("MyBackEnd::dump"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("WEIRD"), std::string::npos) << r.err;
    }
}

// A picture the host does not hand over is told in a box to the user who asked for the
// editor, whether it is the picture read or the room for the result after Finish.
TEST_F(FilterCallTest, APictureTheHostDoesNotHandOverIsToldInABox)
{
    const fs::path in = picture("in.tif", 40, 30, 8);
    const fs::path look = recipeFile("look.ovs", kLook);
    const std::pair<const char*, const char*> cases[] = {
        {"advance:1=-50", "the picture (host result -50)"},
        {"advance:2=-108", "the room for the rendered picture (host result -108)"},
    };
    for (const auto& [refused, told] : cases) {
        SCOPED_TRACE(refused);
        const FilterRun r =
            run({"--in", in.string(), "--recipe", look.string(), "--dialog", "accept", "--refuse", refused});
        EXPECT_NE(r.value("result: "), "0") << r.out << r.err;
        EXPECT_TRUE(r.has("output: none")) << r.out;
        const std::size_t box = r.err.find("hmhost: message box ");
        ASSERT_NE(box, std::string::npos) << r.err;
        const std::string shown = r.err.substr(box, r.err.find('\n', box) - box);
        EXPECT_NE(shown.find(std::string("Sorry! The host did not hand over ") + told), std::string::npos) << shown;
    }
}

// A suite the host refuses while the user waits for the editor is the host's refusal, told
// in a box in the host's words: never an assertion, never a damaged step.
TEST_F(FilterCallTest, ASuiteTheHostRefusesIsToldInABoxAsTheHostsRefusal)
{
    const fs::path in = picture("in.tif", 40, 30, 8);
    const fs::path look = recipeFile("look.ovs", kLook);
    const std::pair<const char*, const char*> cases[] = {
        {"Basic.AcquireSuite:1", "Sorry! The host refused Orvane the memory it renders in (AcquireSuite "},
        {"Basic.AcquireSuite:2", "Sorry! The host refused to hand over the recipe recorded for this step (AcquireSuite "},
        {"Basic.AcquireSuite:2=-108", "failed: -108 (the host is out of memory)). The step itself is sound"},
    };
    for (const auto& [refused, told] : cases) {
        SCOPED_TRACE(refused);
        const FilterRun r =
            run({"--in", in.string(), "--recipe", look.string(), "--dialog", "accept", "--refuse", refused});
        expectClean(r);
        EXPECT_NE(r.value("result: "), "0") << r.out << r.err;
        EXPECT_EQ(r.err.find("ASSERT"), std::string::npos) << r.err;
        const std::size_t box = r.err.find("hmhost: message box ");
        ASSERT_NE(box, std::string::npos) << r.err;
        const std::string shown = r.err.substr(box, r.err.find('\n', box) - box);
        EXPECT_NE(shown.find(told), std::string::npos) << shown;
    }
}

// The 16-bit samples that differ between two renders of one picture.
std::size_t samplesThatDiffer(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    EXPECT_EQ(a.size(), b.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i + 1 < std::min(a.size(), b.size()); i += 2)
        differ += (a[i] != b[i] || a[i + 1] != b[i + 1]) ? 1 : 0;
    return differ;
}

// At 16 bits a knob value off in its seventh digit shows: the accepted call renders the
// recipe as the standalone render does, and its recorded step replays to its pixels.
TEST_F(FilterCallTest, TheAcceptedRenderReplaysExactlyAtSixteenBits)
{
    const fs::path in = picture("in.tif", 1001, 777, 16);
    const fs::path recipe = recipeFile("third.ovs", "Third\nvivid:Vivid\n\\shown\n\tsaturation\t33.3333333\n");
    const FilterRun accepted = run({"--in", in.string(), "--out", file("accepted.tif").string(), "--recipe",
                                    recipe.string(), "--dialog", "accept", "--descriptor-out",
                                    file("accepted.txt").string()});
    expectClean(accepted);
    ASSERT_TRUE(accepted.has("output: written")) << accepted.out << accepted.err;
    const FilterRun replay = run({"--in", in.string(), "--out", file("replay.tif").string(), "--descriptor",
                                  file("accepted.txt").string()});
    expectClean(replay);
    ASSERT_TRUE(replay.has("output: written")) << replay.out << replay.err;
    const std::vector<std::uint8_t> rendered = samplesOf(file("accepted.tif"));
    EXPECT_EQ(samplesThatDiffer(rendered, reference(recipe, in)), 0u);
    EXPECT_EQ(samplesThatDiffer(samplesOf(file("replay.tif")), rendered), 0u);
}

// A recorded step is outside input: a value far beyond its knob's range renders as the
// knob's end, not as a white picture, and the step keeps the value as it was recorded.
TEST_F(FilterCallTest, AReplayedValueBeyondItsKnobRendersAsTheKnobsEnd)
{
    const fs::path in = picture("in.tif", 96, 64, 16);
    const fs::path atEnd = recipeFile("end.ovs", "End\nbasics:basics\n\\shown\n\tbrightnessamount\t100\n");
    const std::string beyond = "Beyond\nbasics:basics\n\\shown\n\tbrightnessamount\t3e+38\n";
    const FilterRun r = run({"--in", in.string(), "--out", file("out.tif").string(), "--descriptor",
                             descriptorFile("step.txt", recordedStep(beyond)).string(), "--descriptor-out",
                             file("recorded.txt").string()});
    expectClean(r);
    EXPECT_EQ(r.value("result: "), "0") << r.out << r.err;
    ASSERT_TRUE(r.has("output: written")) << r.out << r.err;
    EXPECT_EQ(samplesThatDiffer(samplesOf(file("out.tif")), reference(atEnd, in)), 0u);
    EXPECT_EQ(r.value("descriptor: "), fake::describe(recordedStep(beyond)));
}

} // namespace
} // namespace hm::filtertest

namespace hm::filtertest {
namespace {

// Inside the host, the history loses no entry it cannot read: one whose look is not
// installed (a known look followed by an unknown one) keeps its place through a call
// ended with Finish and one ended with Cancel, and the user hears of it.
TEST_F(FilterCallTest, AHistoryEntryWhoseLookIsNotInstalledOutlivesEveryCall)
{
    const fs::path in = picture("in.tif", 64, 48, 8);
    const fs::path look = recipeFile("look.ovs", kLook);
    const fs::path history = PathHelper::toPath(PathHelper().historiesFile);
    const std::string unknown = "replace\n20120301T160500\nvivid:Vivid\n\\shown\nno-such-look:Gone\n\\shown\n\n";
    const std::string known = "replace\n20120302T160500\nvivid:Vivid\n\\shown\n\tsaturation\t50\n\tcontrast\t30\n\n";
    for (const char* dialog : {"accept", "cancel"}) {
        SCOPED_TRACE(dialog);
        writeFile(history, unknown + known);
        const FilterRun r = run({"--in", in.string(), "--recipe", look.string(), "--dialog", dialog});
        expectClean(r);
        const std::string after = readFile(history);
        EXPECT_NE(after.find("\n\n" + unknown + known), std::string::npos) << after;
        EXPECT_NE(r.err.find("Some entries are not available: 1 of the history ("), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace hm::filtertest
