/*
 * Converts RGB pixels of 8 or 16 bits per channel to 8-bit BGRA for the monitor, through
 * littleCMS. getTransform links the picture's embedded profile, or sRGB in its place, to the
 * monitor's profile and may return null; the applyIccTransform overloads accept that null and then
 * only reorder and narrow the channels. The pixel format is fixed when the transform is made, so
 * one built for 16 bits belongs with the 16-bit overload and one built for 8 bits with the other.
 */
#include "orvane/gui/qt/MonitorTransform.h"

#include "orvane/gui/qt/platform/MonitorProfile.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hm {

using logging::formatPointer;

namespace {

std::string quotedDescription(cmsHPROFILE profile)
{
    return "\"" + profileDescription(profile) + "\"";
}

} // namespace

std::string profileDescription(cmsHPROFILE profile)
{
    // The first call, without a buffer, only asks for the size, which counts the terminating NUL;
    // the second fills the text.
    const cmsUInt32Number size = cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", nullptr, 0);
    if (size == 0)
        return {};
    std::string text(size, '\0');
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(), size);
    // If the text is all NULs, find_last_not_of gives npos, and npos + 1 wraps to 0, so everything
    // is erased.
    text.erase(text.find_last_not_of('\0') + 1);
    return text;
}

void littleCmsErrorHandler(cmsContext, cmsUInt32Number code, const char* text)
{
    std::fprintf(stderr, "littleCMS error %i: %s\n", static_cast<int>(code), text);
    HM_LOG(GUI_EMERGENCY, "littleCMS error ", code, ": ", text);
}

// The caller owns the returned transform and frees it with cmsDeleteTransform.
cmsHTRANSFORM getTransform(const std::vector<std::uint8_t>& iccProfile, int bitsPerChannel)
{
    HM_LOG(GUI_NOTICE, "getTransform icc len=", iccProfile.size());
    cmsSetLogErrorHandler(littleCmsErrorHandler);

    cmsHPROFILE input = nullptr;
    if (!iccProfile.empty()) {
        HM_LOG(GUI_NOTICE, "cmsOpenProfileFromMem (", iccProfile.size(), " bytes)");
        input = cmsOpenProfileFromMem(iccProfile.data(), static_cast<cmsUInt32Number>(iccProfile.size()));
    }
    if (input) {
        HM_LOG(GUI_NOTICE, "using embedded ICC input profile: ", quotedDescription(input));
    } else {
        HM_LOG(GUI_WARNING, "couldn't determine image ICC profile, using sRGB");
        input = cmsCreate_sRGBProfile();
    }

    cmsHPROFILE output = getMonitorICCProfile();
    if (!input)
        HM_LOG(GUI_WARNING, "no input profile");
    if (output)
        HM_LOG(GUI_NOTICE, "output profile: ", quotedDescription(output));
    else
        HM_LOG(GUI_WARNING, "no output profile");

    // Any other bit depth, or a missing profile on either side, ends in a null transform.
    const bool linkable = input && output && (bitsPerChannel == 8 || bitsPerChannel == 16);
    // Captures by reference, so a second call links whatever profile input holds by then.
    const auto link = [&] {
        return cmsCreateTransform(input, bitsPerChannel == 8 ? TYPE_RGB_8 : TYPE_RGB_16, output, TYPE_BGRA_8,
                                  INTENT_PERCEPTUAL, 0);
    };
    cmsHTRANSFORM transform = linkable ? link() : nullptr;
    if (!transform && linkable && !iccProfile.empty()) {
        // A damaged embedded profile opens but does not link: the picture is shown as
        // sRGB, still through the monitor's profile.
        HM_LOG(GUI_WARNING, "the picture's ICC profile does not link, using sRGB");
        // Closed before input is overwritten, since the close at the end reaches only the
        // replacement.
        cmsCloseProfile(input);
        input = cmsCreate_sRGBProfile();
        transform = link();
    }
    if (!transform)
        HM_LOG(GUI_WARNING, "failed to get CMS transform");

    // A finished transform no longer needs its profiles, so both can be closed here.
    if (input)
        cmsCloseProfile(input);
    if (output)
        cmsCloseProfile(output);
    HM_LOG(GUI_INFO, "transform input format: ", transform ? cmsGetTransformInputFormat(transform) : 0u);
    HM_LOG(GUI_INFO, "transform output format: ", transform ? cmsGetTransformOutputFormat(transform) : 0u);
    HM_LOG(GUI_NOTICE, "getTransform returning ", formatPointer(transform));
    return transform;
}

void applyIccTransform(cmsHTRANSFORM transform, const std::uint8_t* rgb, std::uint8_t* bgra, int count)
{
    if (!transform) {
        for (int i = 0; i < count; ++i, rgb += 3, bgra += 4) {
            bgra[0] = rgb[2];
            bgra[1] = rgb[1];
            bgra[2] = rgb[0];
            bgra[3] = 0xFF;
        }
        return;
    }
    // The library writes colour only; the alpha bytes keep what they held.
    std::memset(bgra, 0xFF, std::size_t(count) * 4);
    cmsDoTransform(transform, rgb, bgra, static_cast<cmsUInt32Number>(count));
}

void applyIccTransform(cmsHTRANSFORM transform, const std::uint16_t* rgb, std::uint8_t* bgra, int count)
{
    if (!transform) {
        // Full scale 32768 shifts to 256, one too many for a byte, hence the cap at 255; 16384
        // gives 128.
        const auto to8 = [](std::uint16_t v) { return static_cast<std::uint8_t>(std::min(v >> 7, 255)); };
        for (int i = 0; i < count; ++i, rgb += 3, bgra += 4) {
            bgra[0] = to8(rgb[2]);
            bgra[1] = to8(rgb[1]);
            bgra[2] = to8(rgb[0]);
            bgra[3] = 0xFF;
        }
        return;
    }
    std::memset(bgra, 0xFF, std::size_t(count) * 4);
    // The library's 16-bit range is 0..65535; the engine's full scale is 32768.
    constexpr int kChunk = 256;
    // Scaling goes through a fixed stack buffer of 256 pixels, so a long row needs no allocation.
    std::uint16_t scaled[kChunk * 3];
    for (int done = 0; done < count; done += kChunk) {
        const int n = std::min(kChunk, count - done);
        for (int i = 0; i < n * 3; ++i) {
            const std::uint32_t v = std::min<std::uint32_t>(rgb[std::size_t(done) * 3 + i], 32768);
            // Adding 16384 rounds to nearest: 32768 becomes 65535 and 16384 becomes 32768. The
            // clamp above keeps the product within 32 bits and the result within 16.
            scaled[i] = static_cast<std::uint16_t>((v * 65535 + 16384) >> 15);
        }
        cmsDoTransform(transform, scaled, bgra + std::size_t(done) * 4, static_cast<cmsUInt32Number>(n));
    }
}

} // namespace hm
