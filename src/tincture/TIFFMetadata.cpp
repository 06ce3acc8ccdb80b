#include "tincture/TIFFMetadata.h"

#include "tincture/FormatSignature.h"
#include "tincture/TIFFHandle.h"

#include <memory>
#include <stdexcept>
#include <string_view>

namespace hm {

namespace {

std::optional<std::string> stringTag(TIFF* tif, ttag_t tag)
{
    const char* text = nullptr;
    if (TIFFGetField(tif, tag, &text) == 1 && text != nullptr)
        return std::string(text);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> bytesTag(TIFF* tif, ttag_t tag)
{
    uint32_t count = 0;
    const void* data = nullptr;
    if (TIFFGetField(tif, tag, &count, &data) == 1 && data != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        return std::vector<std::uint8_t>(bytes, bytes + count);
    }
    return std::nullopt;
}

std::unique_ptr<StdioFile> openTIFF(const std::string& path)
{
    using namespace std::string_view_literals;
    return openFileOfFormat(path, "TIFF", {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv});
}

} // namespace

std::uint32_t tiffPageCount(const std::string& path)
{
    const std::unique_ptr<StdioFile> file = openTIFF(path);
    if (!file)
        return 0;
    TIFFHandle handle(file->get(), path, "r");
    if (handle.get() == nullptr)
        throw std::runtime_error("cannot read the TIFF tags of \"" + path + "\": " + handle.error());
    // libtiff stops at a loop in the chain of pages and counts at most 65535.
    return TIFFNumberOfDirectories(handle.get());
}

TIFFMetadata readTIFFMetadata(const std::string& path)
{
    TIFFMetadata meta;
    const std::unique_ptr<StdioFile> file = openTIFF(path);
    if (!file)
        return meta;
    TIFFHandle handle(file->get(), path, "r");
    TIFF* tif = handle.get();
    if (tif == nullptr)
        throw std::runtime_error("cannot read the TIFF tags of \"" + path + "\": " + handle.error());
    uint16_t orientation = 0;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) == 1 && orientation >= ORIENTATION_TOPLEFT &&
        orientation <= ORIENTATION_LEFTBOT)
        meta.orientation = orientation;
    meta.make = stringTag(tif, TIFFTAG_MAKE);
    meta.model = stringTag(tif, TIFFTAG_MODEL);
    meta.software = stringTag(tif, TIFFTAG_SOFTWARE);
    meta.dateTime = stringTag(tif, TIFFTAG_DATETIME);
    meta.xmp = bytesTag(tif, TIFFTAG_XMLPACKET);
    meta.photoshop = bytesTag(tif, TIFFTAG_PHOTOSHOP);
    meta.iccProfile = bytesTag(tif, TIFFTAG_ICCPROFILE);
    return meta;
}

} // namespace hm
