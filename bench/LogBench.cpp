// Cost of log statements: refused by the facility filter, and stored in the ring.
#include "Bench.h"

#include "util/log/Log.h"

#include <chrono>
#include <cstdlib>

namespace {

using namespace hm::logging;

double nsPer(long n, const std::chrono::steady_clock::time_point& start)
{
    // Dividing as double keeps fractions: 3,000,000 ns over 2,000,000 statements gives 1.5. n must
    // not be zero.
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / n;
}

int logBench(const hm::bench::Args& args)
{
    const long n = hm::bench::positiveCount(hm::bench::option(args, "--n", "2000000"), "--n");
    // With the level at Informational, the first loop's Debug statements are refused and the
    // second loop's Informational ones pass.
    FacilityGroup::instance().setLevel(TEST, Informational);
    int sink = 0;

    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i)
        HM_LOG(severity(TEST, Debug), "refused ", i, " ", formatPointer(&sink), " ", 0.5 * i);
    hm::bench::print("log.refused", nsPer(n, start), "ns/statement");

    // The clock restarts here so that the second figure leaves out the first loop and its
    // printing.
    start = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i)
        HM_LOG(severity(TEST, Informational), "stored ", i, " ", formatPointer(&sink));
    hm::bench::print("log.stored", nsPer(n, start), "ns/statement");
    return 0;
}

const hm::bench::Register reg("log", logBench);

} // namespace
