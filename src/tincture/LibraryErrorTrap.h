#pragma once
// Turns the fatal-error callback of a C image library (libjpeg, libpng) into a result
// that C++ code can throw from.  The library's callback must not return; it calls
// fail(), which jumps back to the run() that is in progress.  Only C library calls run
// inside run(): the jump skips the frames in between, so no object with a destructor
// may live there, and the exception is thrown afterwards, in ordinary C++ code.
//
// One trap per library object, used by one thread at a time; runs do not nest.

#include <boost/noncopyable.hpp>

#include <csetjmp>
#include <string>

namespace hm {

class LibraryErrorTrap : private boost::noncopyable {
public:
    // Calls f(); true when it ran to its end, false when the library failed inside it.
    // f must only call into the C library and do plain arithmetic: no allocation by
    // C++ objects, no exception.
    template <class F>
    bool run(F&& f)
    {
        if (setjmp(jump_) != 0) {
            armed_ = false;
            return false;
        }
        armed_ = true;
        f();
        armed_ = false;
        return true;
    }

    // Records the library's message and jumps back into run().  Outside a run there is
    // nowhere to jump to: it throws std::runtime_error with the message instead.
    [[noreturn]] void fail(const char* message);

    // The message of the last failure ("" before any).
    const char* message() const noexcept { return message_; }
    // std::runtime_error with what + ": " + message(), for the caller of a failed run.
    [[noreturn]] void throwFailure(const std::string& what) const;

private:
    std::jmp_buf jump_;
    bool armed_ = false;
    char message_[512] = {};
};

} // namespace hm
