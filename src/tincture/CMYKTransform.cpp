/*
 * Opens the given profile in an lcms2 context of its own and builds one transform to 8-bit sRGB,
 * which convert then runs on the caller's pixels. Errors the engine reports reach engineMessage_
 * through the context's user data, and create adds that text to the exception it throws. The
 * context must exist first and go last, since profiles and transform are made in it.
 */
#include "tincture/CMYKTransform.h"

#include "tincture/LcmsHandles.h"

#include <stdexcept>

namespace hm {

namespace {

void keepMessage(cmsContext context, cmsUInt32Number, const char* text)
{
    auto* kept = static_cast<std::string*>(cmsGetContextUserData(context));
    if (kept != nullptr && kept->empty() && text != nullptr)
        *kept = text;
}

} // namespace

CMYKTransform::CMYKTransform(const std::vector<std::uint8_t>& profile, bool inverted, const std::string& what)
{
    // The context keeps the address of engineMessage_, so the object must stay where it was built.
    context_ = cmsCreateContext(nullptr, &engineMessage_);
    if (context_ == nullptr)
        throw std::runtime_error(what + ": cannot start the colour engine");
    cmsSetLogErrorHandlerTHR(context_, keepMessage);
    // The profiles are closed before the context they belong to.
    try {
        create(profile, inverted, what);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the context is freed here.
        release();
        throw;
    }
}

void CMYKTransform::create(const std::vector<std::uint8_t>& profile, bool inverted, const std::string& what)
{
    auto refuse = [&](const char* reason) {
        throw std::runtime_error(what + ": " + reason + (engineMessage_.empty() ? "" : " (" + engineMessage_ + ")"));
    };
    const LcmsProfile in{cmsOpenProfileFromMemTHR(context_, profile.data(), cmsUInt32Number(profile.size()))};
    if (in.handle == nullptr)
        refuse("the file's ICC profile cannot be read");
    if (cmsGetColorSpace(in.handle) != cmsSigCmykData)
        refuse("the file's ICC profile is not for CMYK data");
    const LcmsProfile out{cmsCreate_sRGBProfileTHR(context_)};
    // The transform stays usable after both profiles close at the end of create.
    transform_ = cmsCreateTransformTHR(context_, in.handle, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, out.handle,
                                       TYPE_RGB_8, kIntent, kFlags | cmsFLAGS_NOCACHE);
    if (transform_ == nullptr)
        refuse("the file's ICC profile cannot convert CMYK to sRGB");
}

CMYKTransform::~CMYKTransform() { release(); }

void CMYKTransform::release() noexcept
{
    // Either handle may still be null when construction stopped early.
    if (transform_ != nullptr)
        cmsDeleteTransform(transform_);
    if (context_ != nullptr)
        cmsDeleteContext(context_);
    transform_ = nullptr;
    context_ = nullptr;
}

void CMYKTransform::convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t pixels) const
{
    cmsDoTransform(transform_, cmyk, rgb, pixels);
}

} // namespace hm
