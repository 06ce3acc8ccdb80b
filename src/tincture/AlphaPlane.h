#pragma once
// The extra sample of a file's pixels (its alpha channel), carried beside the picture
// from the reader to the writer.  Filters never see it: a look changes the colours, not
// which pixels show, so the writer puts back the samples the file had, unchanged.
//
// Samples keep the file's own scale (0 .. 255 or 0 .. 65535, native byte order), one a
// pixel, rows of width samples without padding.  A plane is filled once by its reader
// and read-only afterwards, so any thread may read it.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace hm {

class AlphaPlane {
public:
    // What the sample means, as TIFF names it; a PNG's alpha is Unassociated.
    enum class Kind {
        Unassociated,  // opacity; the colour samples are not multiplied by it
        Associated,    // opacity; the file's colours are multiplied by it, the image's not
        Unspecified,   // an extra sample of no declared meaning: kept, not interpreted
    };

    // Samples as allocated (pages untouched until the reader writes them, so a header
    // that claims more than the file holds costs no memory); bits is 8 or 16, the
    // sides are positive.
    AlphaPlane(std::int32_t width, std::int32_t height, int bits, Kind kind);

    std::int32_t width() const noexcept { return width_; }
    std::int32_t height() const noexcept { return height_; }
    int bits() const noexcept { return bits_; }
    Kind kind() const noexcept { return kind_; }
    bool isAlpha() const noexcept { return kind_ != Kind::Unspecified; }
    std::size_t rowBytes() const noexcept { return std::size_t(width_) * std::size_t(bits_ / 8); }
    std::uint8_t* row(std::int32_t y) noexcept { return samples_.get() + std::size_t(y) * rowBytes(); }
    const std::uint8_t* row(std::int32_t y) const noexcept { return samples_.get() + std::size_t(y) * rowBytes(); }
    // Sample x of row y on the file's scale.
    unsigned at(std::int32_t x, std::int32_t y) const noexcept;
    // The same sample on a scale of `bits` (8 or 16).
    unsigned at(std::int32_t x, std::int32_t y, int bits) const noexcept;

private:
    std::int32_t width_;
    std::int32_t height_;
    int bits_;
    Kind kind_;
    std::unique_ptr<std::uint8_t[]> samples_;
};

using AlphaPlanePtr = std::shared_ptr<const AlphaPlane>;

// One colour sample c of a pixel with opacity a, both on the scale 0 .. top, between the
// file's associated (premultiplied) form and the image's plain one.  A pixel of opacity
// 0 has no colour: it reads as 0 and is written as 0.
inline unsigned unpremultiply(unsigned c, unsigned a, unsigned top) noexcept
{
    if (a == 0)
        return 0;
    const unsigned long long v = (static_cast<unsigned long long>(c) * top + a / 2) / a;
    return v > top ? top : unsigned(v);
}
inline unsigned premultiply(unsigned c, unsigned a, unsigned top) noexcept
{
    return unsigned((static_cast<unsigned long long>(c) * a + top / 2) / top);
}

} // namespace hm
