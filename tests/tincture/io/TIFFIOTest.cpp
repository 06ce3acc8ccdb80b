/*
 * Exercises reading TIFF files into images and writing images back, and checks the results by a
 * second route: libtiff's own calls, zlib, or the bytes of the file. A test usually builds an
 * input with libtiff or byte by byte, reads it into an image, writes that image and inspects the
 * file that results. Writing to a path that already holds a TIFF takes over its descriptive tags,
 * so the old file must be in place before the write, and a fresh path serves as the contrast.
 * 16-bit samples live on two scales, 0 to 65535 in files and 0 to 0x8000 in images, and
 * comparisons convert to one of them first. Refusals are checked through the text of the
 * exception.
 */
#include "MessageOf.h"
#include "tincture/AlphaPlane.h"
#include "tincture/Image.h"
#include "tincture/Sample16.h"
#include "tincture/TIFFMetadata.h"
#include "tincture/TIFFWriter.h"
#include "tincture/io/IoFixtures.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace hm::test {

namespace {

// GoogleTest builds a new fixture for each test, so no test sees another's files. The allocator
// and the folder outlive the images and writers local to a test body.
struct TIFFIO : ::testing::Test {
    boost::shared_ptr<MallocBufferAllocator> pool = makeMallocBufferAllocator();
    ScratchFolder scratch;
};

// The 16-bit samples of a contiguous RGB TIFF written by the writer, read with
// libtiff itself.
std::vector<std::uint16_t> fileSamples16(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // Widening w before multiplying keeps the product out of 32-bit arithmetic. The size holds
    // only for three 16-bit samples a pixel, so this helper does not suit files with an extra
    // sample; fileSamples handles those.
    std::vector<std::uint16_t> out(std::size_t(w) * h * 3);
    // Scan lines are asked for from the top down, the order in which compressed strips can be
    // decoded without starting over.
    for (uint32_t y = 0; y < h; ++y)
        TIFFReadScanline(tif, out.data() + std::size_t(y) * w * 3, y, 0);
    TIFFClose(tif);
    return out;
}

// The samples of the first image of a contiguous TIFF, read with libtiff itself, on
// the file's scale; spp and the kind of its first extra sample come back too.
std::vector<unsigned> fileSamples(const std::string& path, int& spp, int& extraKind)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    uint32_t w = 0, h = 0;
    uint16_t samples = 0, bits = 0, count = 0;
    const uint16_t* kinds = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    // The defaulted getter yields the standard's value, 1 for both tags, when the file leaves the
    // tag out; the plain getter would leave the variable at 0.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    // -1 stands for a file that declares no extra sample, since 0 is itself a kind (unspecified).
    // The array belongs to libtiff, so its first value is copied out before the file is closed.
    extraKind = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 1 && count > 0 ? kinds[0] : -1;
    spp = samples;
    // The row is held as bytes because the sample width is known only at run time. The 8-bit and
    // 16-bit cases are then unpacked from the same buffer.
    std::vector<std::uint8_t> row(std::size_t(TIFFScanlineSize64(tif)));
    std::vector<unsigned> out;
    for (uint32_t y = 0; y < h; ++y) {
        TIFFReadScanline(tif, row.data(), y, 0);
        // The index counts samples, not bytes: for 16 bits sample i starts at byte 2 * i. For an
        // RGBA row of 2 pixels the loop runs over 8 samples in either depth.
        for (std::size_t i = 0; i < std::size_t(w) * samples; ++i) {
            std::uint16_t v = row[i];
            // The 16-bit value replaces the single byte taken above. memcpy avoids reading a byte
            // buffer through a 16-bit pointer; libtiff has already put the samples in native byte
            // order.
            if (bits == 16)
                std::memcpy(&v, row.data() + 2 * i, 2);
            out.push_back(v);
        }
    }
    TIFFClose(tif);
    return out;
}

// Every file sample value 0 .. 65535 once, in a 128 x 171 RGB image (padded with 0).
std::vector<std::uint16_t> everyValue()
{
    // 128 * 171 * 3 is 65664, so the 65536 values fit and 128 zeros are left over. One row less
    // would give 65280 samples, too few. Because sample i has the value i, tests can use a value
    // as its own index.
    std::vector<std::uint16_t> v(128 * 171 * 3, 0);
    for (int i = 0; i < 65536; ++i)
        v[std::size_t(i)] = std::uint16_t(i);
    return v;
}

// A small RGB file to be shown with the given orientation.
void writeOrientedTIFF(const std::string& path, uint16_t orientation)
{
    // ASSERT_NE is allowed here because the function returns void. A failure leaves this helper
    // only, not the test that called it.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    // Four pixels of three 8-bit samples make the 12 bytes of a row. The pixel values play no
    // part; the orientation tag is what the tests look at.
    std::uint8_t row[12] = {};
    for (uint32_t y = 0; y < 2; ++y)
        TIFFWriteScanline(tif, row, y, 0);
    TIFFClose(tif);
}

// Asks libtiff for the tag without its default. A file that does not store an orientation
// therefore yields 0, which is not a valid orientation (1 to 8), so a tag left out is told apart
// from an explicit top-left.
uint16_t orientationOf(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    uint16_t orientation = 0;
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFClose(tif);
    return orientation;
}

// Every strip of a TIFF file as stored.
std::vector<Bytes> rawStrips(const std::string& path)
{
    // TIFFReadRawStrip skips decompression, so the caller sees exactly the bytes between a strip's
    // offset and its end. Each buffer is sized from the strip table before the read.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::vector<Bytes> strips(TIFFNumberOfStrips(tif));
    for (tstrip_t s = 0; s < strips.size(); ++s) {
        strips[s].resize(TIFFGetStrileByteCount(tif, s));
        TIFFReadRawStrip(tif, s, strips[s].data(), tmsize_t(strips[s].size()));
    }
    TIFFClose(tif);
    return strips;
}

// The file's samples of an RGB8 or RGB16 image, row after row, as the writer stores
// them (16-bit on the 65535 scale, native byte order).
Bytes fileRows(const Image& image)
{
    // 8-bit samples have the same scale in an image and in a file, so they need no conversion.
    if (image.colorMode() == ColorModeRGB8())
        return samples8(image);
    // 16-bit samples go from the image's scale to the file's, for example 0x4000 to 0x8000 and
    // 0x8000 to 0xFFFF. Comparing two images through this function therefore compares what would
    // be stored.
    std::vector<std::uint16_t> samples = samples16(image);
    for (auto& v : samples)
        v = sampleToFile16(v);
    return bytesOf16(samples);
}

} // namespace

// Covers the plain 8-bit path, where samples must survive unchanged, then opens the file with
// libtiff to see the tags the writer chose. An image without a profile must also come back without
// one.
TEST_F(TIFFIO, RGB8RoundTripIsExactWithTheWritersTags)
{
    ImagePtr original = makeGradientRGB8(*pool, 300, 40);
    const std::string path = scratch.path("out.tif");
    TIFFWriter(path).write(original);
    ImagePtr back = readTIFFFile(path, *pool);
    EXPECT_EQ(back->colorMode(), ColorModeRGB8());
    EXPECT_EQ(samples8(*back), samples8(*original));
    EXPECT_TRUE(back->getICCProfile().empty());

    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // Each variable starts at a value the checks below would reject, minimum at 9 because 0 is
    // expected. A tag missing from the file thus fails its check instead of passing by accident.
    uint16_t bits = 0, minimum = 9, maximum = 0, compression = 0, photometric = 0;
    uint32_t rows = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_MINSAMPLEVALUE, &minimum);
    TIFFGetField(tif, TIFFTAG_MAXSAMPLEVALUE, &maximum);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFClose(tif);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 255);
    // A row is 300 * 3 = 900 bytes, and 16 of them make a strip of 14400 bytes. The 40 rows end in
    // a short strip of 8. Very short rows get more rows a strip, as the strip test shows.
    EXPECT_EQ(rows, 16u);
    EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
    EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
}

