#pragma once
// Writes RGB8 images (and Mask images, as grey) as baseline JPEG of quality 95.  The
// comment and APP0 .. APP15 segments of the JPEG file at the path are carried over in
// their old order.  The old JFIF header, with its density, stays the first of them; a
// file without one (or with a cut one) gets the library's.
// An orientation given by setOrientation goes into the old Exif segment, or into one
// of its own (Orientation.h).  An old Adobe segment is dropped: it describes the colour
// transform of the old data; so is an old ICC profile that the reader did not apply
// (iccProfileApplies: the old file was greyscale or CMYK, or the profile is not for
// RGB), the thumbnail of an old Exif segment (exifWithoutThumbnail), a copy of the old
// pixels, and a multi-picture index (APP2 "MPF"), as only the first picture is written.
//
// The old file is read before anything is written; a JPEG file whose header cannot be
// read fails the write (its segments would otherwise be lost), a missing or empty file
// or one of another format carries nothing over.  Other image modes are refused before any file is touched.
// Library errors become std::runtime_error with the library's message.

#include "tincture/FileWriter.h"
#include "tincture/JPEGMarker.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace hm {

class JPEGWriter : public FileWriter {
public:
    explicit JPEGWriter(const std::string& path);
    void write(const boost::intrusive_ptr<const Image>& image) override;
    // JPEG holds neither 16-bit samples nor an alpha plane.  A JPEG file at the path
    // that holds another picture than its first, or data that its index does not
    // account for (readJPEGPictures), is not written over: only that picture was read.
    // Previews of the first picture that its index lists go, like the Exif thumbnail.
    void checkCanWrite(const Image& image) const override;

    const std::string path;

private:
    // What checkCanWrite refuses of the image itself.
    void checkImage(const Image& image) const;
    void refuseOtherPictures(const std::string& target) const;
};

// What a JPEG file holds beside its first picture.
struct JPEGPictures {
    // The first and the other pictures its multi-picture index (APP2 "MPF") lists, less
    // the large thumbnails (type 0x010001, 0x010002), previews of the first.
    std::uint32_t pictures = 1;
    // Bytes other than padding (0x00, 0xFF) after its end marker that are not one of
    // the listed previews, each a whole picture within the range the index gives it.
    bool dataAfterEnd = false;
};
// Walks the JPEG file at `path` by its segments and scan data up to the first picture's
// end marker (EOI), then looks at the rest, in one pass over the file.  An index that
// cannot be read whole, or whose previews do not lie between that end marker and the
// file's end, is taken
// at its count and accounts for no byte.  A file cut off in its scan data has nothing
// after it; a segment that does not fit (a length below 2, or past the file's end) is
// counted as data after the end, since what follows cannot be told from it.  A missing
// file or one of another format gives the default.  Throws as readJPEGMarkers does.
JPEGPictures readJPEGPictures(const std::string& path);

// The comment and APPn segments of the JPEG file at `path`, in file order; empty when
// no file exists there or it is not a JPEG file (empty, or of another format).  Throws
// when a JPEG file is there but its header cannot be read.  storesColours, when given,
// is set to whether the file holds RGB or YCbCr data (not grey, CMYK or YCCK); profile,
// when given, to the ICC profile as the reader builds it (readJPEGICCProfile).
std::vector<JPEGMarker> readJPEGMarkers(const std::string& path, bool* storesColours = nullptr,
                                        std::vector<std::uint8_t>* profile = nullptr);
// Writes the segments into a started compression, less any Adobe segment and
// multi-picture index; a JFIF header only when the compressor writes none itself, then
// the first one, before the rest.  The compressor must use a JPEGErrorManager.
void writeSavedMarkers(j_compress_ptr cinfo, const std::vector<JPEGMarker>& markers);
// Feed all rows of an RGB8 image straight from its samples.
void writeJPEGRowsRGB8(j_compress_ptr cinfo, const Image& image);
// Feed a Mask image as grey: 0x4000 and above give 255, negative samples 0, the rest
// the sample divided by 64.
void writeJPEGRowsMask(j_compress_ptr cinfo, const Image& image);

} // namespace hm
