#pragma once
// Owners of the colour engine's handles, closed when they go.  Internal to the readers
// and writers that use the engine.

#include <lcms2.h>

namespace hm {

// A profile, or none (a null handle, as the engine gives one it cannot open).  A profile
// of a context must go before that context does.
struct LcmsProfile {
    cmsHPROFILE handle;
    explicit LcmsProfile(cmsHPROFILE h) : handle(h) {}
    LcmsProfile(const LcmsProfile&) = delete;
    LcmsProfile& operator=(const LcmsProfile&) = delete;
    ~LcmsProfile()
    {
        if (handle != nullptr)
            cmsCloseProfile(handle);
    }
};

} // namespace hm
