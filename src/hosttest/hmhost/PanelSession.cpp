/*
 * Drives an automation plug-in the way a panel host would, from a script given on the command
 * line. Options that act, such as --calls or --click, are queued as closures while parsing and run
 * in order once the plug-in is loaded; --doc, --refuse and --orvn-result change the fake host at
 * once. The closures share the host, the surface, one message and the last result, so each action
 * sees what the earlier ones left. With --filter a second plug-in answers the filter event when it
 * is played. The report follows the last action.
 */
#include "hosttest/hmhost/PanelSession.h"

#include "hosttest/fakehost/FakeFilterDocument.h"
#include "hosttest/fakehost/FakePanelHost.h"
#include "hosttest/hmhost/DialogDriver.h"
#include "hosttest/hmhost/FilterCall.h"
#include "hosttest/hmhost/HostImage.h"
#include "hosttest/hmhost/PluginLibrary.h"
#include "hosttest/hmhost/PluginLog.h"
#include "plugin/hostapi/HostAutomation.h"
#include "plugin/hostapi/HostCodes.h"

#include <dlfcn.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace hm::hmhost {

namespace {

// The plug-in's globals outlive the run, as they would in the host: kept here, they stay
// reachable when the process ends without an unload.
void* volatile theKeptGlobals = nullptr;

// Used for the first load and again by --reload, so both hold the library to the same
// expectations.
const PluginExpectations kPanelExpectations{HOST_KIND_AUTOMATION, "AutoPluginMain", HM_EVENT_PANEL,
                                            {HOST_FOURCC('o', 'v', 'p', 'A')}};

// The whole text has to be one decimal int: "12x" and an empty text are refused, and so is a
// number too large for an int. A minus sign is read.
int parseInt(const std::string& text, const char* what)
{
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty())
        throw UsageError(std::string(what) + " is not a number: " + text);
    return value;
}

// Keeps empty parts and returns at least one, so callers may use the first element unchecked:
// "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto cut = text.find(separator, start);
        // After the last separator cut is npos and the length far too large; substr cuts it to the
        // end of the text.
        parts.push_back(text.substr(start, cut - start));
        if (cut == std::string::npos)
            return parts;
        start = cut + 1;
    }
}

// Tells the states of the globals slot apart by the pointer value alone: null, the marker value 1,
// or anything else. The pointer is not followed, so a stale one does no harm here.
std::string globalsText(void* globals)
{
    if (globals == nullptr)
        return "null";
    if (globals == reinterpret_cast<void*>(1))
        return "destroyed";
    return "wrapper";
}

std::string executablePath()
{
    char buffer[4096];
    // readlink does not end the text with a zero, so the string is built from the returned length.
    // A failure gives an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// A text of up to four characters is taken as the code itself, padded with blanks, so "abc"
// becomes "abc ". Anything longer is a name that the host turns into an ID.
DescriptorEventID eventCode(fake::FakeHost& host, const std::string& text)
{
    if (text.size() > 4)
        return host.typeIDFor(text);
    std::string padded = text;
    padded.resize(4, ' ');
    return HOST_FOURCC(padded[0], padded[1], padded[2], padded[3]);
}

void describeDocument(const fake::FakeHost& host, std::ostream& out)
{
    if (!host.document) {
        out << "document: none\n";
        return;
    }
    const fake::Document& d = *host.document;
    out << "document: depth " << d.depth << " mode " << fake::fourCC(d.mode) << "\n";
    // The layer at the index d.current is marked; if the index lies beyond the list, no line is
    // marked.
    for (std::size_t i = 0; i < d.layers.size(); ++i) {
        const fake::Layer& l = d.layers[i];
        out << "layer: \"" << l.name << "\"" << (l.merged ? " merged" : "") << (l.smartObject ? " smart" : "")
            << (l.filtered ? " filtered" : "")
            << (l.mask ? (l.maskHidesAll ? " mask hide-all" : " mask reveal-all") : "")
            << (i == d.current ? " current" : "") << "\n";
    }
}

// The filter's scripting event runs the filter plug-in over the current layer's pixels,
// with the played descriptor as the call's, the dialog shown when the event asks for it
// (and the user is there to answer it).
void playFilterEvents(fake::FakeHost& host, HostFilterEntry entry, const std::string& inPath, const DialogPlan& plan)
{
    // The handler is stored in the host and runs later, so it keeps its own copies of the path and
    // the plan. The host is held by reference, and the entry is a bare pointer: the filter library
    // must stay loaded as long as events can be played.
    host.setPlayHandler(HM_EVENT_FILTER, [&host, entry, inPath, plan](const fake::Descriptor& d, int32_t options) {
        // Matters only for the generated picture, which is 16-bit for a 16-bit document and 8-bit
        // for any other or none. A picture from a file keeps its own depth.
        const int32_t depth = host.document && host.document->depth == 16 ? 16 : 8;
        const HostImage picture = inPath.empty() ? gradientImage(96, 64, depth) : readHostImage(inPath);
        // Has to come before the call, since the plug-in finds the played descriptor in the host's
        // record.
        host.setRecordDescriptor(d);
        fake::FakeFilterDocument document(host, picture.width, picture.height, picture.depth, picture.samples);
        const bool dialog = options == HOST_PLAY_DIALOG && plan.editor != DialogPlan::Editor::None;
        const FilterCallReport report = runFilterCall(entry, document, defaultSelectors(dialog), true, nullptr);
        // The layer counts as filtered only if the call answered 0 and asked for output. The
        // document may be absent and the current index out of range, so both are tested before the
        // layer is touched.
        if (report.result == 0 && document.outputRequested() && host.document &&
            host.document->current < host.document->layers.size())
            host.document->layers[host.document->current].filtered = true;
        const std::optional<fake::Descriptor> recorded = host.recordDescriptor();
        host.addLog("Filter call dialog=" + std::to_string(dialog) + " -> " + std::to_string(report.result) +
                    " recorded " + (recorded ? fake::describe(*recorded) : std::string("nothing")));
        // The plug-in's answer becomes the result of the played event, so the panel plug-in sees a
        // filter failure as a failed play.
        return static_cast<HostErr>(report.result);
    });
}

} // namespace

