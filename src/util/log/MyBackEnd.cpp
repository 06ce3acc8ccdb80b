/*
 * Log entries go into one ring per thread, and a dump merges the rings into one text file. The
 * hooks at the end find the single back end through an atomic pointer and hand the text to
 * logEntry, which appends it to the calling thread's ring. A thread's first entry takes a ring
 * under lock_, an idle one if possible, and thread exit makes it idle again. A dump picks a new
 * file, pauses the rings, merges them by stamp through a heap, closes the file and resumes the
 * rings.
 */
#include "util/log/MyBackEnd.h"

#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/SecureFile.h"
#include "util/log/TimeStamp.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

namespace hm::logging {

namespace {

// Both are constant-initialised, so code that logs during another file's static initialisation
// finds them ready. Null with detached false means nothing is attached yet; null with detached
// true means the back end was shut and entries are dropped.
constinit std::atomic<MyBackEnd*> published{nullptr};
constinit std::atomic<bool> detached{false};
// The one back end ever built; never destroyed, because threads may log until the
// process is gone.
constinit MyBackEnd* theBackEnd = nullptr;
// Fast path to the calling thread's record; the thread-specific pointer is only there
// for its clean-up at thread exit.
thread_local MyBackEnd::PerThread* threadRecordCache = nullptr;

std::string threadIdText()
{
    std::ostringstream os;
    os << boost::this_thread::get_id();
    return os.str();
}

std::string quoted(const std::string& path)
{
    std::string s = "\"";
    for (char c : path) {
        if (c == '"' || c == '&')
            s += '&';
        s += c;
    }
    return s + '"';
}

// A place in one ring during a dump. The stamp is read from the ring at each comparison, so the
// heap order holds only while the ring is paused.
struct Cursor {
    LogRing* ring;
    std::uint32_t oldest;
    std::size_t index; // 0 = newest
    std::uint64_t stamp() const noexcept { return ring->newest(index).stamp; }
};

// The standard heap functions keep the greatest element in front, so comparing by less-than brings
// out the newest entry first.
struct OlderStamp {
    bool operator()(const Cursor& a, const Cursor& b) const noexcept { return a.stamp() < b.stamp(); }
};

std::string gapBetween(std::uint64_t newer, std::uint64_t older, std::int64_t hz)
{
    if (hz < 1000)
        return "?";
    const unsigned __int128 ticks = newer >= older ? newer - older : 0;
    // hz / 1000 is ticks per millisecond, hence the guard above against a zero divisor. 3000 ticks
    // at 3 GHz give 3000 * 1000000 / 3000000 = 1000 ns. In 64 bits the product would overflow
    // within two hours' worth of such ticks.
    const unsigned __int128 ns = ticks * 1000000u / static_cast<std::uint64_t>(hz / 1000);
    return gapText(ns > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(ns));
}

} // namespace

std::string gapText(std::uint64_t ns)
{
    if (ns == 0)
        return "0";
    const std::string d = std::to_string(ns);
    const std::size_t k = d.size();
    if (k <= 3)
        return d + "n";
    if (k >= 13)
        return d.substr(0, k - 9) + "s";
    static const char units[] = "ums";
    // For 12345678, k is 8, so group is 1 (m) and point is 2, which gives "12.34m". Four digits
    // are kept and the rest cut off, not rounded.
    const std::size_t group = (k - 1) / 3 - 1; // 0 for u, 1 for m, 2 for s
    const std::size_t point = k - 3 * (group + 1);
    return d.substr(0, point) + "." + d.substr(point, 4 - point) + units[group];
}

std::string timeText()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::localtime_r(&ts.tv_sec, &tm);
    char buf[39];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, ".%06ld", static_cast<long>(ts.tv_nsec / 1000));
    return buf;
}

// At thread exit the thread-specific pointer calls retire instead of deleting the record, which
// everyPerThread_ still points to.
MyBackEnd::MyBackEnd() : perThread_(&MyBackEnd::retire) {}

