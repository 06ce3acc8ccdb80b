#include "tincture/TIFFMetadata.h"

#include "tincture/StdioFile.h"
#include "tincture/TIFFHandle.h"
#include "util/PathHelper.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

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

} // namespace

TIFFMetadata readTIFFMetadata(const std::string& path)
{
    TIFFMetadata meta;
    StdioFile file(PathHelper::widen(path), "rb");
    if (!file.good()) {
        if (file.error() == ENOENT)
            return meta;
        throw std::system_error(file.error(), std::generic_category(),
                                "cannot read the TIFF tags of \"" + path + "\"");
    }
    TIFFHandle handle(file.get(), path, "r");
    TIFF* tif = handle.get();
    if (tif == nullptr)
        throw std::runtime_error("cannot read the TIFF tags of \"" + path + "\": " + handle.error());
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
