#pragma once
// The typed layer between BasicForkJoinTask and the task kinds.  Only the void
// instance exists: the pool's tasks deliver their results through their own fields.

#include "util/fj/BasicForkJoinTask.h"

namespace hm::util::fj {

template <class Result>
class ForkJoinTask;

template <>
class ForkJoinTask<void> : public BasicForkJoinTask {
};

} // namespace hm::util::fj
