#pragma once
// The colour transform of the preview and the thumbnails: from the image's own ICC
// profile (sRGB when it has none or it is unreadable) to the monitor's profile, RGB
// with 8 or 16 bits per sample in, 8-bit BGRA out (the byte order of a 32-bit RGB
// QImage).  Perceptual intent, no flags.
//
// Threads: transforms are made and deleted on the GUI thread; applyIccTransform may run
// on many threads at once over one transform (the library keeps no state between
// calls), as the preview's conversion does on the pool's workers.

#include <lcms2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hm {

// A new transform the caller owns (cmsDeleteTransform), or null for a bit count other
// than 8 or 16 or when the library cannot make one.  Installs littleCmsErrorHandler.
cmsHTRANSFORM getTransform(const std::vector<std::uint8_t>& iccProfile, int bitsPerChannel);

// The profile's English description without trailing NULs; empty when it has none.
std::string profileDescription(cmsHPROFILE profile);

// Prints and logs the library's error reports; they stop nothing.
void littleCmsErrorHandler(cmsContext context, cmsUInt32Number code, const char* text);

// One run of `count` engine pixels (RGB, 8-bit samples, or 16-bit samples with full
// scale 32768) into BGRA with alpha 255.  A null transform is never applied: the
// samples are copied (16-bit ones / 128).  A transform must have been made by
// getTransform for the same sample width.
void applyIccTransform(cmsHTRANSFORM transform, const std::uint8_t* rgb, std::uint8_t* bgra, int count);
void applyIccTransform(cmsHTRANSFORM transform, const std::uint16_t* rgb, std::uint8_t* bgra, int count);

} // namespace hm
