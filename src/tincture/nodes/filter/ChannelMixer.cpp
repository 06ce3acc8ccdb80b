#include "tincture/nodes/filter/ChannelMixer.h"

#include "tincture/nodes/filter/TargetClones.h"

#include <algorithm>

namespace hm {

namespace {

// Pixels per chunk: the channel planes of one chunk stay in L1.
constexpr int kChunk = 64;

// fromSum<RGB8> in 32 bits and without branches, so that it fits vector lanes.  The
// quotient lies in -65536 .. 65535; an offset clamped to +-2^20 keeps the sum in 32 bits
// and gives the same clamped sample.
inline std::uint8_t sample8(double sum, std::int32_t offset) noexcept
{
    const double s = sum * (1.0 / 32768);
    const double bounded = s < -65536.0 ? -65536.0 : s > 65535.0 ? 65535.0 : s;
    const std::int32_t q = sum == sum ? static_cast<std::int32_t>(bounded) : 0;
    const std::int32_t v = q + offset;
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Four double lanes with AVX2.
HM_AVX2_CLONES
void mixChunks8(const double (&w)[3][3], const std::int32_t (&offset)[3], int outputs, const std::uint8_t* src,
                std::uint8_t* dst, int width) noexcept
{
    for (int p = 0; p < width; p += kChunk) {
        const int n = std::min(kChunk, width - p);
        const std::uint8_t* in = src + 3 * p;
        double r[kChunk], g[kChunk], b[kChunk];
        for (int i = 0; i < n; ++i) {
            r[i] = in[3 * i];
            g[i] = in[3 * i + 1];
            b[i] = in[3 * i + 2];
        }
        std::uint8_t mixed[3][kChunk];
        for (int k = 0; k < outputs; ++k)
            for (int i = 0; i < n; ++i)
                mixed[k][i] = sample8(w[k][0] * r[i] + w[k][1] * g[i] + w[k][2] * b[i] + 16384.0, offset[k]);
        for (int k = outputs; k < 3; ++k)
            std::copy_n(mixed[outputs - 1], n, mixed[k]);
        std::uint8_t* out = dst + 3 * p;
        for (int i = 0; i < n; ++i) {
            out[3 * i] = mixed[0][i];
            out[3 * i + 1] = mixed[1][i];
            out[3 * i + 2] = mixed[2][i];
        }
    }
}

} // namespace

void ChannelMixer::mixRow8(const ChannelMixer* mixers, int outputs, const std::uint8_t* src, std::uint8_t* dst,
                           int width) noexcept
{
    double w[3][3] = {};
    std::int32_t offset[3] = {};
    for (int k = 0; k < outputs; ++k) {
        w[k][0] = mixers[k].red;
        w[k][1] = mixers[k].green;
        w[k][2] = mixers[k].blue;
        offset[k] = std::clamp<std::int32_t>(mixers[k].offset, -(1 << 20), 1 << 20);
    }
    mixChunks8(w, offset, outputs, src, dst, width);
}

} // namespace hm
