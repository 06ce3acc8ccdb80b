#include "FifoWithoutWriter.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace hm::test {

FifoWithoutWriter::FifoWithoutWriter(std::string p) : path(std::move(p))
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed for " + path);
}

FifoWithoutWriter::~FifoWithoutWriter() { std::remove(path.c_str()); }

bool returnsWithoutWaiting(const std::string& fifo, const std::function<void()>& call, std::chrono::seconds deadline)
{
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    bool freed = false;
    // The call runs on the caller's thread (a widget's on the GUI thread); the watch
    // frees it when it waits.
    std::thread watch([&] {
        std::unique_lock<std::mutex> held(lock);
        if (changed.wait_for(held, deadline, [&] { return finished; }))
            return;
        // A reader that closes before the write below costs this thread an EPIPE, not
        // the process a SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (int i = 0; i < 600 && !finished; ++i) {
            freed = true;
            held.unlock();
            // A reader blocked in open() gets bytes and an end of file, one blocked in
            // read() on a FIFO it also writes to (opened for update) gets bytes; a writer,
            // a reader.
            if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) {
                const char zeros[4096] = {};
                [[maybe_unused]] const ssize_t n = ::write(fd, zeros, sizeof zeros);
                ::close(fd);
            }
            if (const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                ::close(fd);
            held.lock();
            changed.wait_for(held, std::chrono::milliseconds(50), [&] { return finished; });
        }
        if (!finished) {
            std::cerr << "the call still waits on " << fifo << " after it was given an end; giving up" << std::endl;
            std::_Exit(1);
        }
    });
    try {
        call();
    } catch (...) {
        // Refusing the file is the caller's to check, not whether it threw.
    }
    {
        const std::lock_guard<std::mutex> held(lock);
        finished = true;
    }
    changed.notify_all();
    watch.join();
    return !freed;
}

} // namespace hm::test
