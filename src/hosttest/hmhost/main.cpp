// hmhost: loads a built plug-in and drives it as the host image editor would, over the
// fake host's suites, then prints what happened.
//
//   hmhost panel --plugin SO [--calls "Do It,Unload"] [--click main|layout|close]
//                [--combo N] [--move X,Y] [--notify EVENT] [--doc rgb8|rgb16|grey|depth32|none]
//                [--orvn-result N] [--refuse window|play:EVENT|CALL:N[=CODE]]
//                [--title TEXT] [--dump-played] [--dump-surface] [--surface-png FILE]
//                [--reload] [--plugin-log LEVEL]
//
// Calls, clicks, combo choices, moves, notifications and the surface's dumps and
// pictures run in the order given: --notify sends the host's notification of EVENT to
// the notifiers registered for it, --dump-surface prints what the surface recorded
// since the last dump and how its windows stand, --surface-png writes the shown panel
// window as the screen would show it (the combo box without its text) into a PNG file;
// --reload, after an "Unload" call, unloads the library and loads it again with its
// globals slot cleared, as a host that purges its plug-ins does.
// The other options set up the host before the first of them: --refuse window makes
// the first panel window fail, play:EVENT every play of that event (four characters,
// or a string id such as newPlacedLayer), CALL:N the Nth use of a fake host call
// ("ActionDescriptor.PutString").  The output ends with the event log, "result: N"
// (the last call's or launch's result; "result: none" and exit code 1 when no call or
// launch ran) and "live handles: N".  With --filter SO the filter's scripting event
// runs that filter plug-in over the document's pixels (--in IMAGE, else a generated
// picture), answering its dialogs as --dialog says.  --plugin-log LEVEL shows the
// plug-ins' own log lines down to LEVEL ("plugin log: ..."), in a home without hm.ini.
//
//   hmhost filter --plugin SO --in IMAGE [--out IMAGE [--out-always]]
//                 [--recipe R.ovs | --descriptor F] [--descriptor-out F]
//                 [--dialog none|accept|cancel|throw] [--knob NAME=VALUE] [--after-version-check]
//                 [--about STEPS] [--editor-png FILE]
//                 [--cancel-render-after MS|random:MAX] [--selectors LIST] [--planes N] [--mode N]
//                 [--host-memory MB] [--refuse advance:N[=CODE] | CALL:N[=CODE]]
//                 [--repeat N] [--title TEXT] [--plugin-log LEVEL]
//
// One filter call (--repeat: several in one process, each replaying the recorded step,
// then the library unloaded) over a document of the picture; the step is the recipe's
// descriptor (--recipe, --descriptor), and as a host does, a call that answers 0
// records what it left in the record over it, any other leaves it as it was
// (--descriptor-out writes the step after the last call and reports it, and what the
// last call left in the record, as "descriptor: " and "record left: ");
// random:MAX cancels each call's render after its own time in 0..MAX ms.  The
// selectors are parameters (unless --dialog none), prepare, start, continue and finish,
// stopping at a nonzero answer; an explicit list is sent whole.  The output is written
// only when the plug-in asked for it and every call answered 0; --out-always writes the
// document as the last call left it whatever it answered.  --about answers the about
// box with its steps (DialogDriver.h), else with Escape.  The report ends with
// "advanceState calls: N", "result: N" (the first nonzero answer of any call, else 0),
// "live handles: N" and "host blocks: N".

#include "hosttest/hmhost/FilterSession.h"
#include "hosttest/hmhost/PanelSession.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: hmhost panel --plugin SO [--calls LIST] [--click main|layout|close] [--combo N]\n"
                 "                    [--move X,Y] [--notify EVENT] [--doc rgb8|rgb16|grey|depth32|none]\n"
                 "                    [--orvn-result N] [--refuse window|play:EVENT|CALL:N[=CODE]] [--title TEXT]\n"
                 "                    [--dump-played] [--dump-surface] [--surface-png FILE] [--reload]\n"
                 "                    [--plugin-log LEVEL]\n"
                 "                    [--filter SO [--in IMAGE] [--dialog none|accept|cancel|throw]]\n"
                 "       hmhost filter --plugin SO --in IMAGE [--out IMAGE [--out-always]]\n"
                 "                    [--recipe R.ovs | --descriptor F] [--descriptor-out F]\n"
                 "                    [--dialog none|accept|cancel|throw] [--knob NAME=VALUE]\n"
                 "                    [--after-version-check] [--editor-png FILE]\n"
                 "                    [--about logging,back,done,escape,browse:DIR,set:KEY=VALUE]\n"
                 "                    [--cancel-render-after MS|random:MAX] [--selectors LIST] [--planes N]\n"
                 "                    [--mode N] [--host-memory MB] [--refuse advance:N[=CODE]|CALL:N[=CODE]]\n"
                 "                    [--repeat N] [--title TEXT] [--plugin-log LEVEL]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    try {
        // A run that hangs ends the process instead of the test's whole time budget.
        alarm(550);
        if (mode == "panel")
            return hm::hmhost::runPanelSession(argc - 2, argv + 2, std::cout);
        if (mode == "filter")
            return hm::hmhost::runFilterSession(argc - 2, argv + 2, std::cout);
    } catch (const hm::hmhost::UsageError& e) {
        std::cerr << "hmhost: " << e.what() << "\n";
        return usage();
    } catch (const std::exception& e) {
        std::cerr << "hmhost: " << e.what() << "\n";
        return 1;
    }
    std::cerr << "hmhost: unknown mode " << mode << "\n";
    return usage();
}