MyBackEnd* MyBackEnd::instance() noexcept { return published.load(std::memory_order_acquire); }

MyBackEnd& MyBackEnd::attach()
{
    // Built once even if several threads arrive together; an attach after a detach publishes the
    // same object again, old rings included.
    static MyBackEnd* const backEnd = [] {
        auto* b = new MyBackEnd;
        theBackEnd = b;
        return b;
    }();
    detached.store(false, std::memory_order_relaxed);
    published.store(backEnd, std::memory_order_release);
    return *backEnd;
}

void MyBackEnd::detach() noexcept
{
    // The flag goes first: a thread that reads the null released below, through the acquire in
    // instance(), then also sees detached set and does not attach again.
    detached.store(true, std::memory_order_relaxed);
    published.store(nullptr, std::memory_order_release);
}

void MyBackEnd::retire(PerThread* pt)
{
    if (theBackEnd == nullptr || pt == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> g(theBackEnd->lock_);
    theBackEnd->idle_.push_back(pt);
    // Whatever this thread logs later must take a new record, as the ring may pass to another
    // thread once the lock is released.
    if (threadRecordCache == pt)
        threadRecordCache = nullptr;
}

// Both references serve logEntry: the first entry shares its stamp with the THREAD line put before
// it, and that line's length counts towards the returned sum.
MyBackEnd::PerThread* MyBackEnd::threadRecord(std::uint64_t& stamp, std::size_t& stored)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    const int number = threadCount_.fetch_add(1, std::memory_order_relaxed) + 1;
    PerThread* pt;
    if (!idle_.empty()) {
        pt = idle_.back();
        idle_.pop_back();
        pt->number = number;
        pt->ring->setNumber(number);
    } else {
        auto fresh = std::make_unique<PerThread>(PerThread{number, std::make_unique<LogRing>(number)});
        // Room is made first, so that push_back cannot throw after release() and leave the record
        // without an owner.
        everyPerThread_.reserve(everyPerThread_.size() + 1);
        pt = fresh.release();
        everyPerThread_.push_back(pt);
    }
    perThread_.reset(pt);
    threadRecordCache = pt;
    // Stamped once the ring is ours: a ring passed on from an ended thread holds entries
    // newer than any stamp taken before we waited for the lock.
    stamp = TimeStamp::now();
    const std::string id = threadIdText();
    stored += pt->ring->append(LogRing::kThreadKind, stamp, id.data(), id.size());
    return pt;
}

int MyBackEnd::logEntry(int severity, const char* text, std::size_t length)
{
    std::size_t total = 0;
    std::uint64_t stamp;
    PerThread* pt = threadRecordCache;
    if (pt == nullptr)
        pt = threadRecord(stamp, total);
    else
        stamp = TimeStamp::now();
    total += pt->ring->append(severity, stamp, text, length);
    // Counted over all threads: the 2048th entry, the 4096th and so on are followed by a dated
    // line in the ring of the thread that logged them.
    if ((entryCount_.fetch_add(1, std::memory_order_relaxed) + 1) % 2048 == 0)
        total += appendSection(*pt, "");
    return static_cast<int>(total);
}

std::size_t MyBackEnd::appendSection(PerThread& pt, const char* suffix)
{
    char buf[128];
    const int n = std::snprintf(buf, sizeof buf, "======== %s ========%s", timeText().c_str(), suffix);
    // A negative snprintf result becomes length 0; cast as it is, it would turn into a huge size.
    return pt.ring->append(LogRing::kSectionKind, TimeStamp::now(), buf, static_cast<std::size_t>(std::max(n, 0)));
}

void MyBackEnd::appendEndLine()
{
    if (threadRecordCache != nullptr)
        appendSection(*threadRecordCache, " END");
}

void MyBackEnd::setDumpPath(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    dumpPath_ = path;
}

