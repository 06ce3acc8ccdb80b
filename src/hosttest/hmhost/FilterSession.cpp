/*
 * Runs one filter plug-in through a number of calls and reports what happened. The options are
 * parsed and checked as a whole first, then the picture is read, the dialog driver installed and
 * the fake host prepared, and only after that is the plug-in loaded. The calls share one host, so
 * its recorded descriptor and use counts carry over from call to call, while each call gets a
 * fresh document made from the same picture. After the last call the plug-in is unloaded, then the
 * output files and the closing report lines are written. Bad options leave as a UsageError.
 */
#include "hosttest/hmhost/FilterSession.h"

#include "hosttest/fakehost/FakeDescriptorFile.h"
#include "hosttest/fakehost/FakeFilterDocument.h"
#include "hosttest/fakehost/FakeHost.h"
#include "hosttest/hmhost/DialogDriver.h"
#include "hosttest/hmhost/FilterCall.h"
#include "hosttest/hmhost/HostImage.h"
#include "hosttest/hmhost/PanelSession.h"
#include "hosttest/hmhost/PluginLibrary.h"
#include "hosttest/hmhost/PluginLog.h"
#include "plugin/host/EnhancedFilterRecord.h"
#include "plugin/hostapi/HostCodes.h"
#include "util/readWholeFile.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace hm::hmhost {

namespace {

// Accepts a whole decimal int and nothing else. from_chars stops at the first character it cannot
// use, so "12x" is caught by the pointer test and an out-of-range number by ec. A leading minus is
// read; a leading plus or blank is refused.
int number(const std::string& text, const char* what)
{
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        throw UsageError(std::string(what) + " is not a number: " + text);
    return value;
}

// An empty part reaches number() and throws, so "1,,2" is refused, while "1,2," gives two
// selectors because getline finds nothing after the last comma. An empty text gives no parts at
// all and is caught by the check after the loop.
std::vector<int> selectorList(const std::string& text)
{
    std::vector<int> list;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        list.push_back(number(part, "--selectors"));
    if (list.empty())
        throw UsageError("--selectors needs a list");
    return list;
}

// One refusal from the command line. The call name "advance" is aimed at the document; any other
// name is a host call. The code stays HOST_PARAM_ERR unless the option carries =CODE.
struct Refusal {
    std::string call;
    int nth = 0;
    int code = HOST_PARAM_ERR;
};

// advance:N[=CODE] or CALL:N[=CODE].
Refusal refusal(const std::string& text)
{
    // The last colon separates the name from the count, so the call name may hold colons itself.
    // "advance:3=-1" gives call "advance", nth 3 and code -1.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        throw UsageError("--refuse takes advance:N[=CODE] or CALL:N[=CODE]: " + text);
    Refusal r;
    r.call = text.substr(0, colon);
    const std::string rest = text.substr(colon + 1);
    const auto equals = rest.find('=');
    // Without an equals sign the position is npos, and substr then takes the whole rest as the
    // count.
    r.nth = number(rest.substr(0, equals), "--refuse");
    if (equals != std::string::npos)
        r.code = number(rest.substr(equals + 1), "--refuse");
    return r;
}

} // namespace

