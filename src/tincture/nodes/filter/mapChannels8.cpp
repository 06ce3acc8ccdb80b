#include "tincture/nodes/filter/mapChannels8.h"

#include <cstring>

namespace hm {

void mapChannels8(const ChannelTables8& tables, const std::uint8_t* src, std::uint8_t* dst, int width) noexcept
{
    const std::uint8_t* __restrict t[3] = {tables[0], tables[1], tables[2]};
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        std::uint64_t words[3];
        std::memcpy(words, src + 3 * x, sizeof words);
        for (int w = 0; w < 3; ++w) {
            std::uint64_t out = 0;
            for (int j = 0; j < 8; ++j)
                out |= std::uint64_t(t[(w * 8 + j) % 3][(words[w] >> (8 * j)) & 255]) << (8 * j);
            words[w] = out;
        }
        std::memcpy(dst + 3 * x, words, sizeof words);
    }
    for (int i = 3 * x; i < 3 * width; i += 3) {
        const std::uint8_t r = t[0][src[i]], g = t[1][src[i + 1]], b = t[2][src[i + 2]];
        dst[i] = r;
        dst[i + 1] = g;
        dst[i + 2] = b;
    }
}

} // namespace hm