// A 16-bit file read and written back moves no sample by more than one unit, keeps 0
// and 65535, and a second round changes nothing.
// The strips are deflated on several threads, more strips than are held at once, the
// last one short; each is a zlib stream of its rows, as any Deflate reader expects.
// A narrow image gets strips of kMinStripBytes, not thousands of strips of a few bytes.
TEST_F(TIFFIO, StripsAreZlibStreamsOfTheirRows)
{
    // Noise that compresses badly in places: a shift of 16 keeps 16 bits of the state, a shift of
    // 24 keeps only a value below 256. The left operand of a shift is evaluated first as of C++17,
    // so the shift amount depends on the new state.
    std::vector<std::uint16_t> noise(200 * 333 * 3);
    std::uint32_t state = 1;
    for (auto& v : noise)
        v = std::uint16_t((state = state * 1664525u + 1013904223u) >> (state % 3 == 0 ? 16 : 24));
    // The first two images have rows of 1200 bytes: 333 rows at 16 a strip give 20 full strips and
    // one of 13 rows. The third has rows of 3 bytes, so 37 strips for its 100000 rows mean between
    // 2703 and 2777 rows in a strip.
    const struct {
        ImagePtr image;
        std::size_t strips;
    } cases[] = {{makeGradientRGB8(*pool, 400, 333), 21},
                 {makeRGB16(*pool, 200, 333, noise), 21},
                 {makeGradientRGB8(*pool, 1, 100000), 37}};
    for (const auto& c : cases) {
        const Rect& b = c.image->bounds();
        SCOPED_TRACE(std::to_string(b.width()) + "x" + std::to_string(b.height()));
        const std::string path = scratch.path("strips.tif");
        TIFFWriter(path).write(c.image);
        const std::vector<Bytes> strips = rawStrips(path);
        ASSERT_EQ(strips.size(), c.strips);
        const Bytes rows = fileRows(*c.image);
        const std::size_t rowBytes = rows.size() / std::size_t(b.height());
        // The writer's own rule gives the strip height, so the byte range of strip s in the rows
        // begins at s * stripBytes. The last strip is cut to what is left by the std::min in the
        // loop.
        const std::size_t stripBytes = rowBytes * TIFFWriter::rowsPerStrip(rowBytes, std::uint32_t(b.height()));
        // The lower bound is the whole picture when that is smaller than kMinStripBytes, since a
        // single strip cannot hold more than there is.
        EXPECT_GE(stripBytes, std::min(rows.size(), TIFFWriter::kMinStripBytes));
        for (std::size_t s = 0; s < strips.size(); ++s) {
            const std::size_t begin = s * stripBytes, size = std::min(stripBytes, rows.size() - begin);
            // One spare byte makes a stream that is too long visible: a single extra byte comes
            // back in got and spoils the comparison, and more than that makes uncompress fail for
            // lack of room. With an exact buffer both would look like the same failure.
            Bytes inflated(size + 1);
            uLongf got = uLongf(inflated.size());
            ASSERT_EQ(::uncompress(inflated.data(), &got, strips[s].data(), uLong(strips[s].size())), Z_OK) << s;
            inflated.resize(got);
            ASSERT_EQ(inflated, Bytes(rows.begin() + std::ptrdiff_t(begin), rows.begin() + std::ptrdiff_t(begin + size)))
                << s;
        }
        // Both sides are compared on the file's scale. Image values above 0x8000 are stored as
        // 65535 and would read back as 0x8000, so comparing the image samples directly could
        // report a difference that the file does not have.
        EXPECT_EQ(fileRows(*readTIFFFile(path, *pool)), fileRows(*c.image));
    }
}

// Sends each possible file value through two rounds of reading and writing. The first may shift a
// sample by one unit, since the image scale has about half as many steps; the second must
// reproduce the file of the first exactly.
TEST_F(TIFFIO, SixteenBitRoundTripsDoNotDrift)
{
    const std::vector<std::uint16_t> values = everyValue();
    const std::string source = scratch.path("source.tif");
    writeRawTIFF(source, 128, 171, bytesOf16(values), tiffLayout(3, 16));

    ImagePtr first = readTIFFFile(source, *pool);
    ASSERT_EQ(first->colorMode(), ColorModeRGB16());
    // The reader must apply sampleFromFile16 to each sample and nothing else, neither a byte swap
    // too many nor a different rounding.
    const auto engine = samples16(*first);
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(engine[i], sampleFromFile16(values[i])) << i;

    const std::string once = scratch.path("once.tif");
    TIFFWriter(once).write(first);
    const auto written = fileSamples16(once);
    // One unit is the most that the two roundings may add up to. File value 1 reads as 1 and is
    // written as 2, which reads as 1 again, so the next round stays at 2.
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_LE(std::abs(int(written[i]) - int(values[i])), 1) << i;
    // The value is also its index, so these two samples are the ends of the range. Black and white
    // have to stay exact.
    EXPECT_EQ(written[0], 0);
    EXPECT_EQ(written[65535], 65535);

    // The second read must give the same image samples as the first, and hence the second file
    // must equal the first. A conversion that crept by a unit each round would show up here.
    ImagePtr second = readTIFFFile(once, *pool);
    EXPECT_EQ(samples16(*second), engine);
    const std::string twice = scratch.path("twice.tif");
    TIFFWriter(twice).write(second);
    EXPECT_EQ(fileSamples16(twice), written);

    TIFF* tif = TIFFOpen(once.c_str(), "r");
    uint16_t bits = 0, maximum = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_MAXSAMPLEVALUE, &maximum);
    TIFFClose(tif);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(maximum, 65535);
}

// Replaces a small file that carries all seven tags by a picture of another size, then compares
// each tag with what the old file was given. The fresh file proves that the tags come from the
// replaced file and not from the writer.
TEST_F(TIFFIO, KeepsTheSevenTagsOfTheFileItReplaces)
{
    RawTIFF old;
    old.make = "Maker";
    old.model = "Model 7";
    old.software = "Editor 2";
    old.dateTime = "2020:01:02 03:04:05";
    old.xmp = Bytes{'<', 'x', '/', '>'};
    old.photoshop = Bytes{'8', 'B', 'I', 'M', 4, 4};
    old.iccProfile = minimalICCProfile();
    const std::string path = scratch.path("photo.tiff");
    // 4 x 4 pixels of three bytes need 48 bytes. The profile is read back at once, so a later loss
    // of it can be blamed on the write.
    writeRawTIFF(path, 4, 4, Bytes(48, 9), old);
    EXPECT_EQ(readTIFFFile(path, *pool)->getICCProfile(), *old.iccProfile);

    TIFFWriter(path).write(makeGradientRGB8(*pool, 10, 10));
    const TIFFMetadata kept = readTIFFMetadata(path);
    EXPECT_EQ(kept.make, old.make);
    EXPECT_EQ(kept.model, old.model);
    EXPECT_EQ(kept.software, old.software);
    EXPECT_EQ(kept.dateTime, old.dateTime);
    EXPECT_EQ(kept.xmp, old.xmp);
    EXPECT_EQ(kept.photoshop, old.photoshop);
    EXPECT_EQ(kept.iccProfile, old.iccProfile);
    // The old picture was 4 x 4. The new bounds show that the file really was replaced, so the
    // kept tags are not simply those of an untouched file.
    EXPECT_EQ(readTIFFFile(path, *pool)->bounds(), (Rect{0, 0, 10, 10}));

    const std::string fresh = scratch.path("fresh.tif");
    TIFFWriter(fresh).write(makeGradientRGB8(*pool, 10, 10));
    const TIFFMetadata none = readTIFFMetadata(fresh);
    EXPECT_FALSE(none.make || none.model || none.software || none.dateTime || none.xmp || none.photoshop ||
                 none.iccProfile);
}

namespace {

constexpr ttag_t kPrivateTag = 65000;  // a tag libtiff does not know, as raw converters add

// Sets the values of a rational array in the form the directory's field keeps them.
void setRationals(TIFF* tif, ttag_t tag, const std::vector<double>& values)
{
    // Depending on the field's definition, libtiff keeps a rational array as doubles or as floats.
    // TIFFSetField is variadic, so the compiler cannot catch a pointer to the wrong type, and the
    // size has to be asked for first. No count is passed: the field's fixed count applies, so
    // values must hold that many, three for GPSLatitude.
    if (TIFFFieldSetGetSize(TIFFFieldWithTag(tif, tag)) == 8) {
        TIFFSetField(tif, tag, values.data());
    } else {
        const std::vector<float> single(values.begin(), values.end());
        TIFFSetField(tif, tag, single.data());
    }
}

// A 16-bit TIFF as a raw converter writes it: text tags, the print resolution, a
// private tag, and Exif and GPS directories.
void writeDescribedTIFF(const std::string& path)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // The Exif and GPS directories are written before the main one, because the main directory
    // stores their offsets and these are known only once each has been written. TIFFFreeDirectory
    // clears the tags of one before the next is begun.
    TIFFCreateEXIFDirectory(tif);
    TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, "2024:05:06 07:08:09");
    TIFFSetField(tif, EXIFTAG_EXPOSURETIME, 0.004);
    TIFFSetField(tif, EXIFTAG_FNUMBER, 5.6);
    const uint16_t iso[] = {400};
    TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, iso);
    // The note has zero bytes and values below 32 in it, so it survives only if it is handled as
    // counted binary data and not as a string.
    const std::uint8_t note[] = {'n', 'o', 't', 'e', 0, 1, 2};
    // The count travels through a variadic call and must have the 32-bit type libtiff takes out
    // again; a bare sizeof would pass a size_t.
    TIFFSetField(tif, EXIFTAG_MAKERNOTE, uint32_t(sizeof note), note);
    uint64_t exifAt = 0;
    ASSERT_EQ(TIFFWriteCustomDirectory(tif, &exifAt), 1);
    TIFFFreeDirectory(tif);
    TIFFCreateGPSDirectory(tif);
    const std::uint8_t version[] = {2, 3, 0, 0};
    TIFFSetField(tif, GPSTAG_VERSIONID, version);
    TIFFSetField(tif, GPSTAG_LATITUDEREF, "N");
    setRationals(tif, GPSTAG_LATITUDE, {51, 30, 12.5});
    uint64_t gpsAt = 0;
    ASSERT_EQ(TIFFWriteCustomDirectory(tif, &gpsAt), 1);
    TIFFFreeDirectory(tif);
    // Goes back to an ordinary image directory. Without this the tags that follow would be set
    // against the GPS field definitions.
    TIFFCreateDirectory(tif);

    // libtiff rejects a tag it has no definition for, so the private one is registered before it
    // is set. The last 1 before the name says that a count is passed with the value, and
    // TIFF_VARIABLE2 makes that count 32 bits wide.
    static const TIFFFieldInfo privateTag = {kPrivateTag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_ASCII, FIELD_CUSTOM,
                                             1, 1, const_cast<char*>("PrivateNote")};
    TIFFMergeFieldInfo(tif, &privateTag, 1);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_MAKE, "Maker");
    TIFFSetField(tif, TIFFTAG_ARTIST, "Ann Example");
    TIFFSetField(tif, TIFFTAG_COPYRIGHT, "(c) 2024 Ann Example");
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "the harbour at dawn");
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The count of 8 covers the seven letters of the text and its closing zero.
    TIFFSetField(tif, kPrivateTag, uint32_t(8), "private");
    // Links the two directories written earlier into the main one. A reader finds them through
    // these offsets alone.
    TIFFSetField(tif, TIFFTAG_EXIFIFD, exifAt);
    TIFFSetField(tif, TIFFTAG_GPSIFD, gpsAt);
    std::uint16_t row[12] = {};
    for (uint32_t y = 0; y < 2; ++y)
        TIFFWriteScanline(tif, row, y, 0);
    TIFFClose(tif);
}

