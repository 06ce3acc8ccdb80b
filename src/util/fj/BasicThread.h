#pragma once
// One operating-system thread of the fork-join pool.
//
// start runs the subclass's run on a new boost::thread at one of six priorities.  park
// and unpark are a one-permit sleep on the thread's own lock: unpark makes one permit
// pending however often it is called, park uses it up or sleeps until one comes.  An
// interrupted thread never sleeps in park again.
//
// Threads: start, join, interrupt, unpark and isInterrupted from any thread (join by
// one thread at a time; only the first join waits); park only on the thread itself.
// An exception other than boost::thread_interrupted that leaves run ends the process
// through the fatal panic path.
//
// Priorities map onto the thread's nice value; a level that needs rights the process
// lacks is logged and the thread keeps the nice value it inherited.

#include <boost/thread/thread.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace hm::util::fj {

class BasicThread {
public:
    enum Priority : int {
        TIME_CRITICAL = 0,
        HIGHEST = 1,
        ABOVE_NORMAL = 2,
        NORMAL = 3,
        BELOW_NORMAL = 4,
        IDLE = 5,
    };

    BasicThread();
    BasicThread(const BasicThread&) = delete;
    BasicThread& operator=(const BasicThread&) = delete;
    // Detaches a thread that was never joined.
    virtual ~BasicThread();

    void start(int priority);
    void join();
    void interrupt();
    bool isInterrupted() const noexcept { return interrupted_.load(std::memory_order_acquire) != 0; }
    void park();
    void unpark();

    // The nice value a priority level asks for; any other value counts as NORMAL.
    static int niceFor(int priority) noexcept;

protected:
    // The thread body.
    virtual void run() = 0;

private:
    void threadMain(int priority);
    static void setPriority(int priority);
    void parkInterrupted(bool locked);

    std::mutex lock_;
    std::condition_variable condition_;
    bool mustWait_ = true;
    std::atomic<int> interrupted_{0};
    std::atomic<int> joinCount_{0};
    std::unique_ptr<boost::thread> thread_;
};

} // namespace hm::util::fj
