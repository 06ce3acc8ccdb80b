// The monitor transform over profiles made here by the colour library.

#include "orvane/gui/qt/MonitorTransform.h"
#include "orvane/gui/qt/platform/MonitorProfile.h"
#include "FifoWithoutWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace hm {
namespace {

std::vector<std::uint8_t> bytesOf(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::vector<std::uint8_t> srgbBytes() { return bytesOf(cmsCreate_sRGBProfile()); }

// The first 300 bytes of sRGB's profile: the colour library opens it, and cannot link it.
std::vector<std::uint8_t> cutProfile()
{
    std::vector<std::uint8_t> bytes = srgbBytes();
    bytes.resize(300);
    return bytes;
}

std::vector<std::uint8_t> greyBytes()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    std::vector<std::uint8_t> bytes = bytesOf(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    return bytes;
}

// A matrix-shaper profile with the primaries of a wide-gamut working space.
std::vector<std::uint8_t> wideGamutBytes()
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(description, "en", "US", "wide test");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    cmsMLUfree(description);
    cmsFreeToneCurve(gamma);
    return bytesOf(profile);
}

struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

class MonitorTransformTest : public ::testing::Test {
protected:
    // The monitor is sRGB unless a test names a file: no X11 display offscreen.
    void SetUp() override { unsetenv("HM_MONITOR_ICC"); }
    void TearDown() override { unsetenv("HM_MONITOR_ICC"); }

    static Transform make(const std::vector<std::uint8_t>& icc, int bits)
    {
        return Transform(getTransform(icc, bits));
    }
    // One pixel through the transform; the output starts with alpha 0.
    static std::array<int, 4> apply8(const Transform& t, std::array<std::uint8_t, 3> rgb)
    {
        std::uint8_t out[4] = {0, 0, 0, 0};
        applyIccTransform(static_cast<cmsHTRANSFORM>(t.get()), rgb.data(), out, 1);
        return {out[0], out[1], out[2], out[3]};
    }
    static std::array<int, 4> apply16(const Transform& t, std::array<std::uint16_t, 3> rgb)
    {
        std::uint8_t out[4] = {0, 0, 0, 0};
        applyIccTransform(static_cast<cmsHTRANSFORM>(t.get()), rgb.data(), out, 1);
        return {out[0], out[1], out[2], out[3]};
    }
};

void expectNear(const std::array<int, 4>& got, const std::array<int, 4>& want)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1) << "byte " << i;
}

// Faults caught: the wrong formats (RGB out, or 16-bit data read as 8), an alpha byte
// left as it was, an unreadable embedded profile that yields no transform.
TEST_F(MonitorTransformTest, SRGBAndUnreadableProfilesGiveAnIdentityToAnSRGBMonitor)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> icc;
    } cases[] = {
        {"sRGB", srgbBytes()},
        {"none", {}},
        {"garbage", std::vector<std::uint8_t>(300, 0x5A)},
        // Open, but no link from RGB samples: shown as sRGB, not left untransformed.
        {"cut off", cutProfile()},
        {"grey", greyBytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Transform t8 = make(c.icc, 8);
        ASSERT_TRUE(t8);
        EXPECT_EQ(cmsGetTransformInputFormat(t8.get()), 0x40019u);
        // The library marks the formats of an optimised transform.
        EXPECT_EQ(cmsGetTransformOutputFormat(t8.get()) & ~OPTIMIZED_SH(1), 0x44499u);
        expectNear(apply8(t8, {10, 128, 250}), {250, 128, 10, 255});

        const Transform t16 = make(c.icc, 16);
        ASSERT_TRUE(t16);
        EXPECT_EQ(cmsGetTransformInputFormat(t16.get()), 0x4001Au);
        // Engine samples have full scale 32768: white stays white, half stays half.
        expectNear(apply16(t16, {32768, 16384, 0}), {0, 128, 255, 255});
    }
}

// Fault caught: the image's own profile ignored (its colours shown as if sRGB).
TEST_F(MonitorTransformTest, AWideGamutImageLooksMoreSaturatedInSRGB)
{
    const Transform t = make(wideGamutBytes(), 8);
    ASSERT_TRUE(t);
    const std::array<int, 4> red = apply8(t, {200, 60, 60});
    EXPECT_GT(red[2], 200);  // red
    EXPECT_LT(red[1], 60);   // green
    EXPECT_EQ(red[3], 255);
    const std::array<int, 4> grey = apply8(t, {128, 128, 128});
    EXPECT_NEAR(grey[0], grey[2], 1);
}