// What libtiff reads of a file's descriptive tags, one "name=value" each.
std::vector<std::string> describeTIFF(const std::string& path)
{
    // Yields a list in a fixed order, so two files can be compared with one equality and a failure
    // shows which name differs. A missing tag gives a "(none)" or zero entry, and a missing Exif
    // or GPS directory a single entry in place of its tags.
    std::vector<std::string> out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // The text belongs to libtiff and is copied into the result at once, before another directory
    // is read or the file is closed.
    const auto text = [&](const char* name, ttag_t tag) {
        const char* value = nullptr;
        out.push_back(std::string(name) + "=" + (TIFFGetField(tif, tag, &value) == 1 ? value : "(none)"));
    };
    // The stream prints six significant digits, which hides the difference between a value kept as
    // float and one kept as double: 5.6 comes out as 5.6 either way.
    const auto number = [&](const char* name, double value) {
        std::ostringstream s;
        s << name << "=" << value;
        out.push_back(s.str());
    };
    text("Make", TIFFTAG_MAKE);
    text("Artist", TIFFTAG_ARTIST);
    text("Copyright", TIFFTAG_COPYRIGHT);
    text("ImageDescription", TIFFTAG_IMAGEDESCRIPTION);
    float x = 0, y = 0;
    uint16_t unit = 0;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    number("XResolution", x);
    number("YResolution", y);
    number("ResolutionUnit", unit);
    uint32_t count = 0;
    const char* note = nullptr;
    // The private tag is not registered on this handle. Its definition exists only if libtiff met
    // the tag in the file and made one up, and such a definition hands out a 32-bit count before
    // the value.
    out.push_back(std::string("PrivateNote=") +
                  (TIFFFindField(tif, kPrivateTag, TIFF_ANY) && TIFFGetField(tif, kPrivateTag, &count, &note) == 1
                       ? note
                       : "(none)"));
    // Both offsets are fetched while the main directory is still current. Reading the Exif
    // directory replaces the current tags, after which the main directory's GPS offset could no
    // longer be asked for.
    uint64_t exifAt = 0, gpsAt = 0;
    TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifAt);
    TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsAt);
    if (exifAt != 0 && TIFFReadEXIFDirectory(tif, exifAt)) {
        text("DateTimeOriginal", EXIFTAG_DATETIMEORIGINAL);
        double exposure = 0, fnumber = 0;
        TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &exposure);
        TIFFGetField(tif, EXIFTAG_FNUMBER, &fnumber);
        number("ExposureTime", exposure);
        number("FNumber", fnumber);
        uint16_t n = 0;
        const uint16_t* iso = nullptr;
        number("ISO", TIFFGetField(tif, EXIFTAG_ISOSPEEDRATINGS, &n, &iso) == 1 && n == 1 ? iso[0] : 0);
        uint32_t bytes = 0;
        const std::uint8_t* maker = nullptr;
        // Only the length of the note is recorded, 7 for the file written by writeDescribedTIFF.
        // Its bytes are not part of the comparison.
        number("MakerNoteBytes", TIFFGetField(tif, EXIFTAG_MAKERNOTE, &bytes, &maker) == 1 ? bytes : 0);
    } else {
        out.push_back("Exif=(none)");
    }
    if (gpsAt != 0 && TIFFReadGPSDirectory(tif, gpsAt)) {
        text("GPSLatitudeRef", GPSTAG_LATITUDEREF);
        const std::uint8_t* version = nullptr;
        // The first two version bytes are folded into one number: 2 and 3 give 23.
        number("GPSVersion", TIFFGetField(tif, GPSTAG_VERSIONID, &version) == 1 ? version[0] * 10 + version[1] : 0);
        const void* latitude = nullptr;
        if (TIFFGetField(tif, GPSTAG_LATITUDE, &latitude) == 1) {
            // The array comes back in the width of the field's definition, the counterpart of the
            // choice made in setRationals.
            const bool wide = TIFFFieldSetGetSize(TIFFFieldWithTag(tif, GPSTAG_LATITUDE)) == 8;
            // Degrees, minutes and seconds are pushed under the same name. The seconds come last,
            // so a file with a full GPS directory ends the list with "GPSLatitude=12.5".
            for (int i = 0; i < 3; ++i)
                number("GPSLatitude", wide ? static_cast<const double*>(latitude)[i]
                                           : static_cast<const float*>(latitude)[i]);
        }
    } else {
        out.push_back("GPS=(none)");
    }
    TIFFClose(tif);
    return out;
}

// The fraction that the Exif entry `tag` of a little-endian TIFF stores, read from its
// bytes as any reader would; {0, 0} when there is none.
std::pair<std::uint32_t, std::uint32_t> exifFraction(const std::string& path, unsigned tag)
{
    // Walks the file by hand: header, first directory, Exif entry, Exif directory, wanted entry,
    // fraction. No floating-point value is involved, so 1/500 and an almost equal fraction are
    // told apart. An offset outside the file makes at() throw.
    const Bytes b = readBytes(path);
    const auto u16 = [&](std::size_t at) { return unsigned(b.at(at) | b.at(at + 1) << 8); };
    const auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at) | u16(at + 2) << 16); };
    // A directory is a 2-byte entry count followed by entries of 12 bytes, whose first two bytes
    // are the tag. The result is the entry's offset; 0 can mean "not found" because the file
    // header occupies that place.
    const auto entryOf = [&](std::size_t directory, unsigned wanted) -> std::size_t {
        for (unsigned i = 0, n = u16(directory); i < n; ++i)
            if (u16(directory + 2 + 12 * i) == wanted)
                return directory + 2 + 12 * i;
        return 0;
    };
    // Offset 4 of the header holds the first directory's offset. The last four bytes of an entry,
    // at +8, hold its value, which for the Exif tag is the offset of the Exif directory.
    const std::size_t exif = entryOf(u32(4), TIFFTAG_EXIFIFD);
    const std::size_t entry = exif == 0 ? 0 : entryOf(u32(exif + 8), tag);
    if (entry == 0)
        return {0, 0};
    // A fraction takes 8 bytes and does not fit the 4-byte value, so the entry holds an offset to
    // it. The numerator comes first, then the denominator.
    const std::uint32_t at = u32(entry + 8);
    return {u32(at), u32(at + 4)};
}

} // namespace

// Finish over a raw converter's TIFF: every tag that describes the picture comes back,
// the Exif and GPS directories with them; a new file has none of them.
TEST_F(TIFFIO, KeepsWhatDescribesThePictureOfTheFileItReplaces)
{
    const std::string path = scratch.path("raw.tif");
    writeDescribedTIFF(path);
    const std::vector<std::string> before = describeTIFF(path);
    // Makes sure that the input really has its GPS directory. Otherwise a list full of "(none)"
    // could match before and after the write and prove nothing.
    ASSERT_EQ(before.back(), "GPSLatitude=12.5");
    // The second pass writes over the file of the first, so the tags have to survive two saves in
    // a row and a change of sample depth.
    for (const int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        ImagePtr picture = bits == 8 ? makeGradientRGB8(*pool, 20, 10)
                                     : makeRGB16(*pool, 20, 10, std::vector<std::uint16_t>(600, 0x1234));
        TIFFWriter(path).write(picture);
        EXPECT_EQ(describeTIFF(path), before);
        EXPECT_EQ(fileRows(*readTIFFFile(path, *pool)), fileRows(*picture));
    }
    const std::string fresh = scratch.path("fresh.tif");
    TIFFWriter(fresh).write(makeGradientRGB8(*pool, 20, 10));
    // Artist is the second entry that describeTIFF pushes, and a file without a GPS directory ends
    // its list with the "GPS=(none)" entry.
    const std::vector<std::string> none = describeTIFF(fresh);
    EXPECT_EQ(none[1], "Artist=(none)");
    EXPECT_EQ(none.back(), "GPS=(none)");
}

