#pragma once
// Writes RGB8 and RGB16 images as 8-bit or 16-bit RGB TIFF files (contiguous samples,
// top-left orientation, 16 rows per strip, Deflate).  Make, Model, Software, DateTime,
// XMP, Photoshop and ICC profile tags of the TIFF file at the path are carried over;
// the writer adds none of its own, and drops an old profile whose header names a
// non-RGB space (the old file was greyscale or CMYK).  16-bit samples go through
// sampleToFile16.
//
// The old file is read before anything is written; an existing file that is not a
// readable TIFF fails the write, a missing file carries nothing over.  Other image
// modes are refused before any file is touched.

#include "tincture/FileWriter.h"

#include <string>

namespace hm {

class TIFFWriter : public FileWriter {
public:
    static constexpr int kRowsPerStrip = 16;

    explicit TIFFWriter(const std::string& path);
    void write(const boost::intrusive_ptr<const Image>& image) override;

    const std::string path;
};

} // namespace hm