int runFilterSession(int argc, char** args, std::ostream& out)
{
    std::string pluginPath, inPath, outPath, recipePath, descriptorPath, descriptorOut, title;
    DialogPlan plan;
    std::optional<std::vector<int>> selectors;
    std::optional<int> planes, mode;
    std::optional<int> hostMemoryMb;
    std::vector<Refusal> refusals;
    int repeat = 1;
    std::optional<int> randomCancelMs;
    bool outAlways = false;
    std::optional<std::string> logLevel;
    for (int i = 0; i < argc; ++i) {
        const std::string option = args[i];
        // Takes the following argument and moves the loop's own index past it, so it must be
        // called just once for each value. The argument is taken as it stands, even when it looks
        // like an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError(option + " needs a value");
            return args[++i];
        };
        if (option == "--plugin")
            pluginPath = value();
        else if (option == "--in")
            inPath = value();
        else if (option == "--out")
            outPath = value();
        else if (option == "--out-always")
            outAlways = true;
        else if (option == "--recipe")
            recipePath = value();
        else if (option == "--descriptor")
            descriptorPath = value();
        else if (option == "--descriptor-out")
            descriptorOut = value();
        else if (option == "--dialog")
            plan.editor = editorAnswer(value());
        else if (option == "--cancel-render-after") {
            // "random:500" keeps 500 as the upper bound of a delay drawn anew for each call; a
            // plain "500" is one fixed delay for the whole run.
            const std::string v = value();
            if (v.rfind("random:", 0) == 0)
                randomCancelMs = number(v.substr(7), "--cancel-render-after");
            else
                plan.cancelRenderAfterMs = number(v, "--cancel-render-after");
        }
        else if (option == "--selectors")
            selectors = selectorList(value());
        else if (option == "--planes")
            planes = number(value(), "--planes");
        else if (option == "--mode")
            mode = number(value(), "--mode");
        else if (option == "--host-memory")
            hostMemoryMb = number(value(), "--host-memory");
        else if (option == "--refuse")
            refusals.push_back(refusal(value()));
        else if (option == "--repeat")
            repeat = number(value(), "--repeat");
        else if (option == "--title")
            title = value();
        else if (option == "--about")
            plan.aboutSteps = aboutSteps(value());
        else if (option == "--after-version-check")
            plan.afterVersionCheck = true;
        else if (option == "--editor-png")
            plan.editorShot = value();
        else if (option == "--knob") {
            const std::string v = value();
            // The first equals sign ends the name, so "a=b=c" sets knob a to "b=c". An empty value
            // is allowed, an empty name is not.
            const auto equals = v.find('=');
            if (equals == std::string::npos || equals == 0)
                throw UsageError("--knob takes NAME=VALUE: " + v);
            plan.knobName = v.substr(0, equals);
            plan.knobValue = v.substr(equals + 1);
        }
        else if (option == "--plugin-log")
            logLevel = value();
        else
            throw UsageError("unknown option " + option);
    }
    // These checks wait for the end of the loop, so the order of the options on the command line
    // does not matter.
    if (pluginPath.empty() || inPath.empty())
        throw UsageError("--plugin and --in are needed");
    if (!recipePath.empty() && !descriptorPath.empty())
        throw UsageError("--recipe and --descriptor exclude each other");
    if (!plan.knobName.empty() && plan.editor != DialogPlan::Editor::Accept)
        throw UsageError("--knob goes with --dialog accept");
    if (repeat < 1)
        throw UsageError("--repeat takes a count of 1 or more");

    const HostImage picture = readHostImage(inPath);
    // Declared before the plug-in library, so it is set up before loading and destroyed after the
    // library object.
    std::optional<PluginLog> pluginLog;
    if (logLevel)
        pluginLog.emplace(*logLevel);
    const bool showDialog = plan.editor != DialogPlan::Editor::None;
    // The fixed seed makes the random cancel delays repeat from run to run with the same standard
    // library.
    std::mt19937 random(20261216);
    // Stands in only until the first draw: each pass of the call loop sets the real delay before
    // its call.
    if (randomCancelMs)
        plan.cancelRenderAfterMs = 0;
    installDialogDriver(plan);

    fake::FakeHost host;
    // Megabytes to bytes: 64 becomes 67108864. The widening comes before the shift, since 4096
    // shifted by 20 no longer fits an int.
    if (hostMemoryMb)
        host.bufferLimit = std::uint64_t(*hostMemoryMb) << 20;
    if (!title.empty())
        host.document->title = title;
    // Either option fills the host's record before the first call, so the plug-in starts with that
    // descriptor as its recorded step. The two were checked above to exclude each other.
    if (!recipePath.empty()) {
        // The recipe as an action would hold it: written by the filter's own writer.
        const std::string recipe = util::readWholeFile(recipePath);
        auto* record = static_cast<ps::EnhancedFilterRecord*>(host.filterRecord());
        record->writeRecipeDescriptor(recipe);
    } else if (!descriptorPath.empty()) {
        host.setRecordDescriptor(fake::descriptorFromText(util::readWholeFile(descriptorPath)));
    }

    PluginLibrary plugin(pluginPath, {HOST_KIND_FILTER, "PluginMain", HM_EVENT_FILTER,
                                      {HM_KEY_RECIPE, HM_KEY_STYLET_TEXT_FIRST}});
    out << "plugin: \"" << plugin.properties().name << "\" entry " << plugin.properties().entryPoint << " event "
        << fake::fourCC(plugin.properties().eventID) << "\n";
    // Valid only while the library stays loaded, so the calls must all be made before
    // plugin.unload().
    const auto entry = reinterpret_cast<HostFilterEntry>(plugin.entry());

    // The first call's failure stays the run's result, whatever the later calls answer.
    int firstFailure = 0;
    // Of these, sentinelIntact gathers over all calls and stays false once a call breaks it;
    // outputRequested and advanceCalls keep the last call's value.
    bool outputRequested = false;
    bool sentinelIntact = true;
    int advanceCalls = 0;
    // Starts as the input picture so that size and depth are already right; each call replaces
    // only the samples.
    HostImage result = picture;
    // The recorded step as the host keeps it: a call that answers 0 records what it
    // leaves in the record; any other answer leaves the step as it was.
    std::optional<fake::Descriptor> step = host.recordDescriptor();
    // What the last call left in the record, even if it failed. It can differ from step, which
    // only a call answering 0 changes.
    std::optional<fake::Descriptor> left;
    for (int call = 0; call < repeat; ++call) {
        // Built from the original picture each time, so a call does not filter the output of the
        // one before.
        fake::FakeFilterDocument document(host, picture.width, picture.height, picture.depth, picture.samples);
        // A document refusal is set again on each pass because the document is new. A host refusal
        // is set once, as the host lives on, and its count starts from here: if the host call was
        // already used 3 times, N=2 refuses use 5.
        for (const Refusal& r : refusals) {
            if (r.call == "advance")
                document.refuseAdvance(r.nth, static_cast<HostErr>(r.code));
            else if (call == 0)
                host.failCall(r.call, host.uses(r.call) + r.nth, r.code);
        }
        HostFilterRecord* record = document.record();
        // Overrides go in after the document has filled its record and before the first selector
        // sees it.
        if (planes)
            record->planes = static_cast<std::int16_t>(*planes);
        if (mode)
            record->imageMode = static_cast<std::int16_t>(*mode);
        if (randomCancelMs) {
            // Both ends can be drawn, so random:500 gives 0 to 500. The driver was installed
            // before the loop and has to be told of each new delay.
            plan.cancelRenderAfterMs = std::uniform_int_distribution<int>(0, *randomCancelMs)(random);
            setCancelRenderAfter(plan.cancelRenderAfterMs);
        }
        if (repeat > 1)
            out << "call " << call + 1 << (randomCancelMs ? " cancel after " + std::to_string(plan.cancelRenderAfterMs) + " ms" : "") << "\n";
        // An explicit --selectors list replaces the default one, which depends on whether a dialog
        // is to be shown; the fourth argument is true only for the default list.
        const FilterCallReport report =
            runFilterCall(entry, document, selectors.value_or(defaultSelectors(showDialog)), !selectors, &out);
        if (repeat > 1)
            out << "call " << call + 1 << " result: " << report.result << "\n";
        if (firstFailure == 0)
            firstFailure = report.result;
        // Read before the restore below, which would hide what a failed call left. If call 1
        // answers 0 leaving A and call 2 fails leaving B, then left is B while step and the host's
        // record are A again.
        left = host.recordDescriptor();
        if (report.result == 0)
            step = left;
        else if (step)
            host.setRecordDescriptor(*step);
        else
            host.dropRecordDescriptor();
        for (const std::string& line : document.requests())
            out << "advance: " << line << "\n";
        out << "instance left: " << (report.instanceLeft ? "yes" : "no") << "\n";
        advanceCalls = document.advanceCalls();
        outputRequested = document.outputRequested();
        sentinelIntact = sentinelIntact && document.sentinelIntact();
        result.samples = document.result();
    }
    // Unloading comes before the faults, the plug-in log and the live counts are read, so they
    // include whatever unloading does.
    out << "unloaded: " << plugin.unload() << "\n";

    // Normally a picture is written only if the last call asked for output and no call failed.
    // --out-always writes one regardless, which is the unchanged input when the plug-in wrote
    // nothing.
    if (!outPath.empty() && (outAlways || (outputRequested && firstFailure == 0))) {
        writeHostImage(outPath, result);
        out << "output: written\n";
    } else {
        out << "output: none\n";
    }
    // The file gets the step that stands after the restore rule, and is created empty when there
    // is none. The "record left" line shows the last call's own leavings beside it.
    if (!descriptorOut.empty()) {
        const std::optional<fake::Descriptor> recorded = host.recordDescriptor();
        std::ofstream(descriptorOut, std::ios::binary) << (recorded ? fake::descriptorToText(*recorded) : std::string());
        out << "descriptor: " << (recorded ? fake::describe(*recorded) : std::string("none")) << "\n";
        out << "record left: " << (left ? fake::describe(*left) : std::string("none")) << "\n";
    }
    for (const std::string& line : host.faults())
        out << "fault: " << line << "\n";
    for (const std::string& line : host.offThreadCalls())
        out << "fault: off the main thread " << line << "\n";
    out << "sentinel: " << (sentinelIntact ? "intact" : "overwritten") << "\n";
    out << "host blocks used: " << host.uses("Buffer.New") << "\n";
    if (pluginLog)
        for (const std::string& line : pluginLog->lines())
            out << "plugin log: " << line << "\n";
    out << "advanceState calls: " << advanceCalls << "\n";
    out << "result: " << firstFailure << "\n";
    // The record's own descriptor is the host's, not a leak.
    out << "live handles: " << host.leakedHandles() << "\n";
    out << "host blocks: " << host.liveBuffers() << "\n";
    // The exit code is 0 once the report is complete; a failing plug-in shows only in the result
    // line.
    return 0;
}

} // namespace hm::hmhost
