#pragma once
// Assertions and panics, active in every build.
//
// The throwing forms (HM_ASSERT, HM_ASSERT_F, HM_PANIC) raise a std::logic_error that
// the boundaries of the program catch; they touch no shared state and may be used on
// any thread.  The fatal forms (HM_FATAL_ASSERT, HM_FATAL_PANIC) and every failed
// boost assertion write the position and message to standard error, dump the log
// rings and end the process with exit code 1; only one thread ever reports, any other
// thread that fails meanwhile blocks until the process is gone.

namespace hm::util {

// "ASSERT at " file ":" line ": " expr
[[noreturn]] void throwAssert(const char* expr, const char* file, int line);
// As throwAssert, with the printf detail appended directly after the expression.
[[noreturn]] void throwAssertFormatted(const char* expr, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// "PANIC at " file ":" line ": " detail.  Note: line comes first.
[[noreturn]] void throwPanic(int line, const char* file, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

[[noreturn]] void fatalAssert(const char* expr, const char* file, int line);
[[noreturn]] void fatalPanic(int line, const char* file, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Returns at once unless a fatal report is under way; then blocks for good on any
// thread but the reporter.  Called before forking or cancelling pool work.
void waitIfPanicking();

// Read by the dump of the log rings; meaningful once a fatal report has started.
const char* panicMessage();
const char* panicFile();
int panicLine();
int panicThreadNumber();
int panicCount();

} // namespace hm::util

#define HM_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : ::hm::util::throwAssert(#expr, __FILE__, __LINE__))
#define HM_ASSERT_F(expr, fmt, ...) \
    ((expr) ? static_cast<void>(0) \
            : ::hm::util::throwAssertFormatted(#expr, __FILE__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__))
#define HM_PANIC(fmt, ...) ::hm::util::throwPanic(__LINE__, __FILE__, fmt __VA_OPT__(, ) __VA_ARGS__)
#define HM_FATAL_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : ::hm::util::fatalAssert(#expr, __FILE__, __LINE__))
#define HM_FATAL_PANIC(fmt, ...) ::hm::util::fatalPanic(__LINE__, __FILE__, fmt __VA_OPT__(, ) __VA_ARGS__)
