#include "tincture/nodes/filter/runInBands.h"

#include "tincture/nodes/forkAndJoinAll.h"
#include "util/fj/ForkJoinWorkerThread.h"
#include "util/fj/RecursiveAction.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <vector>

namespace hm {

namespace {

class Band : public util::fj::RecursiveAction {
public:
    Band(const BandFunction& f, std::int32_t first, std::int32_t last) : f_(f), first_(first), last_(last) {}

protected:
    void compute() override { f_(first_, last_); }

private:
    const BandFunction& f_;
    const std::int32_t first_, last_;
};

// Enough samples per band that forking costs little; enough bands that eight workers
// share the few tiles of a large blur evenly.
constexpr std::int64_t kSamplesPerBand = std::int64_t(1) << 17;
constexpr std::int64_t kMaxBands = 16;
constexpr std::int64_t kMinItemsPerBand = 8;

} // namespace

void runInBands(std::int32_t begin, std::int32_t end, std::int64_t cost, const BandFunction& band)
{
    const std::int64_t items = std::int64_t(end) - begin;
    if (items <= 0)
        return;
    const std::int64_t most = std::min(kMaxBands, std::max<std::int64_t>(1, items / kMinItemsPerBand));
    const std::int64_t bands = std::clamp<std::int64_t>(cost / kSamplesPerBand, 1, most);
    if (bands == 1 || !util::fj::ForkJoinWorkerThread::currentOrNull()) {
        band(begin, end);
        return;
    }
    std::vector<boost::shared_ptr<Band>> forked;
    forked.reserve(static_cast<std::size_t>(bands));
    auto start = [&](std::int64_t b) { return static_cast<std::int32_t>(begin + items * b / bands); };
    for (std::int64_t b = 0; b < bands; ++b)
        forked.push_back(boost::make_shared<Band>(band, start(b), start(b + 1)));
    forkAndJoinWhole(forked);
}

} // namespace hm
