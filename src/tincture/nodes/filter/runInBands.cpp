#include "tincture/nodes/filter/runInBands.h"

#include "tincture/nodes/forkRowBands.h"

#include <algorithm>

namespace hm {

namespace {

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
    forkRowBands(begin, end, static_cast<int>(bands), 1, band);
}

} // namespace hm