// The ASCII values of a classic little-endian TIFF's first directory as the file stores
// them, by tag (libtiff gives only their first string).
std::vector<std::pair<unsigned, Bytes>> rawTexts(const Bytes& f)
{
    // Joins n bytes, lowest first, into a number. For the bytes 0x12 0x01 and n = 2 it gives
    // 0x0112, which is 274.
    const auto get = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= std::uint32_t(f.at(at + std::size_t(i))) << (8 * i);
        return v;
    };
    std::vector<std::pair<unsigned, Bytes>> out;
    // 'I' marks the little-endian byte order that get relies on. EXPECT is used since ASSERT
    // cannot appear in a function that returns a value.
    EXPECT_EQ(f.at(0), 'I');
    const std::size_t ifd = get(4, 4);
    for (std::size_t i = 0, n = get(ifd, 2); i < n; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        const std::uint32_t count = get(e + 4, 4);
        // A value of up to four bytes sits in the entry itself at +8; a longer one is stored
        // elsewhere and the entry holds its offset. ASCII counts are in bytes, so the count alone
        // decides.
        const std::size_t at = count <= 4 ? e + 8 : get(e + 8, 4);
        // Type 2 is ASCII. The whole counted range is copied, inner and final zeros included,
        // which is what the test compares.
        if (get(e + 2, 2) == 2)
            out.emplace_back(get(e, 2), Bytes(f.begin() + std::ptrdiff_t(at), f.begin() + std::ptrdiff_t(at + count)));
    }
    return out;
}

// An ASCII tag may hold several strings, each with its zero; every one of them is
// carried over, inline or not, whichever way the writer keeps the tag.
TEST_F(TIFFIO, TextsOfSeveralStringsAreKeptWhole)
{
    // The lengths are given explicitly because construction from the literal alone would stop at
    // the first zero. Each description line is 8 characters and a zero, 18 in all; the two names
    // take 4 bytes each, 8 in all.
    const std::string description("line one\0line two\0", 18);
    const std::string artist("Ann\0Bob\0", 8);
    const std::string tailText = description + artist + std::string("\x0a\x14\x1e\x28\x32\x3c", 6);
    const Bytes tail(tailText.begin(), tailText.end());
    const std::uint32_t at = tiffTailOffset(12);
    // Each entry is tag, type, count, value, in ascending tag order. The tail has the description
    // at 0, the artist at 18 and the six pixel bytes at 26, hence the three offsets. Tag 305 fits
    // in its entry: 'a' | 'b' << 16 is stored as a, 0, b, 0.
    const Bytes old = tiffFromEntries({{256, 4, 1, 2},
                                       {257, 4, 1, 1},
                                       {258, 3, 1, 8},
                                       {259, 3, 1, COMPRESSION_NONE},
                                       {262, 3, 1, PHOTOMETRIC_RGB},
                                       {270, 2, 18, at},
                                       {273, 4, 1, at + 26},
                                       {277, 3, 1, 3},
                                       {278, 4, 1, 1},
                                       {279, 4, 1, 6},
                                       {305, 2, 4, 'a' | 'b' << 16},
                                       {315, 2, 8, at + 18}},
                                      tail);
    const std::vector<std::pair<unsigned, Bytes>> texts = {
        {270, Bytes(description.begin(), description.end())},
        {305, Bytes{'a', 0, 'b', 0}},
        {315, Bytes(artist.begin(), artist.end())},
    };
    // Checks the hand-built file with the same function as the written one, so a slip in the
    // offsets above shows here and not as a fault of the writer.
    ASSERT_EQ(rawTexts(old), texts);
    const std::string path = scratch.path("texts.tif");
    writeBytes(path, old);
    const TIFFMetadata meta = readTIFFMetadata(path);
    // The metadata holds these texts in two forms. Tag 270 is in the general list with each of its
    // bytes, the final zero included, while the software text is a string that keeps the inner
    // zero but not the last one.
    const auto tag = std::find_if(meta.tags.begin(), meta.tags.end(), [](const TIFFTagValue& v) { return v.tag == 270; });
    ASSERT_NE(tag, meta.tags.end());
    EXPECT_EQ(tag->bytes, texts[0].second);
    EXPECT_EQ(meta.software, std::string("a\0b", 3));

    // The picture is read first and then written over its own source, as an editor does on saving.
    // Afterwards both the raw texts and the pixels must match.
    const ImagePtr image = readTIFFFile(path, *pool);
    TIFFWriter(path).write(image);
    EXPECT_EQ(rawTexts(readBytes(path)), texts);
    EXPECT_EQ(fileRows(*readTIFFFile(path, *pool)), fileRows(*image));
}

// A small file naming one large text many times would cost that text each time: it is
// refused on reading, and the writer leaves it as it is.
TEST_F(TIFFIO, OneTextNamedManyTimesIsRefusedAndTheFileKept)
{
    // 64 tags that each name 64 KiB claim 4 MiB in total, while the file stores the text only
    // once.
    constexpr std::uint32_t kTags = 64, kTextBytes = 64 * 1024;
    Bytes blob(kTextBytes, 'x');
    for (std::size_t i = 100; i < blob.size(); i += 100)
        blob[i] = 0;  // many strings
    blob.back() = 0;
    // Nine entries describe the picture and 64 name the text. The pixels follow the text in the
    // tail, so their offset is at + kTextBytes.
    const std::uint32_t at = tiffTailOffset(9 + kTags);
    std::vector<TIFFEntry> entries = {{256, 4, 1, 2}, {257, 4, 1, 1}, {258, 3, 1, 8},
                                      {259, 3, 1, COMPRESSION_NONE}, {262, 3, 1, PHOTOMETRIC_RGB},
                                      {273, 4, 1, at + kTextBytes}, {277, 3, 1, 3}, {278, 4, 1, 1},
                                      {279, 4, 1, 6}};
    // The tags run from 40000 to 40063, above the picture's own, so the entries stay in ascending
    // order.
    for (std::uint32_t k = 0; k < kTags; ++k)
        entries.push_back({std::uint16_t(40000 + k), 2, kTextBytes, at});  // private, all at one blob
    Bytes tail = blob;
    tail.insert(tail.end(), {10, 20, 30, 40, 50, 60});
    const std::string path = scratch.path("many.tif");
    const Bytes many = tiffFromEntries(entries, tail);
    writeBytes(path, many);
    // Only the fixed start of the message is compared, up to where the particulars follow.
    const std::string refused = "TIFF error reading \"" + path + "\": its directories name ";
    const std::string read = messageOf([&] { readTIFFFile(path, *pool); });
    EXPECT_NE(read.find(refused), std::string::npos) << read;
    // The writer's refusal carries the reading error, since it has to read the old file's tags
    // before it replaces the file. The last check confirms that the old bytes are still there.
    const std::string written = messageOf([&] { TIFFWriter(path).write(makeGradientRGB8(*pool, 2, 1)); });
    EXPECT_NE(written.find(refused), std::string::npos) << written;
    EXPECT_EQ(readBytes(path), many);
}

// A camera's fractions come back as the old file stores them: libtiff hands Exif
// rationals out as floats, and would write 1/500 back as 6021376/3010687857.
TEST_F(TIFFIO, TheOldFilesFractionsComeBackExactly)
{
    const std::string path = scratch.path("camera.tif");
    writeDescribedTIFF(path);
    uint64_t exifAt = 0;
    {
        // The offset of the Exif directory is all that is needed here. The file is closed in this
        // block, before it is opened again through stdio to be patched.
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifAt);
        TIFFClose(tif);
    }
    // 1/500 and 28/5 cannot pass through a float unchanged as fractions in general. 1/500 also
    // differs from the 0.004 first written, so the check after the patch shows that it took
    // effect.
    const std::vector<TIFFRationalEntry> camera = {{EXIFTAG_EXPOSURETIME, TIFF_RATIONAL, {1, 500}},
                                                   {EXIFTAG_FNUMBER, TIFF_RATIONAL, {28, 5}}};
    // "r+b" opens the file for changes in place, without emptying it. Closing it flushes the patch
    // before the file is read again.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(restoreTIFFRationals(file, exifAt, camera));
    std::fclose(file);
    ASSERT_EQ(exifFraction(path, EXIFTAG_EXPOSURETIME), std::make_pair(1u, 500u));
    // The second pass starts from the file of the first, so an error that grows with each save
    // would be caught as well.
    for (const int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        TIFFWriter(path).write(bits == 8 ? makeGradientRGB8(*pool, 20, 10)
                                         : makeRGB16(*pool, 20, 10, std::vector<std::uint16_t>(600, 0x1234)));
        EXPECT_EQ(exifFraction(path, EXIFTAG_EXPOSURETIME), std::make_pair(1u, 500u));
        EXPECT_EQ(exifFraction(path, EXIFTAG_FNUMBER), std::make_pair(28u, 5u));
        // The described file has just these two fractions in its Exif directory. The metadata must
        // list both, in this order and unreduced, for the writer to put them back.
        EXPECT_EQ(readTIFFMetadata(path).exifRationals, camera);
    }
}

// The pixels are written in the order the old file stored them, so its orientation
// still tells how to show them: a portrait photo stays upright.
TEST_F(TIFFIO, KeepsTheOrientationOfTheFileItReplaces)
{
    const std::string path = scratch.path("portrait.tif");
    // The two constants are 1 and 8, the ends of the orientation range. Each pass builds the file
    // anew, so one orientation cannot leak into the next.
    for (uint16_t orientation = ORIENTATION_TOPLEFT; orientation <= ORIENTATION_LEFTBOT; ++orientation) {
        writeOrientedTIFF(path, orientation);
        EXPECT_EQ(readTIFFMetadata(path).orientation, orientation);
        TIFFWriter(path).write(makeGradientRGB8(*pool, 10, 6));
        EXPECT_EQ(orientationOf(path), orientation);
    }
    const std::string fresh = scratch.path("fresh.tif");
    TIFFWriter(fresh).write(makeGradientRGB8(*pool, 10, 6));
    // orientationOf does not fall back to a default, so this passes only if the writer stores the
    // tag in a new file too.
    EXPECT_EQ(orientationOf(fresh), ORIENTATION_TOPLEFT);
}

