// The readers and the writers follow one rule for a file's profile: applied on reading
// only over colours, kept over a write only where it was applied.

#include "tincture/ICCProfileSpace.h"
#include "tincture/Image.h"
#include "tincture/JPEGWriter.h"
#include "tincture/PNGChunks.h"
#include "tincture/PNGWriter.h"
#include "tincture/TIFFWriter.h"
#include "tincture/io/IoFixtures.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace hm::test {

namespace {

// libpng refuses to write an RGB profile into a grey file, as some programs do: the
// chunk is put in by hand.
Bytes withICCPChunk(const Bytes& png, const Bytes& profile)
{
    Bytes data = {'i', 'c', 'c', 0, 0};
    uLongf packed = compressBound(uLong(profile.size()));
    const std::size_t at = data.size();
    data.resize(at + packed);
    EXPECT_EQ(compress2(data.data() + at, &packed, profile.data(), uLong(profile.size()), 9), Z_OK);
    data.resize(at + packed);
    return withPNGChunks(png, "IDAT", pngChunk("iCCP", data));
}

struct ProfileCase {
    const char* name;
    bool colours;
    // Makes the old file at the path with the profile; reads a file as the editor does.
    std::function<void(const std::string&, const Bytes&)> make;
    std::function<ImagePtr(const std::string&, PixelPool&)> read;
    std::function<std::unique_ptr<FileWriter>(const std::string&)> writer;
    // The profile the file itself holds, whatever the reader makes of it.
    std::function<Bytes(const std::string&)> stored;
};

Bytes storedInJPEG(const std::string& path)
{
    Bytes profile;
    for (const JPEGMarker& m : readJPEGMarkers(path))
        if (m.code == JPEG_APP0 + 2)
            profile.insert(profile.end(), m.data.begin() + 14, m.data.end());
    return profile;
}

Bytes storedInPNG(const std::string& path)
{
    const std::vector<PNGChunk> chunks = readPNGChunks(path, [](const std::string& t) { return t == "iCCP"; });
    return chunks.empty() ? Bytes() : chunks.front().data;
}

Bytes storedInTIFF(const std::string& path)
{
    Bytes profile;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::uint32_t count = 0;
    void* data = nullptr;
    if (tif != nullptr && TIFFGetField(tif, TIFFTAG_ICCPROFILE, &count, &data) == 1)
        profile.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + count);
    if (tif != nullptr)
        TIFFClose(tif);
    return profile;
}

void makeJPEG(const std::string& path, const Bytes& profile, bool colours)
{
    RawJPEG o;
    o.components = colours ? 3 : 1;
    o.space = colours ? JCS_RGB : JCS_GRAYSCALE;
    o.markers = {iccChunk(1, 1, profile)};
    writeBytes(path, encodeJPEG(8, 8, Bytes(std::size_t(64) * o.components, 90), o));
}

void makePNG(const std::string& path, const Bytes& profile, bool colours)
{
    const Bytes rows(colours ? 8 * 8 * 6 : 8 * 8 * 2, 0x40);
    writeBytes(path, withICCPChunk(encodePNG(8, 8, rows, pngLayout(colours ? 2 : 0, 16)), profile));
}

void makeTIFF(const std::string& path, const Bytes& profile, bool colours)
{
    RawTIFF o = colours ? tiffLayout(3, 8) : tiffLayout(1, 8, PHOTOMETRIC_MINISBLACK);
    o.iccProfile = profile;
    writeRawTIFF(path, 8, 8, Bytes(colours ? 192 : 64, 90), o);
}

std::vector<ProfileCase> profileCases()
{
    std::vector<ProfileCase> cases;
    for (const bool colours : {false, true}) {
        cases.push_back({colours ? "rgb.jpg" : "grey.jpg", colours,
                         [colours](const std::string& p, const Bytes& b) { makeJPEG(p, b, colours); }, readJPEGFile,
                         [](const std::string& p) { return std::make_unique<JPEGWriter>(p); }, storedInJPEG});
        cases.push_back({colours ? "rgb.png" : "grey.png", colours,
                         [colours](const std::string& p, const Bytes& b) { makePNG(p, b, colours); }, readPNGFile,
                         [](const std::string& p) { return std::make_unique<PNGWriter>(p); }, storedInPNG});
        cases.push_back({colours ? "rgb.tif" : "grey.tif", colours,
                         [colours](const std::string& p, const Bytes& b) { makeTIFF(p, b, colours); }, readTIFFFile,
                         [](const std::string& p) { return std::make_unique<TIFFWriter>(p); }, storedInTIFF});
    }
    return cases;
}

