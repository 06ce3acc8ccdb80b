#pragma once
// The panel mode of hmhost: one automation plug-in, the fake host and the fake panel
// surface, driven by the command line's actions.

#include <iosfwd>
#include <stdexcept>

namespace hm::hmhost {

// A command line that cannot be run.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// args: the options after the mode.  Prints the report to out; answers the exit code.
int runPanelSession(int argc, char** args, std::ostream& out);

} // namespace hm::hmhost
