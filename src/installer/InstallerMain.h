#pragma once
// The installer program: its command line, then the window that runs the installation.
// Exit codes: 0 when the installation completed (and for --help, --test and a start
// without arguments, which only shows a notice), 1 when a step failed, the user
// cancelled, installer.ini was rejected or the process has raised rights, 2 when the
// command line does not parse.  Main thread only (it becomes the GUI thread).

namespace hm {

int installerMain(int argc, char** argv);

} // namespace hm
