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

// The one rule of the readers and the writers: a file's profile is applied to the RGB
// samples read from it only when the file stores colours (RGB, YCbCr, a palette's) and
// the profile is for RGB.  A writer keeps an old file's profile by the same rule, since
// the file it writes is RGB: grey samples read without their profile would otherwise
// change tones when every viewer applies it to the new file.
inline bool iccProfileApplies(bool fileStoresColours, const std::uint8_t* data, std::size_t size) noexcept
{
    return fileStoresColours && iccProfileFitsRGB(data, size);
}

inline bool iccProfileApplies(bool fileStoresColours, const std::vector<std::uint8_t>& profile) noexcept
{
    return iccProfileApplies(fileStoresColours, profile.data(), profile.size());
}

} // namespace hm