// Neither picture is a multiple of the tile size. 40 x 35 takes 3 x 3 tiles, with 8 columns used
// in the last column of tiles and 3 rows in the last row, so the reader has to cut off the
// padding. 20 x 17 leaves only 4 columns and a single row.
TEST_F(TIFFIO, TiledFilesAreRead)
{
    ImagePtr picture = makeGradientRGB8(*pool, 40, 35);
    RawTIFF tiled;
    tiled.tileSize = 16;
    const std::string path = scratch.path("tiled.tif");
    writeRawTIFF(path, 40, 35, samples8(*picture), tiled);
    EXPECT_EQ(samples8(*readTIFFFile(path, *pool)), samples8(*picture));

    // The products pass 65535 from index 676 on and wrap, which spreads the values over the whole
    // 16-bit range.
    std::vector<std::uint16_t> deep(std::size_t(20) * 17 * 3);
    for (std::size_t i = 0; i < deep.size(); ++i)
        deep[i] = std::uint16_t(i * 97);
    RawTIFF tiled16 = tiffLayout(3, 16);
    tiled16.tileSize = 16;
    writeRawTIFF(path, 20, 17, bytesOf16(deep), tiled16);
    const auto got = samples16(*readTIFFFile(path, *pool));
    for (std::size_t i = 0; i < deep.size(); ++i)
        ASSERT_EQ(got[i], sampleFromFile16(deep[i])) << i;
}

// Deflate strips of every layout, predictor, byte order and strip height read as the
// same samples stored uncompressed.
TEST_F(TIFFIO, DeflateStripsReadAsTheirUncompressedFile)
{
    const int width = 13, height = 45;  // neither 16 nor 7 rows a strip divide the height
    struct Layout {
        const char* name;
        RawTIFF options;
    };
    // The colour map is 256 reds, then greens, then blues. The largest entry is 767 * 85 = 65195,
    // so no entry wraps.
    RawTIFF palette = tiffLayout(1, 8, PHOTOMETRIC_PALETTE);
    for (int i = 0; i < 3 * 256; ++i)
        palette.colormap.push_back(std::uint16_t(i * 85));
    // Same samples as "RGBA 8", but declared as associated alpha, so the reader has to divide the
    // colours by it after decompressing.
    RawTIFF premultiplied = tiffLayout(4, 8);
    premultiplied.extraSample = EXTRASAMPLE_ASSOCALPHA;
    const Layout layouts[] = {
        {"RGB 8", tiffLayout(3, 8)},
        {"RGB 16", tiffLayout(3, 16)},
        {"RGBA 8", tiffLayout(4, 8)},
        {"RGBA 16", tiffLayout(4, 16)},
        {"premultiplied RGBA 8", premultiplied},
        {"grey 8", tiffLayout(1, 8, PHOTOMETRIC_MINISBLACK)},
        {"grey 16 min-is-white", tiffLayout(1, 16, PHOTOMETRIC_MINISWHITE)},
        {"grey alpha 16", tiffLayout(2, 16, PHOTOMETRIC_MINISBLACK)},
        {"palette 8", palette},
    };
    const std::string plain = scratch.path("plain.tif");
    const std::string deflated = scratch.path("deflated.tif");
    for (const Layout& layout : layouts) {
        // Noise with runs, so that differences wrap both ways.
        Bytes data(std::size_t(width) * height * std::size_t(layout.options.samplesPerPixel) *
                   std::size_t(layout.options.bitsPerSample / 8));
        std::uint32_t seed = 12345;
        // Of each 21 bytes the first 7 are equal and the other 14 are noise. The noise takes the
        // top byte of the state because the low bits of such a generator repeat quickly.
        for (std::size_t i = 0; i < data.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            data[i] = (i / 7) % 3 == 0 ? std::uint8_t(i / 21) : std::uint8_t(seed >> 24);
        }
        writeRawTIFF(plain, width, height, data, layout.options);
        // The uncompressed file is the reference, so the test needs no table of expected samples.
        // What it checks is that compression, predictor, byte order and strip height make no
        // difference.
        ImagePtr expected = readTIFFFile(plain, *pool);
        const bool deep = layout.options.bitsPerSample == 16;
        // 2 predictors, 2 byte orders and 4 strip heights give 16 files for each of the 9 layouts.
        // The 45 rows split into 45 strips, 3 (the last of 13 rows), 7 (the last of 3), or a
        // single strip.
        for (int predictor : {PREDICTOR_NONE, PREDICTOR_HORIZONTAL})
            for (char byteOrder : {'l', 'b'})
                for (int rows : {1, 16, 7, height + 3}) {
                    RawTIFF o = layout.options;
                    // Deflate has two compression codes in TIFF, an older one and the usual one,
                    // with the same zlib data behind them. Tying the older code to one strip
                    // height covers both without another loop.
                    o.compression = rows == 16 ? COMPRESSION_DEFLATE : COMPRESSION_ADOBE_DEFLATE;
                    o.predictor = predictor;
                    o.byteOrder = byteOrder;
                    // The value height + 3 declares more rows a strip than the picture has, which
                    // is legal. The reader must then expect 45 rows in the strip, not 48.
                    o.rowsPerStrip = rows;
                    writeRawTIFF(deflated, width, height, data, o);
                    ImagePtr got = readTIFFFile(deflated, *pool);
                    const std::string name = std::string(layout.name) + ", predictor " + std::to_string(predictor) +
                                             ", byte order " + byteOrder + ", rows a strip " + std::to_string(rows);
                    // The colour mode is asserted first, because the comparison below picks
                    // samples8 or samples16 by the file's depth and fits only an image of that
                    // depth.
                    ASSERT_EQ(got->colorMode(), expected->colorMode()) << name;
                    if (deep)
                        EXPECT_EQ(samples16(*got), samples16(*expected)) << name;
                    else
                        EXPECT_EQ(samples8(*got), samples8(*expected)) << name;
                    EXPECT_EQ(alphaSamples(*got), alphaSamples(*expected)) << name;
                }
    }
}

// An 8 x 6 8-bit RGB TIFF of three Deflate strips of two rows, stored as given, with
// the strip table's byte counts and offsets where they are given.
Bytes rgbDeflateTIFF(const std::vector<Bytes>& strips, std::vector<std::uint32_t> counts = {},
                     std::vector<std::uint32_t> offsets = {})
{
    // The tail holds the three 16-bit sample depths (6 bytes), three strip offsets and three byte
    // counts (12 bytes each), then the strips. The first strip therefore starts 30 bytes after
    // bits. The entries fix the table length at 3, so strips must have three elements.
    const std::uint32_t bits = tiffTailOffset(9);
    std::uint32_t at = bits + 6 + 24;
    // Values passed in are kept and only the missing ones are computed, so a case can falsify the
    // first entries alone. The position moves on by the real size of each strip, whatever its
    // table entry claims.
    for (std::size_t s = 0; s < strips.size(); ++s) {
        if (counts.size() <= s)
            counts.push_back(std::uint32_t(strips[s].size()));
        if (offsets.size() <= s)
            offsets.push_back(at);
        at += std::uint32_t(strips[s].size());
    }
    Bytes tail = {8, 0, 8, 0, 8, 0};
    for (const auto* table : {&offsets, &counts})
        for (std::uint32_t v : *table)
            for (int i = 0; i < 4; ++i)
                tail.push_back(std::uint8_t(v >> (8 * i)));
    for (const Bytes& strip : strips)
        tail.insert(tail.end(), strip.begin(), strip.end());
    // Sample depths, offsets and counts each have three values, too long for an entry, so these
    // entries point into the tail at 0, 6 and 18. Six rows at two a strip give the three strips.
    return tiffFromEntries({{256, 4, 1, 8},
                            {257, 4, 1, 6},
                            {258, 3, 3, bits},
                            {259, 3, 1, COMPRESSION_ADOBE_DEFLATE},
                            {262, 3, 1, PHOTOMETRIC_RGB},
                            {273, 4, 3, bits + 6},
                            {277, 3, 1, 3},
                            {278, 4, 1, 2},
                            {279, 4, 3, bits + 18}},
                           tail);
}

// compressBound gives room for the worst case, and compress2 replaces size by the length really
// used, to which the result is trimmed.
Bytes zlibOf(const Bytes& bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    Bytes out(size);
    compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), 9);
    out.resize(size);
    return out;
}

