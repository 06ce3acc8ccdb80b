/*
 * Picks the ICC profile that goes with RGB samples read from a file, and builds an RGB profile out
 * of a grey one with Little CMS. profileOfRGBSamples is the entry for readers; it turns to
 * rgbProfileForGrey only when the file stores no colours. A step that fails there gives an empty
 * vector, meaning no profile.
 */
#include "tincture/GreyProfile.h"

#include "tincture/ICCProfileSpace.h"
#include "tincture/LcmsHandles.h"

#include <lcms2.h>

namespace hm {

namespace {

struct Context {
    cmsContext handle = cmsCreateContext(nullptr, nullptr);
    ~Context()
    {
        if (handle != nullptr)
            cmsDeleteContext(handle);
    }
};

struct Curve {
    cmsToneCurve* handle;
    ~Curve()
    {
        if (handle != nullptr)
            cmsFreeToneCurve(handle);
    }
};

} // namespace

std::vector<std::uint8_t> rgbProfileForGrey(const std::vector<std::uint8_t>& grey)
{
    // Declared before the profiles and the curve, so it is destroyed after them; they were made in
    // this context.
    const Context c;
    if (c.handle == nullptr || grey.empty())
        return {};
    const LcmsProfile in{cmsOpenProfileFromMemTHR(c.handle, grey.data(), cmsUInt32Number(grey.size()))};
    if (in.handle == nullptr || cmsGetColorSpace(in.handle) != cmsSigGrayData)
        return {};
    // A grey profile of tables without a tone curve (rare) is left out, as before.
    const auto* tag = static_cast<const cmsToneCurve*>(cmsReadTag(in.handle, cmsSigGrayTRCTag));
    // The tag's curve belongs to the open profile, so Curve owns and frees a copy of it.
    const Curve tone{tag != nullptr ? cmsDupToneCurve(tag) : nullptr};
    if (tone.handle == nullptr)
        return {};
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // One curve serves all three channels, so equal R, G and B stay neutral.
    cmsToneCurve* curves[3] = {tone.handle, tone.handle, tone.handle};
    const LcmsProfile rgb{cmsCreateRGBProfileTHR(c.handle, &white, &primaries, curves)};
    if (rgb.handle == nullptr)
        return {};
    if (auto* description = static_cast<cmsMLU*>(cmsReadTag(in.handle, cmsSigProfileDescriptionTag)))
        cmsWriteTag(rgb.handle, cmsSigProfileDescriptionTag, description);
    // The first save only asks for the size, the second fills the buffer.
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(rgb.handle, nullptr, &size) || size == 0)
        return {};
    std::vector<std::uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(rgb.handle, bytes.data(), &size))
        return {};
    bytes.resize(size);
    return bytes;
}

std::vector<std::uint8_t> profileOfRGBSamples(bool fileStoresColours, const std::vector<std::uint8_t>& profile)
{
    if (iccProfileApplies(fileStoresColours, profile))
        return profile;
    // A grey file carrying an RGB profile also comes here and gets none, since its colour space is
    // not grey.
    return fileStoresColours ? std::vector<std::uint8_t>() : rgbProfileForGrey(profile);
}

} // namespace hm