// What the profile makes of 8-bit level v (grey, or R = G = B) in sRGB.
int inSRGB(const Bytes& profile, std::uint8_t v)
{
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    const bool grey = in != nullptr && cmsGetColorSpace(in) == cmsSigGrayData;
    cmsHTRANSFORM t = in == nullptr ? nullptr
        : cmsCreateTransform(in, grey ? TYPE_GRAY_8 : TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    const std::uint8_t rgb[3] = {v, v, v};
    std::uint8_t shown[3] = {0, 0, 0};
    if (t != nullptr)
        cmsDoTransform(t, rgb, shown, 1);
    if (t != nullptr)
        cmsDeleteTransform(t);
    if (in != nullptr)
        cmsCloseProfile(in);
    cmsCloseProfile(out);
    return t == nullptr ? -1 : shown[1];
}

} // namespace

// A grey file's grey profile (here linear, far from sRGB) gives its tones: the picture is
// read with the RGB profile that shows its levels as the grey one does, and a write over
// the file keeps that profile, so the file shows as before in any viewer.
TEST(ICCProfileSpace, AGreyFilesGreyProfileGoesWithItsRGBSamples)
{
    const boost::shared_ptr<MallocBufferAllocator> pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
    const Bytes grey = greyICCProfile(1.0);
    ASSERT_GT(inSRGB(grey, 128), 180);
    for (const ProfileCase& c : profileCases()) {
        if (c.colours)
            continue;
        SCOPED_TRACE(c.name);
        const std::string path = scratch.path(c.name);
        c.make(path, grey);
        const ImagePtr image = c.read(path, *pool);
        for (const std::uint8_t v : {0, 30, 128, 200, 255})
            EXPECT_NEAR(inSRGB(image->getICCProfile(), v), inSRGB(grey, v), 1) << int(v);

        c.writer(path)->write(image);
        EXPECT_EQ(c.stored(path).empty(), false);
        EXPECT_EQ(c.read(path, *pool)->getICCProfile(), image->getICCProfile());
    }
}

// A grey file with an RGB profile is shown without it; written over as RGB it must not
// take the profile with it, or every viewer (and this reader) would now apply it.
TEST(ICCProfileSpace, AnOldProfileIsKeptOnlyWhereTheReaderAppliedIt)
{
    const boost::shared_ptr<MallocBufferAllocator> pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
    const Bytes profile = wideGamutICCProfile();
    for (const ProfileCase& c : profileCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.path(c.name);
        c.make(path, profile);
        ASSERT_FALSE(c.stored(path).empty());
        const ImagePtr image = c.read(path, *pool);
        EXPECT_EQ(image->getICCProfile().empty(), !c.colours);

        c.writer(path)->write(image);
        EXPECT_EQ(c.stored(path).empty(), !c.colours);
        EXPECT_EQ(c.read(path, *pool)->getICCProfile(), image->getICCProfile());
    }
}

// Profile chunks that the reader refuses (one missing, counts that disagree) give a
// picture shown without a profile; a write over it must not build one from them.
TEST(ICCProfileSpace, AGreyJPEGsDamagedProfileChunksAreNotWrittenBack)
{
    const boost::shared_ptr<MallocBufferAllocator> pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
    const Bytes grey = greyICCProfile(1.0);
    const struct {
        const char* name;
        std::vector<JPEGMarker> chunks;
    } cases[] = {
        {"a chunk missing", {iccChunk(1, 2, grey)}},
        {"counts disagree", {iccChunk(1, 1, grey), iccChunk(2, 2, Bytes(16, 0))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.path("grey.jpg");
        RawJPEG o;
        o.components = 1;
        o.space = JCS_GRAYSCALE;
        o.markers = c.chunks;
        writeBytes(path, encodeJPEG(8, 8, Bytes(64, 90), o));
        const ImagePtr image = readJPEGFile(path, *pool);
        ASSERT_TRUE(image->getICCProfile().empty());

        JPEGWriter(path).write(image);
        EXPECT_TRUE(storedInJPEG(path).empty());
        EXPECT_TRUE(readJPEGFile(path, *pool)->getICCProfile().empty());
    }
}

// A small file whose profile inflates past what the reader takes from a file of its size
// is shown without it; a write over it must leave the profile out too.
TEST(ICCProfileSpace, AGreyPNGsProfileBeyondTheReadersBoundIsNotWrittenBack)
{
    const boost::shared_ptr<MallocBufferAllocator> pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
    Bytes large = greyICCProfile(1.0);
    large.resize(std::size_t(2) << 20);  // zeros after the tags, counted in its size
    for (int i = 0; i < 4; ++i)
        large[std::size_t(i)] = std::uint8_t(large.size() >> (24 - 8 * i));
    const std::string path = scratch.path("grey.png");
    makePNG(path, large, false);
    const ImagePtr image = readPNGFile(path, *pool);
    ASSERT_TRUE(image->getICCProfile().empty());

    PNGWriter(path).write(image);
    EXPECT_TRUE(storedInPNG(path).empty());
    EXPECT_TRUE(readPNGFile(path, *pool)->getICCProfile().empty());
}

} // namespace hm::test
