// hm-bench filter: one filter over a whole image on the fork-join pool.
//
//   hm-bench filter --list
//   hm-bench filter NAME [knob=value ...] [--size WxH] [--depth 8|16] [--workers N]

#include "Bench.h"
#include "FilterBench.h"

#include <cstdio>

namespace {

int filterBench(const hm::bench::Args& args)
{
    if (!args.empty() && args[0] == "--list") {
        for (const auto& [name, make] : hm::bench::filters())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    return 1;
}

const hm::bench::Register registerFilter("filter", filterBench);

} // namespace
