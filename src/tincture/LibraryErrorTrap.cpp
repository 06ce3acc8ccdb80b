/*
 * Stores a C library's error message, then leaves by a jump or an exception.
 */
#include "tincture/LibraryErrorTrap.h"

#include <cstring>
#include <stdexcept>

namespace hm {

void LibraryErrorTrap::fail(const char* message)
{
    // A message past 511 bytes is cut, leaving the last byte for the terminator.
    std::strncpy(message_, message != nullptr ? message : "unknown error", sizeof message_ - 1);
    message_[sizeof message_ - 1] = '\0';
    if (!armed_)
        throw std::runtime_error(message_);
    armed_ = false;
    std::longjmp(jump_, 1);
}

void LibraryErrorTrap::throwFailure(const std::string& what) const
{
    throw std::runtime_error(what + ": " + message_);
}

} // namespace hm
