#pragma once
// The failure of work that was cancelled before it was complete (a cancelled run, a
// forked part dropped by a cancel sweep).  Cancelling is normal use: a task ending with
// this error is no fault, and nothing about it reaches the terminal.

#include <stdexcept>
#include <string>

namespace hm::util::fj {

class TaskCancelled : public std::runtime_error {
public:
    explicit TaskCancelled(const std::string& what) : std::runtime_error(what) {}
};

} // namespace hm::util::fj
