#pragma once
// The filter itself: one MyPlugin per filter call owns the call's Qt application, the
// application style, the host-memory pixel pool and the result code the windows write.
//
//   parameters  sets showDialog (the host will show the editor)
//   prepare     makes the pool over the host's buffer suite
//   start       asks the host for the whole image (width rounded up to whole tile
//               columns), wraps its buffers as engine images without copying, runs the
//               editor (runFull) when showDialog is set and, unless the user cancelled,
//               the render into the host's output buffer (runQuietly); a finished
//               render records the recipe it rendered in the scripting descriptor
//               (unless nothing was recorded and no editor shown), anything else
//               leaves the descriptor to the host; a recorded recipe that does not read
//               fails the call (-50, the reason logged) before the editor or the render
//   continue    empties the requested areas
//   finish      answers the call's result
//
// Results: 0 only for a render that finished; -128 when the user cancelled (the
// editor or the render); -108 for lack of memory; -50 for any other failure, also when
// the host refused an area (its own code when it gave one), after the user accepted.
//
// Each run makes its own engine and stops it before it returns; before it waits for
// the engine or stops it, the pool stops marshalling, so that no worker waits for a
// main thread that no longer serves it.  The waits sleep in the event loop and give
// up after kEngineWaitLimitMs (with a log line), then the shutdown goes on.
//
// Threads: the host's main thread (the Qt GUI thread for the length of the call).

#include "orvane/gui/qt/ReturnCode.h"
#include "plugin/ps/FilterPlugin.h"
#include "tincture/Engine.h"
#include "tincture/ImagePtr.h"
#include "util/PathHelper.h"

#include <boost/shared_ptr.hpp>

#include <memory>
#include <string>

namespace hm {

class OrvaneApp;
class PixelPool;

namespace ps {
struct EnhancedFilterRecord;
}

// The application object's arguments: members, so that they outlive it.
struct MyPluginBaseArgs {
    int argc = 1;
    char** argv;
    MyPluginBaseArgs();
};

class MyPlugin : private MyPluginBaseArgs, public ps::FilterPlugin {
public:
    static constexpr int kEngineWaitLimitMs = 60000;

    // Builds the call's application object (refused with an error when the process
    // already has one), its font and style.
    explicit MyPlugin(std::string name);
    ~MyPlugin() override;

    std::int16_t prepare(HostFilterRecord* record) override { return doPrepare(asEnhanced(record)); }
    std::int16_t parameters(HostFilterRecord* record) override { return doParameters(asEnhanced(record)); }
    std::int16_t start(HostFilterRecord* record) override { return doStart(asEnhanced(record)); }
    std::int16_t continueFilter(HostFilterRecord* record) override { return doContinue(asEnhanced(record)); }
    std::int16_t finish(HostFilterRecord* record) override { return doFinish(asEnhanced(record)); }
    std::int16_t other(std::int16_t selector, HostFilterRecord* record) override
    {
        return doUnknownSelector(selector, asEnhanced(record));
    }

    std::int16_t doPrepare(ps::EnhancedFilterRecord* fr);
    std::int16_t doParameters(ps::EnhancedFilterRecord* fr);
    std::int16_t doStart(ps::EnhancedFilterRecord* fr);
    std::int16_t doContinue(ps::EnhancedFilterRecord* fr);
    std::int16_t doFinish(ps::EnhancedFilterRecord* fr);
    std::int16_t doUnknownSelector(std::int16_t selector, ps::EnhancedFilterRecord* fr);

    // The editor over input; the edited recipe ends in recipe, the outcome in resultCode.
    void runFull(const ImagePtr& input, std::string& recipe, ps::EnhancedFilterRecord* fr);
    // The render of recipe into output; resultCode is 0 only when it finished.  Once the
    // recipe reads, its stylet lines name the looks as the installed library does, so that
    // the step recorded from it lists their names, whichever road gave the text.
    void runQuietly(const ImagePtr& input, const ImagePtr& output, std::string& recipe,
                    ps::EnhancedFilterRecord* fr);

private:
    static ps::EnhancedFilterRecord* asEnhanced(HostFilterRecord* record);
    EnginePtr makeEngine();
    // Stops marshalling, cancels, waits (bounded, in the event loop) and stops the pool.
    void endEngine(Engine& engine, const char* run);

    std::unique_ptr<OrvaneApp> app;
    bool showDialog = false;
    boost::shared_ptr<PixelPool> pool;
    ReturnCode resultCode = RC_CANCELLED;
    PathHelper paths;
};

class MyFilterFactory : public ps::FilterPluginFactory {
public:
    ps::FilterPlugin* create(HostFilterRecord* record) override;
    std::int16_t about(HostAboutRecord* record) override;
};

// The about selector: its own application object and the about box, until it closes.
std::int16_t doAbout(HostAboutRecord* record);

// The Qt post routine of the call's application object: only logs.
void QAppCleanupFull();

} // namespace hm
