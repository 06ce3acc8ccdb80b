#pragma once
// A host suite call that failed: what() names the call, `code` is the host's result,
// sign-extended from the 16-bit results of the scripting suites (0xFF80 is -128) and kept
// as it came from the basic suite's 32-bit AcquireSuite.  Thrown by value, caught by
// reference.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hm {

struct PSWrapperError : std::runtime_error {
    PSWrapperError(const std::string& what, std::int32_t code) : std::runtime_error(what), code(code) {}

    std::int32_t code;
};

// What a host result means to a user ("the host is out of memory"), "" for a code of no
// more meaning than a refusal.
inline std::string hostResultMeaning(std::int32_t code)
{
    switch (code) {
    case -108:
        return "the host is out of memory";
    case -30101:
        return "the host does not support this image mode";
    case -128:
        return "cancelled";
    default:
        return {};
    }
}

// "error -108: the host is out of memory"; "error -50".
inline std::string hostResultText(std::int32_t code)
{
    const std::string meaning = hostResultMeaning(code);
    return "error " + std::to_string(code) + (meaning.empty() ? "" : ": " + meaning);
}

// The refused call with the host's code and its meaning, the code once: what() followed
// by " (error N: meaning)", or by " (meaning)" when what() ends with the code already.
inline std::string refusalText(const PSWrapperError& e)
{
    const std::string what = e.what();
    const std::string code = std::to_string(e.code);
    if (what.size() > code.size() && what.compare(what.size() - code.size(), code.size(), code) == 0) {
        const std::string meaning = hostResultMeaning(e.code);
        return meaning.empty() ? what : what + " (" + meaning + ")";
    }
    return what + " (" + hostResultText(e.code) + ")";
}

// "the host refused " and the refused call; a suite the host would not hand out, as one
// of its suites.
inline std::string hostRefusedText(const PSWrapperError& e)
{
    if (std::string_view(e.what()).starts_with("AcquireSuite "))
        return "the host refused one of its suites (" + refusalText(e) + ")";
    return "the host refused " + refusalText(e);
}

// Raises PSWrapperError(text, result) when result is nonzero.
inline void checkHostResult(std::int16_t result, const char* text)
{
    if (result != 0)
        throw PSWrapperError(text, result);
}

} // namespace hm
