#pragma once
// Writes RGB8 and RGB16 images as 8-bit or 16-bit RGB TIFF files (contiguous samples,
// 16 rows per strip or more for narrow images, Deflate), with the image's alpha plane
// as a fourth sample of its kind (associated alpha multiplies the colours again).  The
// tags of the TIFF file at the path that describe the picture are carried over: its
// orientation (without one, top-left; setOrientation's in place of the old one), Make,
// Model, Software, DateTime, XMP, Photoshop and ICC profile, the resolution, the text
// and other tags of TIFFMetadata::tags, and its Exif and GPS directories, written anew
// before the image's own.  The writer adds none of its own, and drops an old profile
// that the reader did not apply (the old file was greyscale, or the profile names a
// non-RGB space).  16-bit
// samples go through sampleToFile16.
//
// The old file is read before anything is written; a TIFF file that cannot be read
// fails the write, a missing or empty file or one of another format carries nothing
// over.  Other image modes are refused before any file is touched.

#include "tincture/FileWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace hm {

class TIFFWriter : public FileWriter {
public:
    static constexpr int kRowsPerStrip = 16;
    // A strip holds at least this many bytes where the image has the rows: every strip
    // costs a compressor setup and two table entries, which thousands of strips of a
    // few bytes each would spend many times over on a narrow image.
    static constexpr std::size_t kMinStripBytes = std::size_t(8) << 10;
    // kRowsPerStrip, or as many rows as kMinStripBytes takes, at most the height.
    static std::uint32_t rowsPerStrip(std::size_t rowBytes, std::uint32_t height) noexcept;

    explicit TIFFWriter(const std::string& path);
    void write(const boost::intrusive_ptr<const Image>& image) override;
    // A TIFF file of more than one page at the path is not written over: only its first
    // page was read.
    void checkCanWrite(const Image& image) const override;

    const std::string path;

private:
    void refuseSeveralPages(const std::string& target) const;
};

} // namespace hm
