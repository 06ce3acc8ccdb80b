// hmhost: loads a built plug-in and drives it as the host image editor would, over the
// fake host's suites, then prints what happened.
//
//   hmhost panel --plugin SO [--calls "Do It,Unload"] [--click main|layout|close]
//                [--combo N] [--move X,Y] [--doc rgb8|rgb16|grey|depth32|none]
//                [--orvn-result N] [--refuse window|play:EVENT|CALL:N[=CODE]]
//                [--title TEXT] [--dump-played] [--dump-surface]
//
// Calls, clicks, combo choices and moves run in the order given; the other options set
// up the host before the first of them: --refuse window makes the first panel window
// fail, play:EVENT every play of that event (four characters, or a string id such as
// newPlacedLayer), CALL:N the Nth use of a fake host call ("ActionDescriptor.PutString").  The output ends with the event log, "result: N"
// (the last call's or launch's result) and "live handles: N".

#include "hosttest/hmhost/PanelSession.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: hmhost panel --plugin SO [--calls LIST] [--click main|layout|close] [--combo N]\n"
                 "                    [--move X,Y] [--doc rgb8|rgb16|grey|depth32|none] [--orvn-result N]\n"
                 "                    [--refuse window|play:EVENT|CALL:N[=CODE]] [--title TEXT]\n"
                 "                    [--dump-played] [--dump-surface]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string mode = argv[1];
    try {
        if (mode == "panel")
            return hm::hmhost::runPanelSession(argc - 2, argv + 2, std::cout);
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
