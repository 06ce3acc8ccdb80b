/*
 * Ends a failed check in one of two ways: the throwing functions build a message and raise
 * std::logic_error, the fatal ones report and end the process. Fatal calls, the boost handlers
 * among them, meet in fatalReport, which takes the panic lock, fills the panic fields, prints
 * them, dumps the log and exits. The fields are filled before the dump so that it can read them
 * through the accessors. waitIfPanicking uses the same lock and a counter to park other threads.
 */
#include "util/Assert.h"

#include "util/log/MyBackEnd.h"
#include "util/sourceTreePath.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace hm::util {

namespace {

// Room for 999 characters and the terminator; vsnprintf cuts a longer detail there.
constexpr std::size_t kDetailBytes = 1000;

// The process-wide panic record.  The lock is never released by the thread that
// reports: the process ends while it holds it.  It is never destroyed either.
std::recursive_mutex& panicLock()
{
    static std::recursive_mutex* const lock = new std::recursive_mutex;
    return *lock;
}

// Constant initialisation makes these usable from another file's static initialisers, before main
// runs.
constinit std::atomic<int> panicCount_{0};
constinit const char* panicFile_ = nullptr;
constinit int panicLine_ = 0;
constinit int panicThreadNumber_ = 0;
constinit char panicMessage_[kDetailBytes] = {};

std::string position(const char* kind, const char* file, int line)
{
    return std::string(kind) + " at " + (file != nullptr ? sourceTreePath(file) : "(null)") + ":" +
           std::to_string(line) + ": ";
}

std::string formatDetail(const char* fmt, va_list ap)
{
    char buf[kDetailBytes];
    if (fmt == nullptr || std::vsnprintf(buf, sizeof buf, fmt, ap) < 0)
        buf[0] = '\0';
    return buf;
}

[[noreturn]] void fatalReport(const char* kind, const char* file, int line, const char* fmt, va_list ap)
{
    panicLock().lock();
    // The lock is recursive, so a second failure on the reporting thread gets this far instead of
    // deadlocking: fetch_add then returns 1, the sum is 2 and abort ends the process. The first
    // report gets 0 + 1 = 1 and goes on.
    if (panicCount_.fetch_add(1) + 1 > 1)
        std::abort(); // a failure inside our own report or dump
    panicFile_ = file != nullptr ? sourceTreePath(file) : "(null)";
    panicLine_ = line;
    auto* backEnd = logging::MyBackEnd::instance();
    panicThreadNumber_ = backEnd != nullptr ? backEnd->currentThreadNumber() : 0;
    if (fmt == nullptr || std::vsnprintf(panicMessage_, sizeof panicMessage_, fmt, ap) < 0)
        panicMessage_[0] = '\0';
    std::fprintf(stderr, "%s at %s:%d\n", kind, panicFile_, line);
    std::fprintf(stderr, "%s\n", panicMessage_);
    std::fflush(stderr);
    if (backEnd != nullptr)
        backEnd->dump();
    // _exit does not write out stdio buffers, so output still pending in them would be lost
    // without this.
    std::fflush(nullptr);
    // No exit handlers or static destructors: other threads may still be logging or
    // working on the objects they would destroy.
    ::_exit(1);
}

[[noreturn]] void fatalReportf(const char* kind, const char* file, int line, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fatalReport(kind, file, line, fmt, ap);
}

} // namespace

void throwAssert(const char* expr, const char* file, int line)
{
    throw std::logic_error(position("ASSERT", file, line) + (expr != nullptr ? expr : ""));
}

void throwAssertFormatted(const char* expr, const char* file, int line, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string detail = formatDetail(fmt, ap);
    va_end(ap);
    throw std::logic_error(position("ASSERT", file, line) + (expr != nullptr ? expr : "") + detail);
}

void throwPanic(int line, const char* file, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const std::string detail = formatDetail(fmt, ap);
    va_end(ap);
    throw std::logic_error(position("PANIC", file, line) + detail);
}

void fatalAssert(const char* expr, const char* file, int line)
{
    // Passed through "%s" because the expression may itself hold a percent sign, as in n % 2 == 0,
    // which must not be read as a format.
    fatalReportf("ASSERT", file, line, "%s", expr != nullptr ? expr : "");
}

void fatalPanic(int line, const char* file, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fatalReport("PANIC", file, line, fmt, ap);
}

void waitIfPanicking()
{
    if (panicCount_.load(std::memory_order_acquire) == 0)
        return;
    // The reporter keeps this lock until the process ends, so another thread stops here; the
    // reporter itself passes, the lock being recursive.
    panicLock().lock();
    panicLock().unlock();
}

const char* panicMessage() { return panicMessage_; }
const char* panicFile() { return panicFile_; }
int panicLine() { return panicLine_; }
int panicThreadNumber() { return panicThreadNumber_; }
int panicCount() { return panicCount_.load(std::memory_order_acquire); }

} // namespace hm::util

namespace boost {

void assertion_failed(char const* expr, char const* function, char const* file, long line)
{
    hm::util::fatalPanic(static_cast<int>(line), file, "boost assertion \"%s\" failed in %s", expr, function);
}

void assertion_failed_msg(char const* expr, char const* msg, char const* function, char const* file, long line)
{
    hm::util::fatalPanic(static_cast<int>(line), file, "boost assertion \"%s\" failed in %s, %s", expr, function,
                         msg);
}

} // namespace boost
