#pragma once
// What an ICC profile says about the pixels it describes.  The engine's images hold RGB
// samples, so a profile written for greyscale or CMYK data must not travel with them: a
// reader that converts such a file drops the profile, and a writer does not carry it
// over from the file it replaces.  Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace hm {

// False only when the profile's header names a data colour space other than RGB; a
// profile too short to tell is given the benefit of the doubt.
inline bool iccProfileFitsRGB(const std::uint8_t* data, std::size_t size) noexcept
{
    constexpr std::size_t kSpaceAt = 16;  // the data colour space signature
    return size < kSpaceAt + 4 || std::memcmp(data + kSpaceAt, "RGB ", 4) == 0;
}

inline bool iccProfileFitsRGB(const std::vector<std::uint8_t>& profile) noexcept
{
    return iccProfileFitsRGB(profile.data(), profile.size());
}

} // namespace hm
