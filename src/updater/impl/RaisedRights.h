#pragma once
// The installer and the console updater never run with rights other than their user's:
// both write where their caller's files are and run what the package rows name.

#include <iosfwd>

namespace hm {

// True, after a line on err naming the program, when real and effective user or group
// differ; the program then ends with exit code 1.
bool refuseRaisedRights(std::ostream& err, const char* program);

} // namespace hm
