// A recipe of N stylets with K knobs each written into the filter's scripting descriptor
// and read back, over the test host (medians of --reps runs).  The cost should grow with
// the recipe, nothing faster: 300 stylets within 12 times the cost of 30.
#include "Bench.h"

#include "hosttest/fakehost/FakeHost.h"
#include "plugin/host/EnhancedFilterRecord.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

double usSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

int descriptorBench(const hm::bench::Args& args)
{
    using hm::bench::option;
    const int stylets = int(hm::bench::wholeNumber(option(args, "--stylets", "30"), "--stylets", 0, INT_MAX));
    const int knobs = int(hm::bench::wholeNumber(option(args, "--knobs", "8"), "--knobs", 0, INT_MAX));
    const int reps = hm::bench::positiveCount(option(args, "--reps", "7"), "--reps");

    std::string text = "photoshop saved\n";
    for (int s = 0; s < stylets; ++s) {
        text += "look" + std::to_string(s) + ":Look " + std::to_string(s) + "\n\\expanded\n\\shown\n";
        for (int k = 0; k < knobs; ++k)
            text += "\tknob" + std::to_string(k) + "\t" + std::to_string(0.125 * k) + "\n";
    }

    hm::fake::FakeHost host;
    auto* record = static_cast<hm::ps::EnhancedFilterRecord*>(host.filterRecord());
    std::vector<double> writes, reads;
    std::size_t bytes = 0;
    for (int r = 0; r < reps; ++r) {
        auto start = std::chrono::steady_clock::now();
        record->writeRecipeDescriptor(text);
        writes.push_back(usSince(start));
        start = std::chrono::steady_clock::now();
        bytes = record->readRecipeDescriptor().size();
        reads.push_back(usSince(start));
    }
    hm::bench::print("write_us", hm::bench::median(writes), "us");
    hm::bench::print("read_us", hm::bench::median(reads), "us");
    hm::bench::print("text_bytes", double(bytes), "bytes");
    hm::bench::print("live_handles", double(host.leakedHandles() + std::size_t(host.liveSuites())), "handles");
    return 0;
}

const hm::bench::Register reg("descriptor", descriptorBench);

} // namespace
