#pragma once
// Conversion of CMYK samples to the readers' RGB8 working space (sRGB) through the
// file's own ICC profile, with the colour engine (lcms2): relative colorimetric with
// black point compensation, the usual choice for turning print data into screen data.
// The engine's messages are kept, so that a profile it refuses is reported in its words.
//
// Construction and conversion on one thread at a time; each object has its own engine
// context, so objects on different threads are independent.

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <lcms2.h>
#include <string>
#include <vector>

namespace hm {

class CMYKTransform : private boost::noncopyable {
public:
    // The rendering of the conversion, for callers that compare with the engine.
    static constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
    static constexpr cmsUInt32Number kFlags = cmsFLAGS_BLACKPOINTCOMPENSATION;

    // `profile` is an ICC profile for CMYK data; `inverted` samples count 255 as no ink
    // (as photo programs store CMYK JPEGs).  Throws std::runtime_error with what + ": "
    // and the reason when the profile is not a usable CMYK profile.
    CMYKTransform(const std::vector<std::uint8_t>& profile, bool inverted, const std::string& what);
    ~CMYKTransform();

    // `pixels` CMYK pixels (4 bytes each) to as many RGB8 ones (3 bytes each).
    void convert(const std::uint8_t* cmyk, std::uint8_t* rgb, std::uint32_t pixels) const;

private:
    void create(const std::vector<std::uint8_t>& profile, bool inverted, const std::string& what);
    void release() noexcept;

    std::string engineMessage_;  // the engine's first message
    cmsContext context_ = nullptr;
    cmsHTRANSFORM transform_ = nullptr;
};

} // namespace hm