// Strips that are not one zlib stream of exactly their rows are read as the library
// reads them: what it tolerates gives the picture, the rest its reason, never part of a
// picture.  So do strip tables that claim more than the file holds.
TEST_F(TIFFIO, DamagedDeflateStripsAreReadAsTheLibraryReadsThem)
{
    // A strip is two rows of 8 RGB pixels, 48 bytes. The values wrap at 256, and each strip starts
    // at another value, so strips in the wrong order would be noticed.
    Bytes rows[3];
    Bytes picture;
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < 48; ++i)
            rows[s].push_back(std::uint8_t(s * 48 + i * 5));
        picture.insert(picture.end(), rows[s].begin(), rows[s].end());
    }
    const std::vector<Bytes> good = {zlibOf(rows[0]), zlibOf(rows[1]), zlibOf(rows[2])};
    // One row of 24 bytes too many and one row too few. The first still holds all that the picture
    // needs, the second leaves part of it undefined.
    Bytes longer = rows[1];
    longer.insert(longer.end(), 24, 99);
    const Bytes shorter(rows[1].begin(), rows[1].begin() + 24);
    // A zlib stream ends in an Adler-32 checksum. Changing its last byte leaves the compressed
    // data intact, so only a reader that runs to the end of the stream sees the damage.
    Bytes badChecksum = good[1];
    badChecksum.back() ^= 0xFF;
    // A strip from offset 0 with the length of the file is possible by itself. Three of them claim
    // three times the file, so the last case needs a check of the sum and not only of each strip.
    const std::uint32_t fileSize = std::uint32_t(rgbDeflateTIFF(good).size());
    const struct {
        const char* name;
        Bytes file;
        bool read;  // as the picture; otherwise refused
    } cases[] = {
        {"good", rgbDeflateTIFF(good), true},
        {"a strip of more rows", rgbDeflateTIFF({good[0], zlibOf(longer), good[2]}), true},
        {"a strip with a wrong checksum", rgbDeflateTIFF({good[0], badChecksum, good[2]}), false},
        {"a strip of fewer rows", rgbDeflateTIFF({good[0], zlibOf(shorter), good[2]}), false},
        {"a strip that is not a zlib stream", rgbDeflateTIFF({good[0], Bytes(good[1].size(), 0xFF), good[2]}), false},
        {"a cut strip", rgbDeflateTIFF({good[0], Bytes(good[1].begin(), good[1].begin() + 6), good[2]}), false},
        {"a byte count beyond the file", rgbDeflateTIFF(good, {std::uint32_t(good[0].size()), 0x7FFFFFF0u}), false},
        {"strips that together claim more than the file",
         rgbDeflateTIFF(good, {fileSize, fileSize, fileSize}, {0, 0, 0}), false},
    };
    for (const auto& k : cases) {
        if (k.read) {
            EXPECT_EQ(samples8(*readTIFFBytes(k.file, *pool)), picture) << k.name;
        } else {
            const std::string message = messageOf([&] { readTIFFBytes(k.file, *pool); });
            // rfind with position 0 matches only at the start, so the message has to begin with
            // this text, not merely contain it.
            EXPECT_EQ(message.rfind("TIFF error reading \"", 0), 0u) << k.name << ": " << message;
        }
    }
}

// Greyscale (either polarity, with or without alpha), palette and RGBA files as other
// programs write them.  Four pixels in one row; the expected RGB samples are on the
// file's scale, and 16-bit files give RGB16.
TEST_F(TIFFIO, GreyPaletteAndAlphaFilesAreReadAsRGB)
{
    struct Case {
        const char* name;
        RawTIFF options;
        Bytes data;
        std::vector<unsigned> expected;
    };
    // Builds the options of a file without an RGB layout; a tile size of 0 leaves it in strips.
    auto grey = [](int spp, int bits, int photometric, int tile = 0) {
        RawTIFF o = tiffLayout(spp, bits, photometric);
        o.tileSize = tile;
        return o;
    };
    // A grey sample becomes three equal ones: {0, 100} gives {0, 0, 0, 100, 100, 100}.
    auto triples = [](std::vector<unsigned> v) {
        std::vector<unsigned> out;
        for (unsigned x : v)
            out.insert(out.end(), {x, x, x});
        return out;
    };
    // The map stores its reds first, then greens, then blues, on a 16-bit scale. Multiplying by
    // 257 takes 0..255 exactly to 0..65535, so index 1 holds 257, 254 * 257 and 0x8000, which read
    // as 1, 254 and 128.
    RawTIFF palette8 = tiffLayout(1, 8, PHOTOMETRIC_PALETTE);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            palette8.colormap.push_back(std::uint16_t(c == 0 ? i * 257 : c == 1 ? (255 - i) * 257 : 0x8000));
    // The largest entry is 240, and a map that never exceeds 255 is taken to be on the 8-bit
    // scale. Scaled down from 16 bits, these colours would all be close to black. Index 15 must
    // give 240, 15, 200.
    RawTIFF palette4 = tiffLayout(1, 4, PHOTOMETRIC_PALETTE);  // an old writer's 8-bit map values
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i)
            palette4.colormap.push_back(std::uint16_t(c == 0 ? i * 16 : c == 1 ? i : 200));
    // Samples below 8 bits are packed from the high bit down and stretched to 0..255. 0x85 is 8
    // and 5, times 17 gives 136 and 85; 0xA0 is 1, 0, 1, 0, which min-is-white turns into 0, 255,
    // 0, 255. The grey alpha cases also show that an alpha of 0 leaves the grey value as it is.
    const Case cases[] = {
        {"grey 8", grey(1, 8, PHOTOMETRIC_MINISBLACK), {0, 100, 200, 255}, triples({0, 100, 200, 255})},
        {"grey 8 min-is-white", grey(1, 8, PHOTOMETRIC_MINISWHITE), {0, 100, 200, 255}, triples({255, 155, 55, 0})},
        {"grey 16", grey(1, 16, PHOTOMETRIC_MINISBLACK), bytesOf16({0, 1000, 40000, 65535}),
         triples({0, 1000, 40000, 65535})},
        {"grey 16 min-is-white", grey(1, 16, PHOTOMETRIC_MINISWHITE), bytesOf16({0, 1000, 40000, 65535}),
         triples({65535, 64535, 25535, 0})},
        {"grey alpha 8", grey(2, 8, PHOTOMETRIC_MINISBLACK), {10, 0, 20, 255, 30, 1, 40, 2}, triples({10, 20, 30, 40})},
        {"grey alpha 16 tiled", grey(2, 16, PHOTOMETRIC_MINISBLACK, 16),
         bytesOf16({1000, 0, 2000, 9, 3000, 9, 65535, 0}), triples({1000, 2000, 3000, 65535})},
        {"bilevel min-is-white", grey(1, 1, PHOTOMETRIC_MINISWHITE), {0xA0}, triples({0, 255, 0, 255})},
        {"grey 4", grey(1, 4, PHOTOMETRIC_MINISBLACK), {0x0F, 0x85}, triples({0, 255, 136, 85})},
        {"palette 8", palette8, {0, 1, 128, 255}, {0, 255, 128, 1, 254, 128, 128, 127, 128, 255, 0, 128}},
        {"palette 4, 8-bit map", palette4, {0x01, 0x2F}, {0, 0, 200, 16, 1, 200, 32, 2, 200, 240, 15, 200}},
        {"RGBA 8", tiffLayout(4, 8), {1, 2, 3, 0, 4, 5, 6, 255, 7, 8, 9, 1, 10, 11, 12, 2},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"RGBA 16", tiffLayout(4, 16), bytesOf16({1, 2, 3, 0, 4, 5, 6, 9, 7, 8, 9, 9, 65535, 0, 32768, 9}),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 65535, 0, 32768}},
    };
    const std::string path = scratch.path("layout.tif");
    for (const Case& k : cases) {
        writeRawTIFF(path, 4, 1, k.data, k.options);
        ImagePtr image = readTIFFFile(path, *pool);
        const bool deep = k.options.bitsPerSample == 16;
        ASSERT_EQ(image->colorMode(), deep ? ColorModeRGB16() : ColorModeRGB8()) << k.name;
        std::vector<unsigned> got, expected = k.expected;
        // Expected values are listed as the file has them and are brought to the image's scale
        // here. The inversion of min-is-white is already in the table, so it must happen before
        // the scaling: 1000 becomes 64535 and is then converted.
        if (deep) {
            for (std::uint16_t v : samples16(*image))
                got.push_back(v);
            for (unsigned& v : expected)
                v = sampleFromFile16(std::uint16_t(v));
        } else {
            for (std::uint8_t v : samples8(*image))
                got.push_back(v);
        }
        EXPECT_EQ(got, expected) << k.name;
    }
}

// A greyscale profile describes grey samples, not the RGB ones made from them: the
// reader drops it, and saving over the file does not carry it over.
TEST_F(TIFFIO, ProfilesOfOtherColourModelsStayBehind)
{
    RawTIFF old = tiffLayout(1, 8, PHOTOMETRIC_MINISBLACK);
    // The maker's name is the control: it has to be carried over while the profile is not, so a
    // write that dropped all old tags would fail as well.
    old.make = "Scanner";
    old.iccProfile = minimalICCProfile("GRAY");
    const std::string path = scratch.path("scan.tif");
    writeRawTIFF(path, 4, 4, Bytes(16, 9), old);
    ImagePtr image = readTIFFFile(path, *pool);
    EXPECT_TRUE(image->getICCProfile().empty());
    TIFFWriter(path).write(image);
    const TIFFMetadata kept = readTIFFMetadata(path);
    EXPECT_EQ(kept.make, old.make);
    EXPECT_FALSE(kept.iccProfile);
}

