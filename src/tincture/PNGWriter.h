#pragma once
// Writes RGB8 images as 8-bit and RGB16 images as 16-bit RGB PNG files (no interlace,
// default filters, zlib level 4: a time per pixel that no shape of image raises), RGBA
// with the image's alpha plane (at the image's depth).  Nothing of an old file at the
// path is kept, and no profile, text or other chunk is written but an eXIf chunk for an
// orientation other than 1 given by setOrientation.  16-bit samples go through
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
    // An extra sample that is not alpha has no place in a PNG file.
    void checkCanWrite(const Image& image) const override;

    const std::string path;
};

} // namespace hm