std::string MyBackEnd::dumpPath() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return dumpPath_;
}

int MyBackEnd::currentThreadNumber() const noexcept
{
    return threadRecordCache != nullptr ? threadRecordCache->number : 0;
}

std::size_t MyBackEnd::ringCount() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return everyPerThread_.size();
}

void MyBackEnd::dumpIfRecorded() noexcept
{
    MyBackEnd* backEnd = instance();
    if (backEnd == nullptr)
        return;
    // Taking the lock may throw, and an exception leaving a noexcept method would end the process.
    try {
        if (backEnd->ringCount() == 0)
            return;
    } catch (...) {
        return;
    }
    backEnd->dump();
}

void MyBackEnd::dump() noexcept
{
    std::fputs("MyBackEnd::dump\n", stderr);
    try {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (everyPerThread_.empty()) {
            std::fputs("WEIRD: everyPerThread is empty!\n", stderr);
            return;
        }
        // Names from the environment or the user's settings are not followed by a
        // process that runs with raised rights.
        const bool trusted = !SecureFile::raisedRights();
        // dumpPath_ comes before HM_LOG, and an empty HM_LOG counts as unset; with neither, a
        // random name in the temporary folder is used.
        const char* env = trusted ? std::getenv("HM_LOG") : nullptr;
        std::string path;
        if (trusted && !dumpPath_.empty())
            path = dumpPath_;
        else if (env != nullptr && *env != '\0')
            path = env;
        else {
            path = SecureFile::tempFolder() + SecureFile::uniqueName("hm.dump.%%%%%%");
            std::fprintf(stderr, "dumping to %s\n", quoted(path).c_str());
        }
        std::FILE* f = SecureFile::createExclusiveStream(path);
        // One retry under a longer name, such as x.log.3fa09c for x.log; other errors go straight
        // to the message below.
        if (f == nullptr && errno == EEXIST) {
            // Never overwrite: an earlier dump (or someone else's file) keeps its name.
            path += SecureFile::uniqueName(".%%%%%%");
            std::fprintf(stderr, "dumping to %s\n", quoted(path).c_str());
            f = SecureFile::createExclusiveStream(path);
        }
        if (f == nullptr) {
            std::fputs("Couldn't open dump log file!!\n", stderr);
            return;
        }
        dumpFile_ = f;
        dumpTo(f);
        dumpFile_ = nullptr;
    } catch (...) {
        std::fputs("Couldn't open dump log file!!\n", stderr);
    }
}