// One extra sample a pixel comes as the alpha plane of its declared kind, unscaled, and
// a write puts it back as it was, whatever the colours became.  Associated alpha is
// divided out of the colours on reading and multiplied in again on writing.
TEST_F(TIFFIO, AnExtraSampleIsKeptThroughAWrite)
{
    struct Case {
        const char* name;
        RawTIFF options;
        Bytes data;
        std::vector<unsigned> alpha;
        std::vector<unsigned> colours;  // of the image read, on the file's scale
        AlphaPlane::Kind kind;
    };
    // Like the plain layout helper, but with the declared kind of the extra sample, which decides
    // whether the colours are to be divided by it.
    const auto layout = [](int spp, int bits, int photometric, int extra, int tile = 0) {
        RawTIFF o = tiffLayout(spp, bits, photometric);
        o.extraSample = extra;
        o.tileSize = tile;
        return o;
    };
    const Bytes rgba8 = {10, 20, 30, 0, 40, 50, 60, 255, 70, 80, 90, 1, 100, 110, 120, 128};
    const std::vector<unsigned> rgb8 = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // Only the last case has associated alpha. Its third pixel stores 50 and 100 under alpha 200:
    // 50 * 255 / 200 is 63.75 and reads as 64, 100 gives 127.5 and reads as 128. The first pixel
    // has alpha 0, where no division is possible, and reads as black.
    const Case cases[] = {
        {"RGBA 8", layout(4, 8, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA), rgba8, {0, 255, 1, 128}, rgb8,
         AlphaPlane::Kind::Unassociated},
        {"RGBA 8 unspecified", layout(4, 8, PHOTOMETRIC_RGB, EXTRASAMPLE_UNSPECIFIED), rgba8, {0, 255, 1, 128}, rgb8,
         AlphaPlane::Kind::Unspecified},
        {"RGBA 16 tiled", layout(4, 16, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA, 16),
         bytesOf16({1000, 2000, 3000, 0, 4000, 5000, 6000, 65535, 7, 8, 9, 300, 10, 11, 12, 32768}),
         {0, 65535, 300, 32768}, {1000, 2000, 3000, 4000, 5000, 6000, 7, 8, 9, 10, 11, 12},
         AlphaPlane::Kind::Unassociated},
        {"grey alpha 8", layout(2, 8, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA), {9, 0, 200, 255, 1, 1, 2, 77},
         {0, 255, 1, 77}, {9, 9, 9, 200, 200, 200, 1, 1, 1, 2, 2, 2}, AlphaPlane::Kind::Unassociated},
        {"associated RGBA 8", layout(4, 8, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA),
         {0, 0, 0, 0, 40, 50, 60, 255, 50, 100, 0, 200, 64, 32, 16, 128}, {0, 255, 200, 128},
         {0, 0, 0, 40, 50, 60, 64, 128, 0, 128, 64, 32}, AlphaPlane::Kind::Associated},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string in = scratch.path("in.tif");
        writeRawTIFF(in, 2, 2, k.data, k.options);
        ImagePtr image = readTIFFFile(in, *pool);
        ASSERT_TRUE(image->alpha());
        EXPECT_EQ(image->alpha()->kind(), k.kind);
        // The alpha stays on the file's scale even in a 16-bit image, so 300 and 65535 are
        // compared directly, while the colours beside them need sampleFromFile16.
        EXPECT_EQ(alphaSamples(*image), k.alpha);
        const bool deep = k.options.bitsPerSample == 16;
        std::vector<unsigned> colours;
        if (deep)
            for (std::uint16_t v : samples16(*image))
                colours.push_back(v);
        else
            for (std::uint8_t v : samples8(*image))
                colours.push_back(v);
        std::vector<unsigned> expected = k.colours;
        if (deep)
            for (unsigned& v : expected)
                v = sampleFromFile16(std::uint16_t(v));
        EXPECT_EQ(colours, expected);

        // The file written over it: RGB plus the same extra sample, the colours those of
        // the image (multiplied by the alpha again for associated alpha).
        if (!deep)
            invertColours(*image);
        // The 8-bit colours have been inverted by now, so a writer that copied the old file's
        // pixels would fail. The alpha must come through untouched by that change.
        const std::string out = scratch.path("out.tif");
        TIFFWriter(out).write(image);
        int spp = 0;
        int kind = 0;
        const std::vector<unsigned> file = fileSamples(out, spp, kind);
        // The sample count is 4 for the grey file too, because its picture is written as RGB with
        // the extra sample added.
        EXPECT_EQ(spp, 4);
        EXPECT_EQ(kind, k.options.extraSample);
        ASSERT_EQ(file.size(), 16u);
        // Full scale of the file's depth, which stands for an alpha of 1 in the multiplication
        // below.
        const unsigned top = deep ? 65535 : 255;
        for (std::size_t p = 0; p < 4; ++p) {
            EXPECT_EQ(file[4 * p + 3], k.alpha[p]) << p;
            for (std::size_t c = 0; c < 3; ++c) {
                unsigned v = deep ? k.colours[3 * p + c] : 255 - k.colours[3 * p + c];
                // Multiplies by the alpha with rounding to the nearest. A colour read as 64 is 191
                // after the inversion; with alpha 200 that is (191 * 200 + 127) / 255 = 150.
                if (k.kind == AlphaPlane::Kind::Associated)
                    v = (v * k.alpha[p] + top / 2) / top;
                // 16-bit colours have passed through the coarser image scale and may be off by one
                // unit. 8-bit ones have not and must be exact.
                if (deep)
                    EXPECT_NEAR(int(file[4 * p + c]), int(v), 1) << p;
                else
                    EXPECT_EQ(file[4 * p + c], v) << p;
            }
        }
    }
}

// YCbCr as scanners and cameras write it, JPEG-compressed, is read as RGB, in strips
// and in tiles.
TEST_F(TIFFIO, JPEGCompressedYCbCrFilesAreReadAsRGB)
{
    // libtiff can be built without JPEG. Stopping here tells that apart from a failure of the
    // reader.
    ASSERT_TRUE(TIFFIsCODECConfigured(COMPRESSION_JPEG));
    ImagePtr picture = makeGradientRGB8(*pool, 48, 40);
    const Bytes rgb = samples8(*picture);
    const std::string path = scratch.path("ycbcr.tif");
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "tiled" : "strips");
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(tif, nullptr);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 48);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 40);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // The two JPEG settings further down belong to the codec and are known only once the
        // compression has been chosen, so this must come before them.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
        // Lets the test hand over RGB rows while the file stores YCbCr; libtiff converts as it
        // compresses. This setting is not stored in the file, so the reader must arrange the
        // conversion back itself.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        if (tiled) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
            TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
            std::vector<std::uint8_t> tile(16 * 16 * 3);
            // The tiles start at rows 0, 16 and 32, and the last ones reach down to row 47
            // although the picture ends at 39. Across, 48 is exactly three tiles, so only rows
            // need padding.
            for (uint32_t ty = 0; ty < 40; ty += 16)
                for (uint32_t tx = 0; tx < 48; tx += 16) {
                    for (uint32_t y = 0; y < 16; ++y)
                        for (uint32_t x = 0; x < 16; ++x)
                            for (int c = 0; c < 3; ++c)
                                // Rows below the picture repeat its last, as writers pad.
                                tile[(y * 16 + x) * 3 + c] =
                                    rgb[(std::min<uint32_t>(ty + y, 39) * 48 + tx + x) * 3 + std::size_t(c)];
                    ASSERT_GT(TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0), 0);
                }
        } else {
            // With libtiff's default 2 x 2 colour subsampling a JPEG block covers 16 rows, and a
            // strip shorter than the picture must be a multiple of that.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
            for (uint32_t y = 0; y < 40; ++y)
                ASSERT_EQ(TIFFWriteScanline(tif, const_cast<std::uint8_t*>(rgb.data() + y * 48 * 3), y, 0), 1);
        }
        // Closing writes the directory. Until then the file cannot be read.
        TIFFClose(tif);
        const Bytes back = samples8(*readTIFFFile(path, *pool));
        ASSERT_EQ(back.size(), rgb.size());
        // JPEG loses detail, so the largest difference of any sample is what counts. 8 steps of
        // 255 leave room for quality 95 but not for swapped channels or a missing colour
        // conversion.
        int worst = 0;
        for (std::size_t i = 0; i < rgb.size(); ++i)
            worst = std::max(worst, std::abs(int(back[i]) - int(rgb[i])));
        EXPECT_LE(worst, 8);
    }
}

// Only the first page of a file is read: writing over a file of several would lose the
// others, so it is refused, before the render and at the write, and the file is left.
TEST_F(TIFFIO, AFileOfSeveralPagesIsNotWrittenOver)
{
    const std::string path = scratch.path("pages.tif");
    writeTIFFPages(path, 3);
    const Bytes before = readBytes(path);
    // Reading a file of several pages is allowed; the refusal concerns only writing over it.
    ImagePtr image = readTIFFFile(path, *pool);
    TIFFWriter writer(path);
    // An initializer list is evaluated from left to right, so the early check runs before the
    // write. Both must give the same advice.
    for (const std::string& message : {messageOf([&] { writer.checkCanWrite(*image); }),
                                       messageOf([&] { writer.write(image); })}) {
        EXPECT_NE(message.find("\"" + path + "\": it holds 3 pages"), std::string::npos) << message;
        EXPECT_NE(message.find("the others would be lost"), std::string::npos) << message;
        // The editor writes back where it read: the way out is a file of one page.
        EXPECT_NE(message.find("save the page to edit as a file of its own"), std::string::npos) << message;
    }
    EXPECT_EQ(readBytes(path), before);
    // The folder must hold the original alone, so a refused write may not leave a temporary file
    // behind.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"pages.tif"});
}

