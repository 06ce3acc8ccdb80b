#pragma once
// The text of the exception that f throws, for tests that check error messages.

#include <exception>
#include <functional>
#include <string>

namespace hm::test {

inline std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no exception)";
}

} // namespace hm::test
