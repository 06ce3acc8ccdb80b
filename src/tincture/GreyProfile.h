#pragma once
// A grey file is read as RGB samples with R = G = B.  Its grey ICC profile says what the
// grey levels look like; the RGB profile made from it says the same of those samples, so
// the picture shows, and is written back, in its own tones rather than as sRGB.
// Pure function; any thread (a colour-engine context of its own per call).

#include <cstdint>
#include <vector>

namespace hm {

// An RGB display profile (sRGB primaries) whose every channel has the grey profile's
// tone curve, so that R = G = B = v gives the colour the grey profile gives v; empty when
// the bytes are not a grey profile with a tone curve that the colour engine reads.
std::vector<std::uint8_t> rgbProfileForGrey(const std::vector<std::uint8_t>& grey);

// The profile that goes with the RGB samples read from a file: the file's own where it
// applies (iccProfileApplies), the RGB equivalent of a grey file's grey profile, else none.
std::vector<std::uint8_t> profileOfRGBSamples(bool fileStoresColours, const std::vector<std::uint8_t>& profile);

} // namespace hm
