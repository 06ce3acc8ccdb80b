#pragma once
// Splits the rows [y0, y1) of one output tile into at most `parts` runs of whole
// multiples of `align` rows and calls band(first, end) for each.  On a pool worker the
// runs are forked, so idle workers can take them when a run has few large tiles, and
// every one is joined on every path before this returns or throws (forkAndJoinWhole: a
// run cancelled instead of run fails the tile).  Off the pool, or with one part, the
// runs are done inline, in order.  band must be safe to call for disjoint runs at once.

#include "tincture/nodes/forkAndJoinAll.h"
#include "util/fj/ForkJoinWorkerThread.h"
#include "util/fj/RecursiveAction.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace hm {

template <class Band>
class RowBandAction : public util::fj::RecursiveAction {
public:
    RowBandAction(const Band& band, std::int32_t first, std::int32_t end) : band_(band), first_(first), end_(end) {}

protected:
    void compute() override { band_(first_, end_); }

private:
    const Band& band_;
    const std::int32_t first_, end_;
};

template <class Band>
void forkRowBands(std::int32_t y0, std::int32_t y1, int parts, int align, const Band& band)
{
    const std::int64_t rows = std::int64_t(y1) - y0;
    if (rows <= 0)
        return;
    align = std::max(align, 1);
    const std::int64_t units = (rows + align - 1) / align;
    parts = static_cast<int>(std::clamp<std::int64_t>(parts, 1, units));
    if (parts == 1 || !util::fj::ForkJoinWorkerThread::currentOrNull()) {
        band(y0, y1);
        return;
    }
    auto start = [&](int p) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(y1, y0 + units * p / parts * align));
    };
    std::vector<boost::shared_ptr<RowBandAction<Band>>> forked;
    forked.reserve(parts);
    for (int p = 0; p < parts; ++p)
        forked.push_back(boost::make_shared<RowBandAction<Band>>(band, start(p), start(p + 1)));
    forkAndJoinWhole(forked);
}

} // namespace hm
