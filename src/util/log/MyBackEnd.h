#pragma once
#include "util/log/LogRing.h"

#include <boost/thread/tss.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hm::logging {

// The in-memory back end: one LogRing per logging thread, dumped newest first.
//
// logEntry may be called on any thread; after a thread's first entry it takes no lock
// and allocates nothing.  A thread's ring outlives the thread so that dumps show it,
// and is handed to the next thread that starts logging, so a process that starts and
// ends many threads holds only as many rings as it ever had logging threads at once.
// The back end is created on first use and lives until the process ends; the detach
// hook only stops it receiving entries (threads may still be logging at exit).
class MyBackEnd {
public:
    struct PerThread {
        int number;
        std::unique_ptr<LogRing> ring;
    };

    // Null before the first entry / myBackEndInit and after myBackEndUninit.
    static MyBackEnd* instance() noexcept;
    // Creates the back end when needed and publishes it as instance().
    static MyBackEnd& attach();
    static void detach() noexcept;

    // Any thread.  Returns the sum of the stored text lengths.
    int logEntry(int severity, const char* text, std::size_t length);

    void setDumpPath(const std::string& path);
    std::string dumpPath() const;

    // Picks and creates the dump file, then writes the dump to it.  Failures are
    // written to standard error; nothing is thrown.  Any thread.
    void dump() noexcept;
    // For an error a user survives: dumps only when some thread logged to the rings, so
    // that a user who never turned memory logging on reads no dump notes.  Any thread.
    static void dumpIfRecorded() noexcept;
    // Writes the dump and closes the file.
    void dumpTo(std::FILE* file) noexcept;

    // Log thread number of the calling thread; 0 when it never logged.
    int currentThreadNumber() const noexcept;
    // Rings in existence (live and ended threads).
    std::size_t ringCount() const;
    // Appends the closing section line to the calling thread's ring.
    void appendEndLine();

private:
    MyBackEnd();

    PerThread* threadRecord(std::uint64_t& stamp, std::size_t& stored);
    std::size_t appendSection(PerThread& pt, const char* suffix);
    static void retire(PerThread* pt);

    std::atomic<int> entryCount_{0};
    std::atomic<int> threadCount_{0};
    boost::thread_specific_ptr<PerThread> perThread_;
    std::vector<PerThread*> everyPerThread_;
    std::vector<PerThread*> idle_; // rings of ended threads, ready for reuse
    mutable std::recursive_mutex lock_;
    std::string dumpPath_;
    std::FILE* dumpFile_ = nullptr;
};

// The width-6 gap column: "0", "999n", "1.234u", "12.34m", "123.4s", "1234s".
std::string gapText(std::uint64_t ns);
// Local time "%Y-%m-%d %H:%M:%S.uuuuuu".
std::string timeText();

// Hooks of back-end row 1.
int myBackEndInit(const char* processIdentity, int backEndId, const void* initData, void* reserved, void** token);
void myBackEndUninit(void* token);
int myBackEndLogEntry(void* frontEndToken, void* backEndToken, int severity, const char* text, std::size_t length);

} // namespace hm::logging