void MyBackEnd::dumpTo(std::FILE* f) noexcept
{
    using util::panicFile;
    if (panicFile() != nullptr) {
        std::fprintf(f, "PANIC on thread %02d at %s:%d\n", util::panicThreadNumber(), panicFile(), util::panicLine());
        std::fprintf(f, "| %s\n\n", util::panicMessage());
    }
    // Asked for before the rings are paused, as it may sleep just after start-up.
    const std::int64_t hz = TimeStamp::ticksPerSecond();
    std::fprintf(f, "CPU FREQUENCY: %lld\n\n", static_cast<long long>(hz));
    std::fprintf(f, "== %015llX    DUMP ======== %s ======== DUMP\n",
                 static_cast<unsigned long long>(TimeStamp::now()), timeText().c_str());

    // dump() already holds this lock, hence the recursive mutex. It keeps rings from being added
    // or handed on during the merge.
    std::lock_guard<std::recursive_mutex> g(lock_);
    PerThread* own = threadRecordCache;
    for (PerThread* pt : everyPerThread_)
        pt->ring->pause(pt != own);
    try {
        std::vector<Cursor> heap;
        heap.reserve(everyPerThread_.size());
        for (PerThread* pt : everyPerThread_)
            if (pt->ring->size() > 0)
                heap.push_back(Cursor{pt->ring.get(), pt->ring->oldestValidPosition(), 0});
        std::make_heap(heap.begin(), heap.end(), OlderStamp());
        const int panicNumber = util::panicThreadNumber();
        bool panicLineWritten = false;
        std::uint64_t previous = heap.empty() ? 0 : heap.front().stamp();
        while (!heap.empty()) {
            std::pop_heap(heap.begin(), heap.end(), OlderStamp());
            Cursor& c = heap.back();
            const LogRing::Entry& e = c.ring->newest(c.index);
            // As newer lines come first, the marker stands above the newest entry of the panicking
            // thread's ring; the flag keeps it to one.
            if (panicNumber != 0 && c.ring->number() == panicNumber && !panicLineWritten) {
                std::fprintf(f, "%02d %015llX  %6s %8s >>> PANIC PANIC PANIC <<<\n", panicNumber,
                             static_cast<unsigned long long>(e.stamp), "PANIC", "PANIC");
                panicLineWritten = true;
            }
            const std::string gap = gapBetween(previous, e.stamp, hz);
            const char* text = c.ring->textOf(e, c.oldest);
            const int kind = LogRing::kindOf(e.word);
            const int number = LogRing::numberOf(e.word);
            const auto stamp = static_cast<unsigned long long>(e.stamp);
            // Kinds from 0 up hold the severity in the low four bits and the facility above them:
            // 37 is facility 2, severity 5.
            if (kind >= 0)
                std::fprintf(f, "%02d %015llX  %6s %6s.%c  %s\n", number, stamp, gap.c_str(), facilityName(kind >> 4),
                             severityLetter(kind & 15), text);
            else if (kind == LogRing::kThreadKind)
                std::fprintf(f, "%02d %015llX  %6s   THREAD  %s\n", number, stamp, gap.c_str(), text);
            else if (kind == LogRing::kSectionKind)
                std::fprintf(f, "== %015llX  %6s %s\n", stamp, gap.c_str(), text);
            previous = e.stamp;
            // pop_heap moved this cursor to the back. It either leaves the heap there or, now at
            // its next older entry, is sifted into its new place.
            if (++c.index >= c.ring->size()) {
                std::fprintf(f, "%02d %015llX  %6s %8s >>> BUFFER END BUFFER END <<<\n", c.ring->number(),
                             static_cast<unsigned long long>(previous), "-", "--------");
                heap.pop_back();
            } else {
                std::push_heap(heap.begin(), heap.end(), OlderStamp());
            }
        }
    } catch (...) {
        std::fputs("MyBackEnd::dumpTo: out of memory\n", stderr);
    }
    std::fputs("\n==>> END DUMP END DUMP <<==\n\n", f);
    std::fflush(f);
    std::fclose(f);
    // Reached after a failed merge too, so running out of memory does not leave the rings paused.
    for (PerThread* pt : everyPerThread_)
        pt->ring->resume();
}

int myBackEndInit(const char*, int, const void*, void*, void** token)
{
    MyBackEnd& b = MyBackEnd::attach();
    if (token != nullptr)
        *token = &b;
    return 0;
}

void myBackEndUninit(void*)
{
    if (MyBackEnd* b = MyBackEnd::instance()) {
        b->appendEndLine();
        MyBackEnd::detach();
    }
}

int myBackEndLogEntry(void*, void*, int severity, const char* text, std::size_t length)
{
    MyBackEnd* b = MyBackEnd::instance();
    if (b == nullptr) {
        // Only a back end that was never attached is created here; after a detach the entry is
        // dropped.
        if (detached.load(std::memory_order_relaxed))
            return 0;
        b = &MyBackEnd::attach();
    }
    return b->logEntry(severity, text, length);
}

namespace {
// The back end exists from start-up, as the rings of the first threads should.
[[maybe_unused]] const int attachedAtStart = myBackEndInit(nullptr, 1, nullptr, nullptr, nullptr);
} // namespace

} // namespace hm::logging
