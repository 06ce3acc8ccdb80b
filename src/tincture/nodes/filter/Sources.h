#pragma once
// Carries a filter's number of sources as a type; no data.

namespace hm {

template <int N>
struct Sources {
    static_assert(N >= 1 && N <= 3, "a filter reads one, two or three sources");
    static constexpr int count = N;
};

} // namespace hm
