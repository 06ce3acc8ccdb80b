#pragma once
// A host suite call that failed: what() names the call, `code` is the host's result,
// sign-extended from the 16-bit results of the scripting suites (0xFF80 is -128) and kept
// as it came from the basic suite's 32-bit AcquireSuite.  Thrown by value, caught by
// reference.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace hm {

struct PSWrapperError : std::runtime_error {
    PSWrapperError(const std::string& what, std::int32_t code) : std::runtime_error(what), code(code) {}

    std::int32_t code;
};

// Raises PSWrapperError(text, result) when result is nonzero.
inline void checkHostResult(std::int16_t result, const char* text)
{
    if (result != 0)
        throw PSWrapperError(text, result);
}

} // namespace hm
