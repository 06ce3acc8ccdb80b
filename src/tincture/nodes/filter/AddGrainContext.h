#pragma once
// What the grain filter computes once per run (AddGrain::contextFor): the strength on
// the run's sample scale and the noise's standard deviation, which grows with the
// image's diagonal.  A plain value, read by every tile kernel at once.

#include <cstdint>

namespace hm {

struct AddGrainContext {
    std::int32_t range = 0;       // the range knob on the sample scale (255 -> 32768 for RGB16)
    std::int32_t seedRange = 0;   // the range knob itself: both depths draw the same noise
    float percent = 0.0f;
    std::int32_t width = 0;       // of the whole image
    std::int32_t height = 0;
    float diagonal = 0.0f;        // sqrt(width^2 + height^2)
    float sigmaBase = 0.0f;       // diagonal * range / 3500, at most full scale
    float sigma = 0.0f;           // sigmaBase * percent
    float mean = 0.0f;
    std::int32_t background = -1; // grey level under the grain on the sample scale (at most full
                                  // scale + 65536); < 0 adds to the source
};

} // namespace hm
