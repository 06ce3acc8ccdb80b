#pragma once
// The console updater's command line: apply the READY packages, or run one of the
// installation's single steps or a developer option.  Exit codes: 0 when the action
// ended normally (applying nothing included), 1 after the help and after any error
// ("error: " and the text on standard output, "caught " and the text on standard
// error), 2 when the command line does not parse.  Runs on the main thread.

namespace hm {

// The option handling; errors of the action escape.
int runUpdater(int argc, char** argv);
// runUpdater with every error reported and turned into exit code 1; refuses raised
// rights.
int consoleUpdaterMain(int argc, char** argv);

} // namespace hm