TEST_F(TIFFIO, RefusesLayoutsItDoesNotRead)
{
    struct Case {
        const char* name;
        RawTIFF options;
        const char* message;
    };
    // The numbers after the sample count and depth are photometric, planar configuration and
    // sample format. The two RGB cases with default values fail for their sample count and depth
    // alone.
    const Case cases[] = {
        {"planar", tiffLayout(3, 8, 2, 2), "stored in separate planes (TIFF planarconfig=2)"},
        {"two-sample RGB", tiffLayout(2, 8), "expected 3 samples a pixel for RGB"},
        {"32 bits", tiffLayout(3, 32), "expected 8-bit or 16-bit RGB"},
        {"32-bit grey", tiffLayout(1, 32, 1), "expected 1-, 2-, 4-, 8- or 16-bit greyscale"},
        {"CIE Lab", tiffLayout(3, 8, 8), "expected RGB, YCbCr, greyscale or palette samples, TIFF photometric=8"},
        {"CMYK", tiffLayout(4, 8, 5), "expected RGB, YCbCr, greyscale or palette samples, TIFF photometric=5"},
        {"YCbCr without JPEG", tiffLayout(3, 8, 6),
         "its samples are YCbCr (TIFF photometric=6) without JPEG compression (TIFF compression=1), which is not "
         "read; save it as RGB"},
        {"signed", tiffLayout(3, 16, 2, 1, 2), "expected unsigned integer samples, TIFF sampleformat=2"},
    };
    const std::string path = scratch.path("layout.tif");
    for (const Case& k : cases) {
        // Bytes a pixel, so that the file holds as much data as its layout asks for. The refusal
        // is then due to the layout and not to missing pixels.
        const int bytes = k.options.samplesPerPixel * k.options.bitsPerSample / 8;
        writeRawTIFF(path, 4, 3, Bytes(std::size_t(4 * 3 * bytes), 1), k.options);
        const std::string message = messageOf([&] { readTIFFFile(path, *pool); });
        EXPECT_NE(message.find(k.message), std::string::npos) << k.name << ": " << message;
        // What the user can do about it.
        EXPECT_NE(message.find("; save it as"), std::string::npos) << k.name << ": " << message;
    }
}

// Sizes come from the header: one that cannot be stored is refused before any
// allocation, never wrapped into a short buffer.
TEST_F(TIFFIO, RefusesHugeDeclaredSizes)
{
    // The first width does not fit a signed 32-bit number. In the second case both numbers do, but
    // their product is about 4.3 * 10^14 pixels, so the check has to cover the product as well.
    const struct {
        std::uint32_t width, height;
        const char* message;
    } cases[] = {{0xFFFFFFFFu, 2, "out of range"}, {0x7FFFFFFF, 200000, "image too large"}};
    for (const auto& k : cases) {
        // The directory follows the 8-byte header and its 2-byte count, so the value of entry k is
        // at 18 + 12 * k: width is entry 0, height entry 1 and RowsPerStrip entry 7, at 102. The
        // patches depend on this order of entries.
        Bytes file = tiffWithLeadingDirectory(2, 2, Bytes(12, 5));
        for (int i = 0; i < 4; ++i) {
            file[18 + i] = std::uint8_t(k.width >> (8 * i));  // ImageWidth's value
            file[30 + i] = std::uint8_t(k.height >> (8 * i)); // ImageLength's value
            file[102 + i] = 0xFF;                              // one strip
        }
        const std::string message = messageOf([&] { readTIFFBytes(file, *pool); });
        EXPECT_NE(message.find(k.message), std::string::npos) << k.width << "x" << k.height << ": " << message;
    }
}

// Every strip or tile pointing at the same bytes would make a file of a few bytes decode
// to a picture of any size: refused before the picture is allocated.
TEST_F(TIFFIO, RefusesStripsThatShareTheirBytes)
{
    constexpr std::uint32_t kSide = 64;
    // Builds a 64 x 64 grey file whose strips or tiles all have the same offset and byte count.
    // Each table entry is possible by itself; only their sum exceeds the file.
    const auto sharing = [](bool tiled, std::uint32_t pieces, std::uint32_t pieceBytes) {
        std::vector<TIFFEntry> entries = {{256, 4, 1, kSide}, {257, 4, 1, kSide}, {258, 3, 1, 8},
                                          {259, 3, 1, 1},     {262, 3, 1, 1},     {277, 3, 1, 1}};
        // Tiles need four entries besides the six common ones, strips three. The tail starts with
        // the offsets, followed by the byte counts, each 4 bytes a piece, so the pixels begin 8 *
        // pieces further on.
        const std::uint32_t tables = tiffTailOffset(entries.size() + (tiled ? 4 : 3));
        const std::uint32_t data = tables + 8 * pieces;
        if (tiled)
            entries.insert(entries.end(), {{322, 3, 1, 16}, {323, 3, 1, 16}, {324, 4, pieces, tables},
                                           {325, 4, pieces, tables + 4 * pieces}});
        else
            entries.insert(entries.begin() + 5, {273, 4, pieces, tables});
        if (!tiled)
            entries.insert(entries.end(), {{278, 4, 1, kSide / pieces}, {279, 4, pieces, tables + 4 * pieces}});
        // The entries of a directory have to be in ascending tag order, and the additions above do
        // not all land in their places.
        std::sort(entries.begin(), entries.end(), [](const TIFFEntry& a, const TIFFEntry& b) { return a.tag < b.tag; });
        Bytes tail;
        // Writes the same offset once for each piece and then the same byte count as often, lowest
        // byte first.
        for (const std::uint32_t v : {data, pieceBytes})
            for (std::uint32_t i = 0; i < pieces; ++i)
                tail.insert(tail.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                         std::uint8_t(v >> 24)});
        // The pixels of one piece are stored a single time, and all pieces point at them.
        tail.resize(tail.size() + pieceBytes, 0x80);
        return tiffFromEntries(entries, tail);
    };
    // Eight strips of 512 bytes and 16 tiles of 256 both claim 4096 bytes, the full picture, while
    // the file stores 512 or 256 bytes of pixels.
    const struct {
        const char* name;
        Bytes file;
        const char* message;
    } cases[] = {
        {"strips", sharing(false, 8, kSide * 8), "its strips together claim more bytes than the file's"},
        {"tiles", sharing(true, 16, 16 * 16), "its tiles together claim more bytes than the file's"},
    };
    for (const auto& c : cases) {
        const std::string message = messageOf([&] { readTIFFBytes(c.file, *pool); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    }
}

// Damages a valid file at different depths, from the pixels down to the header, and expects an
// exception with a reason each time and no partly filled picture.
TEST_F(TIFFIO, RefusesDamagedFilesWithTheLibrarysMessage)
{
    ImagePtr picture = makeGradientRGB8(*pool, 64, 64);
    const std::string path = scratch.path("good.tif");
    RawTIFF deflate;
    deflate.compression = COMPRESSION_ADOBE_DEFLATE;
    writeRawTIFF(path, 64, 64, samples8(*picture), deflate);
    const Bytes good = readBytes(path);
    // This copy has its directory ahead of the pixels, so cutting it in half loses pixels but
    // keeps the directory readable. The compressed file has its directory at the end, where
    // cutting off 20 bytes hits it.
    const Bytes leading = tiffWithLeadingDirectory(64, 64, samples8(*picture));
    ASSERT_EQ(samples8(*readTIFFBytes(leading, *pool)), samples8(*picture));

    // The header and the first bytes after it stay intact, so the file is still recognized as a
    // TIFF and the damage is met only when the strips are decompressed.
    Bytes corrupted = good;
    for (std::size_t i = 16; i < good.size() / 2; ++i)
        corrupted[i] ^= 0xA5;  // the compressed strips
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"truncated pixels", Bytes(leading.begin(), leading.begin() + std::ptrdiff_t(leading.size() / 2))},
        {"truncated directory", Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() - 20))},
        {"truncated header", Bytes(good.begin(), good.begin() + 6)},
        {"corrupted", corrupted},
        {"not a TIFF", Bytes{'n', 'o', 't', ' ', 'T', 'I', 'F', 'F'}},
        {"empty", {}},
    };
    for (const auto& k : cases) {
        const std::string message = messageOf([&] { readTIFFBytes(k.bytes, *pool); });
        EXPECT_NE(message, "(no exception)") << k.name;
        EXPECT_NE(message.find("TIFF"), std::string::npos) << k.name << ": " << message;
    }
}

// The library's reason names the file: with a long path it is told whole.
TEST_F(TIFFIO, ALongPathDoesNotCutTheReason)
{
    // Six folder names of 90 letters and the file name add 564 characters to the scratch path.
    // Each name stays below the usual limit of 255 for a single one, and the folders are made one
    // at a time because create_directory adds a single level.
    std::string folder = scratch.dir;
    for (int i = 0; i < 6; ++i) {
        folder += "/" + std::string(90, char('a' + i));
        std::filesystem::create_directory(folder);
    }
    const std::string path = folder + "/not-a-picture.tif";
    writeBytes(path, Bytes{'n', 'o', 't', ' ', 'T', 'I', 'F', 'F'});
    const std::string message = messageOf([&] { readTIFFFile(path, *pool); });
    // The fixed part up to the opening quote is 20 characters long, so 22 characters also cover
    // the first two of the path.
    EXPECT_EQ(message.substr(0, 22), "TIFF error reading \"" + path.substr(0, 2));
    // libtiff repeats the path in front of its own reason. Finding the end of the path together
    // with the reason shows that the long name has not pushed the reason out.
    EXPECT_NE(message.find(path + ": Not a TIFF"), std::string::npos) << message;
    // libtiff's text for a wrong header ends in a bracketed number, so a closing bracket at the
    // end means that nothing was cut off.
    EXPECT_EQ(message.back(), ')') << message;
}

} // namespace hm::test