int runPanelSession(int argc, char** args, std::ostream& out)
{
    fake::FakePanelHost panelHost;
    fake::FakeHost& host = panelHost.host;
    fake::FakeSurface& surface = panelHost.surface;
    HostAutomationMessage& message = panelHost.message;
    // The default title; --title replaces it while parsing, before any action runs.
    surface.startupTitle = executablePath();

    std::string pluginPath;
    std::string filterPath;
    std::string inPath;
    DialogPlan plan;
    bool dumpPlayed = false;
    // How many surface records have been printed so far, kept across all --dump-surface actions.
    std::size_t dumpedRecords = 0;
    std::optional<std::string> logLevel;
    // Set by each --calls selector and by a click that launches something. The other actions leave
    // it alone, and if it stays empty the run has no result.
    std::optional<int32_t> lastResult;
    std::vector<std::function<void()>> actions;

    // Empty until the plug-in is loaded. The queued actions hold it by reference, so a call after
    // --reload goes to the new library's entry.
    std::function<int32_t(const char*, const char*, void*)> entry;
    std::optional<PluginLibrary> plugin;
    for (int i = 0; i < argc; ++i) {
        const std::string option = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw UsageError(option + " needs a value");
            return args[++i];
        };
        if (option == "--plugin") {
            pluginPath = value();
        } else if (option == "--calls") {
            // Each selector becomes an action of its own, so "a,b" queues two calls with a pump of
            // the surface after each.
            for (const std::string& selector : split(value(), ','))
                actions.push_back([&, selector] {
                    // The unload selector is sent under a different caller name than all the
                    // others.
                    const char* caller = selector == HOST_SELECTOR_UNLOAD ? HOST_CALLER_ACCESS : HOST_CALLER_HOST;
                    const int32_t r = entry(caller, selector.c_str(), &message);
                    // Pumped before the line is put together, so the globals shown are those that
                    // stand after the pump, not just after the call.
                    surface.pump();
                    out << "call \"" << caller << "\" \"" << selector << "\": " << r
                        << " (globals: " << globalsText(message.globals) << ")\n";
                    lastResult = r;
                });
        } else if (option == "--click") {
            const std::string which = value();
            // Turns the option's word into the text of the button to look for; an unknown word
            // stops the run while parsing.
            const char* text = which == "main" ? "Orvane" : which == "layout" ? "o" : which == "close" ? "x" : nullptr;
            if (!text)
                throw UsageError("--click takes main, layout or close: " + which);
            const std::string buttonText = text;
            actions.push_back([&, buttonText, which] {
                // Cleared first so that a click which launches nothing does not report an earlier
                // click's launch again.
                panelHost.lastLaunchResult.reset();
                out << "click " << which << ": " << (surface.click(buttonText) ? "done" : "not possible") << "\n";
                if (panelHost.lastLaunchResult) {
                    out << "launch: " << *panelHost.lastLaunchResult << "\n";
                    lastResult = panelHost.lastLaunchResult;
                }
            });
        } else if (option == "--reload") {
            // As a host that purges its plug-ins: the library goes and comes back, its
            // globals slot cleared.
            actions.push_back([&] {
                // The library's base address can be looked up only while it is still loaded, so
                // the surface is told of the unload before it takes place.
                Dl_info info{};
                if (::dladdr(plugin->entry(), &info) != 0)
                    surface.libraryUnloaded(info.dli_fbase);
                const int closed = plugin->unload();
                // The old entry pointer dies with the old library, so it is fetched again after
                // loading. Clearing the globals makes the next call look like the first one to a
                // fresh plug-in.
                plugin.emplace(pluginPath, kPanelExpectations);
                entry = reinterpret_cast<HostAutomationEntry>(plugin->entry());
                message.globals = nullptr;
                out << "reload: " << (closed == 0 ? "done" : "not unloaded") << "\n";
            });
        } else if (option == "--combo") {
            // Numbers are parsed here rather than in the action, so a bad one is reported before
            // the plug-in is loaded.
            const int index = parseInt(value(), "--combo");
            actions.push_back([&, index] {
                out << "combo " << index << ": " << (surface.selectComboEntry(index) ? "done" : "not possible") << "\n";
            });
        } else if (option == "--move") {
            const std::vector<std::string> xy = split(value(), ',');
            // Exactly two parts are needed: "10,20" passes, while "10" and "10,20,30" are refused.
            if (xy.size() != 2)
                throw UsageError("--move takes X,Y");
            const int x = parseInt(xy[0], "--move");
            const int y = parseInt(xy[1], "--move");
            actions.push_back([&, x, y] {
                out << "move " << x << "," << y << ": " << (surface.dragTo(x, y) ? "done" : "not possible") << "\n";
            });
        } else if (option == "--notify") {
            const std::string name = value();
            // The event is resolved while parsing, and the action keeps the finished code along
            // with the name for its report line.
            const DescriptorEventID event = eventCode(host, name);
            actions.push_back([&, name, event] {
                const int reached = host.notify(event);
                surface.pump();
                out << "notify " << name << ": " << reached << " notifier" << (reached == 1 ? "" : "s") << "\n";
            });
        } else if (option == "--doc") {
            // Takes effect during parsing, not in the queue: the last --doc given is the document
            // for every action, also for those named before it.
            const std::string doc = value();
            if (doc == "none") {
                host.document.reset();
            } else {
                // Starts from a default document, so nothing of an earlier --doc remains; each
                // word then changes just the depth or the mode.
                host.document = fake::Document{};
                if (doc == "rgb8")
                    host.document->depth = 8;
                else if (doc == "rgb16")
                    host.document->depth = 16;
                else if (doc == "depth32")
                    host.document->depth = 32;
                else if (doc == "grey")
                    host.document->mode = HOST_MODE_GREY;
                else
                    throw UsageError("--doc takes rgb8, rgb16, grey, depth32 or none: " + doc);
            }
        } else if (option == "--orvn-result") {
            // Also applied while parsing, so the answer is in place before the first action,
            // wherever the option stands.
            host.setPlayResult(HM_EVENT_FILTER, static_cast<HostErr>(parseInt(value(), "--orvn-result")));
        } else if (option == "--refuse") {
            const std::string what = value();
            // Three forms: "window" has the surface refuse one window, "play:EVENT" makes playing
            // that event answer HOST_PARAM_ERR, and anything else names a host call with a count.
            if (what == "window") {
                surface.windowsToRefuse = 1;
            } else if (what.rfind("play:", 0) == 0) {
                host.setPlayResult(eventCode(host, what.substr(5)), HOST_PARAM_ERR);
            } else {
                // CALL:N or CALL:N=CODE
                const auto colon = what.rfind(':');
                // The last colon splits off the count, so the call name may contain colons.
                if (colon == std::string::npos)
                    throw UsageError("--refuse takes window, play:EVENT or CALL:N[=CODE]: " + what);
                const std::string call = what.substr(0, colon);
                // "2=-1" gives count 2 and code -1; a plain "2" gives HOST_PARAM_ERR. The count
                // goes to the host as it is, whereas the filter mode first adds the uses made so
                // far.
                const std::vector<std::string> nth = split(what.substr(colon + 1), '=');
                const int n = parseInt(nth[0], "--refuse");
                const int code = nth.size() > 1 ? parseInt(nth[1], "--refuse") : HOST_PARAM_ERR;
                host.failCall(call, n, code);
            }
        } else if (option == "--filter") {
            filterPath = value();
        } else if (option == "--in") {
            inPath = value();
        } else if (option == "--dialog") {
            plan.editor = editorAnswer(value());
        } else if (option == "--title") {
            surface.startupTitle = value();
        } else if (option == "--dump-played") {
            dumpPlayed = true;
        } else if (option == "--dump-surface") {
            // What the surface recorded since the last dump, and how it stands now.
            actions.push_back([&] {
                const std::vector<std::string>& records = surface.records();
                // Goes on where the previous dump stopped: with 5 records at the first dump and 8
                // at the second, the second prints the last 3. Geometry and live counts are
                // printed in full each time.
                for (; dumpedRecords < records.size(); ++dumpedRecords)
                    out << "surface: " << records[dumpedRecords] << "\n";
                for (const std::string& line : surface.geometry())
                    out << "geometry: " << line << "\n";
                out << "live windows: " << surface.liveWindows() << "\n"
                    << "live icons: " << surface.liveIcons() << "\n"
                    << "live fonts: " << surface.liveFonts() << "\n";
            });
        } else if (option == "--surface-png") {
            const std::string path = value();
            actions.push_back([&, path] {
                const fake::FakeSurface::Picture picture = surface.picture();
                // Having no pixels is reported and the run goes on, as with the other actions that
                // are not possible.
                if (picture.pixels.empty()) {
                    out << "surface png " << path << ": not possible\n";
                    return;
                }
                HostImage image{picture.width, picture.height, 8, {}};
                // Splits each packed pixel into red, green and blue bytes: 0x102030 gives 0x10,
                // 0x20, 0x30. The casts drop the bits above each byte.
                for (const uint32_t rgb : picture.pixels)
                    image.samples.insert(image.samples.end(), {static_cast<uint8_t>(rgb >> 16),
                                                               static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)});
                writeHostImage(path, image);
                out << "surface png " << path << ": done\n";
            });
        } else if (option == "--plugin-log") {
            logLevel = value();
        } else {
            throw UsageError("unknown option " + option);
        }
    }
    if (pluginPath.empty())
        throw UsageError("--plugin is missing");

    // Loaded only after the whole command line has been accepted, so a usage error does not run
    // any plug-in code.
    plugin.emplace(pluginPath, kPanelExpectations);
    out << "plugin: \"" << plugin->properties().name << "\" entry " << plugin->properties().entryPoint << " event "
        << fake::fourCC(plugin->properties().eventID) << "\n";
    entry = reinterpret_cast<HostAutomationEntry>(plugin->entry());
    // Declared after the panel plug-in, so it is destroyed before it at the end. It stays loaded
    // through all actions, as the play handler needs.
    std::optional<PluginLibrary> filter;
    if (!filterPath.empty()) {
        filter.emplace(filterPath, PluginExpectations{HOST_KIND_FILTER, "PluginMain", HM_EVENT_FILTER,
                                                      {HM_KEY_RECIPE, HM_KEY_STYLET_TEXT_FIRST}});
        // --in and --dialog take effect only here, so without --filter they change nothing.
        installDialogDriver(plan);
        playFilterEvents(host, reinterpret_cast<HostFilterEntry>(filter->entry()), inPath, plan);
    }

    std::optional<PluginLog> pluginLog;
    if (logLevel)
        pluginLog.emplace(*logLevel);
    // An action that throws ends the run here, and the report below is not printed.
    for (const auto& action : actions)
        action();

    for (const std::string& line : host.log())
        out << "log: " << line << "\n";
    describeDocument(host, out);
    // Off by default; lists the played events with the dialog option, the answer and the
    // descriptor of each.
    if (dumpPlayed)
        for (const fake::Played& p : host.played())
            out << "played: " << host.eventName(p.event) << " dialog=" << p.options << " -> " << p.result << " "
                << fake::describe(p.descriptor) << "\n";
    if (pluginLog)
        for (const std::string& line : pluginLog->lines())
            out << "plugin log: " << line << "\n";
    for (const std::string& line : host.faults())
        out << "fault: " << line << "\n";
    for (const std::string& line : surface.faults())
        out << "fault: surface " << line << "\n";
    for (const std::string& line : host.offThreadCalls())
        out << "fault: off the main thread " << line << "\n";
    // Counted while the plug-in is still loaded, so suites it has not given back show up here,
    // including any it would release only when unloaded.
    out << "live suites: " << panelHost.liveSuites() << "\n";
    // A call that never ran answered nothing: no success to report.
    if (lastResult)
        out << "result: " << *lastResult << "\n";
    else
        out << "result: none, no plug-in call ran\n";
    // The filter record's descriptor is the host's own, not a leak.
    out << "live handles: " << host.leakedHandles() << "\n";
    // Taken after the last action, so it is the final value of the slot, whichever library load
    // set it.
    theKeptGlobals = message.globals;
    // Exit code 1 means that no plug-in call ran. A call that ran and failed still gives 0, with
    // its code in the result line.
    return lastResult ? 0 : 1;
}

} // namespace hm::hmhost
