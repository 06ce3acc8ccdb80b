#pragma once
// Writes RGB8 images as 8-bit and RGB16 images as 16-bit RGB PNG files (no interlace,
// default filters, zlib level 4: a time per pixel that no shape of image raises), RGBA
// with the image's alpha plane (at the image's depth).  The chunks of an old PNG file at
// the path that describe the file (its ICC profile and colour space, text, pHYs and
// the other chunks safe to copy: keptOverAWrite) are carried over as they were, and its
// eXIf chunk without the thumbnail; an orientation given by setOrientation goes into
// that eXIf, or into one of its own when it is not 1.  16-bit samples go through
// sampleToFile16.
// Other image modes are refused before any file is touched; libpng errors become
// std::runtime_error with libpng's message.

#include "tincture/FileWriter.h"

#include <string>

namespace hm {

class PNGWriter : public FileWriter {
public:
    explicit PNGWriter(const std::string& path);
    void write(const boost::intrusive_ptr<const Image>& image) override;
    // An extra sample that is not alpha has no place in a PNG file; an animated PNG file
    // at the path, or one with data after its end, is not written over: only its first
    // frame was read.
    void checkCanWrite(const Image& image) const override;

    const std::string path;

private:
    // What checkCanWrite refuses of the image itself.
    void checkImage(const Image& image) const;
    void refuseOtherPictures(const std::string& target) const;
};

} // namespace hm