// Fault caught: a bit count the formats do not cover gives a transform that reads
// past the row.
TEST_F(MonitorTransformTest, ThirtyTwoBitsGiveNoTransform)
{
    EXPECT_EQ(getTransform(srgbBytes(), 32), nullptr);
}

// Faults caught: a null transform handed to the library; 16-bit full scale (32768)
// wrapping to black in the plain copy.
TEST_F(MonitorTransformTest, WithoutTransformSamplesAreCopied)
{
    const Transform none;
    EXPECT_EQ(apply8(none, {10, 128, 250}), (std::array<int, 4>{250, 128, 10, 255}));
    EXPECT_EQ(apply16(none, {32768, 12800, 0}), (std::array<int, 4>{0, 100, 255, 255}));
}

// Faults caught: the named monitor profile not used; a missing file not replaced by
// sRGB.
TEST_F(MonitorTransformTest, TheMonitorProfileComesFromTheNamedFile)
{
    // The test main gives every process a fresh HM_HOME.
    const std::filesystem::path dir = std::filesystem::path(std::getenv("HM_HOME")) / "monitor-test";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "wide.icc";
    const std::vector<std::uint8_t> wide = wideGamutBytes();
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(wide.data(), 1, wide.size(), f);
    std::fclose(f);

    const struct {
        std::filesystem::path path;
        const char* description;
    } cases[] = {{file, "wide test"}, {dir / "missing.icc", "sRGB built-in"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        setenv("HM_MONITOR_ICC", c.path.c_str(), 1);
        cmsHPROFILE monitor = getMonitorICCProfile();
        ASSERT_TRUE(monitor);
        EXPECT_EQ(profileDescription(monitor), c.description);
        cmsCloseProfile(monitor);
    }
    // sRGB pixels on a wide-gamut monitor need smaller red numbers.
    setenv("HM_MONITOR_ICC", file.c_str(), 1);
    const Transform t = make({}, 8);
    EXPECT_LT(apply8(t, {200, 60, 60})[2], 200);
    std::filesystem::remove_all(dir);
}

// Faults caught: a FIFO named as the profile waited on for ever; a folder, a device, a
// file that holds no profile, or a grey, Lab or damaged profile passed over without a
// word to the user.
TEST_F(MonitorTransformTest, ANamedFileThatIsNotUsedIsSaidAndSRGBShown)
{
    const std::filesystem::path dir = std::filesystem::path(std::getenv("HM_HOME")) / "monitor-unused";
    std::filesystem::create_directories(dir);
    const std::string garbage = (dir / "notes.icc").string();
    std::FILE* f = std::fopen(garbage.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("not a profile at all, just words", f);
    std::fclose(f);
    const auto writeProfile = [&](const char* name, std::vector<std::uint8_t> bytes) {
        const std::string path = (dir / name).string();
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        return path;
    };
    const std::string grey = writeProfile("grey.icc", greyBytes());
    const std::string lab = writeProfile("lab.icc", bytesOf(cmsCreateLab4Profile(nullptr)));
    const std::string damaged = writeProfile("cut.icc", cutProfile());
    const test::FifoWithoutWriter fifo((dir / "fifo.icc").string());
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {fifo.path, "not a regular file"},
        {dir.string(), "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {garbage, "is not an ICC profile"},
        {(dir / "missing.icc").string(), "No such file"},
        {grey, "is a profile for grey colours, not for a monitor"},
        {lab, "is a profile for non-RGB colours, not for a monitor"},
        {damaged, "is a damaged profile"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        setenv("HM_MONITOR_ICC", c.path.c_str(), 1);
        std::string description;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(test::returnsWithoutWaiting(fifo.path, [&] {
            cmsHPROFILE monitor = getMonitorICCProfile();
            description = monitor ? profileDescription(monitor) : "";
            if (monitor)
                cmsCloseProfile(monitor);
        }));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(description, "sRGB built-in");
        EXPECT_NE(said.find("The monitor profile named by HM_MONITOR_ICC is not used ("), std::string::npos) << said;
        EXPECT_NE(said.find(c.path), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_NE(said.find("the preview shows sRGB colours"), std::string::npos) << said;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace hm
