#pragma once
// A FIFO that nothing writes to, for the tests that every open of a named file refuses it
// rather than waits on it, and a run of the call under test that cannot hang the suite.

#include <chrono>
#include <functional>
#include <string>

namespace hm::test {

// A FIFO at `path` for as long as the object lives.
class FifoWithoutWriter {
public:
    explicit FifoWithoutWriter(std::string path);
    ~FifoWithoutWriter();
    FifoWithoutWriter(const FifoWithoutWriter&) = delete;
    FifoWithoutWriter& operator=(const FifoWithoutWriter&) = delete;
    const std::string path;
};

// Runs call on the calling thread; true when it returned (or threw) within the deadline.
// When it has not, the call is waiting on the FIFO: its other end is opened and closed
// until the call returns, so that code that waits fails its test instead of hanging it
// (and the process ends when even that does not free it).  The deadline is generous: a
// call that does not wait returns long before it.
bool returnsWithoutWaiting(const std::string& fifo, const std::function<void()>& call,
                           std::chrono::seconds deadline = std::chrono::seconds(30));

} // namespace hm::test
