#pragma once
// The filter mode of hmhost: one filter plug-in over the fake host and a document made
// from a picture file, driven through the selectors of one or more filter calls.

#include <iosfwd>

namespace hm::hmhost {

// args: the options after the mode.  Prints the report to out; answers the exit code.
int runFilterSession(int argc, char** args, std::ostream& out);

} // namespace hm::hmhost
