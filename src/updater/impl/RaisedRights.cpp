/*
 * Turns what SecureFile::raisedRights detects into a message and a bool; ending the program is
 * left to the caller.
 */
#include "updater/impl/RaisedRights.h"

#include "util/log/SecureFile.h"

#include <ostream>

namespace hm {

bool refuseRaisedRights(std::ostream& err, const char* program) {
    if (!logging::SecureFile::raisedRights())
        return false;
    err << program << ": refusing to run with raised rights (real and effective user or group differ)" << std::endl;
    return true;
}

} // namespace hm
