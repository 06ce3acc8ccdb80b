#include "tincture/TIFFMetadata.h"

#include "tincture/FormatSignature.h"
#include "tincture/TIFFHandle.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace hm {

namespace {

using namespace hm::logging;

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

using Form = TIFFTagValue::Form;

bool isFloating(int type)
{
    return type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
}

// The tag's value in the current directory, in the form TIFFSetField takes it again;
// none when it is unset, or an offset into the old file (of type IFD), or of a form
// that cannot be told.
std::optional<TIFFTagValue> captureTag(TIFF* tif, std::uint32_t tag)
{
    const TIFFField* field = TIFFFieldWithTag(tif, tag);
    if (field == nullptr)
        return std::nullopt;
    TIFFTagValue v;
    v.tag = tag;
    v.type = TIFFFieldDataType(field);
    if (v.type == TIFF_IFD || v.type == TIFF_IFD8)
        return std::nullopt;
    if (TIFFFieldIsAnonymous(field))
        v.name = TIFFFieldName(field);
    const std::size_t size = std::size_t(std::max(TIFFFieldSetGetSize(field), 1));
    const void* data = nullptr;
    if (TIFFFieldPassCount(field)) {
        if (TIFFFieldSetGetCountSize(field) == 4) {
            uint32_t count = 0;
            if (TIFFGetField(tif, tag, &count, &data) != 1)
                return std::nullopt;
            v.form = Form::Counted32;
            v.count = count;
        } else {
            uint16_t count = 0;
            if (TIFFGetField(tif, tag, &count, &data) != 1)
                return std::nullopt;
            v.form = Form::Counted16;
            v.count = count;
        }
    } else if (v.type == TIFF_ASCII) {
        const char* text = nullptr;
        if (TIFFGetField(tif, tag, &text) != 1 || text == nullptr)
            return std::nullopt;
        v.form = Form::Text;
        v.bytes.assign(text, text + std::strlen(text) + 1);
        return v;
    } else if (TIFFFieldReadCount(field) > 1) {
        if (TIFFGetField(tif, tag, &data) != 1)
            return std::nullopt;
        v.form = Form::Array;
        v.count = std::uint32_t(TIFFFieldReadCount(field));
    } else if (TIFFFieldReadCount(field) == 1 && size <= 8) {
        alignas(8) std::uint8_t value[8] = {};
        if (TIFFGetField(tif, tag, value) != 1)
            return std::nullopt;
        v.form = Form::Value;
        v.floating = isFloating(v.type);
        v.bytes.assign(value, value + size);
        return v;
    } else {
        return std::nullopt;
    }
    // libtiff takes no empty value back.
    if (data == nullptr || v.count == 0)
        return std::nullopt;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    v.bytes.assign(bytes, bytes + std::size_t(v.count) * size);
    return v;
}

// Tags of the first image that the writer sets itself, that describe the layout of the
// old samples, or that point to data of the old file.
bool keptFromFirstImage(std::uint32_t tag)
{
    switch (tag) {
    case TIFFTAG_MAKE:
    case TIFFTAG_MODEL:
    case TIFFTAG_SOFTWARE:
    case TIFFTAG_DATETIME:
    case TIFFTAG_XMLPACKET:
    case TIFFTAG_PHOTOSHOP:
    case TIFFTAG_ICCPROFILE:
    case TIFFTAG_EXIFIFD:
    case TIFFTAG_GPSIFD:
    case TIFFTAG_INTEROPERABILITYIFD:
    case TIFFTAG_GLOBALPARAMETERSIFD:
    case TIFFTAG_INKSET:
    case TIFFTAG_INKNAMES:
    case TIFFTAG_NUMBEROFINKS:
    case TIFFTAG_DOTRANGE:
    case TIFFTAG_JPEGTABLES:
    case TIFFTAG_YCBCRCOEFFICIENTS:
    case TIFFTAG_REFERENCEBLACKWHITE:
    case TIFFTAG_MATTEING:
    case TIFFTAG_DATATYPE:
    case TIFFTAG_IMAGEDEPTH:
    case TIFFTAG_TILEDEPTH:
    case TIFFTAG_IMAGELAYER:
    case TIFFTAG_INDEXED:
    case TIFFTAG_OPIPROXY:
    case TIFFTAG_IMAGESOURCEDATA:  // Photoshop's layers: the old pixels
        return false;
    default:
        return true;
    }
}

// Every tag of the current directory that keep() admits, in the directory's order.
template <class Keep>
std::vector<TIFFTagValue> captureDirectory(TIFF* tif, Keep&& keep)
{
    std::vector<TIFFTagValue> tags;
    const int n = TIFFGetTagListCount(tif);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t tag = TIFFGetTagListEntry(tif, i);
        if (!keep(tag))
            continue;
        if (std::optional<TIFFTagValue> v = captureTag(tif, tag))
            tags.push_back(std::move(*v));
    }
    return tags;
}

// The resolution and its unit, which libtiff keeps outside the list of tags.
void captureResolution(TIFF* tif, std::vector<TIFFTagValue>& tags)
{
    for (const uint32_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) {
        float value = 0;
        if (TIFFGetField(tif, tag, &value) == 1) {
            TIFFTagValue v{tag, Form::Value, TIFF_RATIONAL, true, 1, {}, {}};
            v.bytes.resize(sizeof value);
            std::memcpy(v.bytes.data(), &value, sizeof value);
            tags.push_back(std::move(v));
        }
    }
    uint16_t unit = 0;
    if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) == 1) {
        TIFFTagValue v{TIFFTAG_RESOLUTIONUNIT, Form::Value, TIFF_SHORT, false, 1, {}, {}};
        v.bytes.resize(sizeof unit);
        std::memcpy(v.bytes.data(), &unit, sizeof unit);
        tags.push_back(std::move(v));
    }
}

// The offset of a private directory (Exif, GPS) that the current directory points to.
uint64_t pointerOf(TIFF* tif, ttag_t pointer)
{
    uint64_t at = 0;
    return TIFFGetField(tif, pointer, &at) == 1 ? at : 0;
}

// The private directory at `at`, which replaces the current directory in the handle.
template <class Read>
std::vector<TIFFTagValue> captureSubDirectory(TIFF* tif, uint64_t at, Read&& read, const char* name,
                                              const std::string& path)
{
    if (at == 0)
        return {};
    if (!read(tif, at)) {
        HM_LOG(UTIL_WARNING, "the ", name, " directory of ", path, " cannot be read; not carried over");
        return {};
    }
    // Its own sub-directories (Exif's interoperability directory) are offsets: left.
    return captureDirectory(tif, [](std::uint32_t) { return true; });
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
    captureResolution(tif, meta.tags);
    std::vector<TIFFTagValue> others = captureDirectory(tif, keptFromFirstImage);
    meta.tags.insert(meta.tags.end(), others.begin(), others.end());
    // Read last: each replaces the first image's directory in the handle.
    const uint64_t exifAt = pointerOf(tif, TIFFTAG_EXIFIFD);
    const uint64_t gpsAt = pointerOf(tif, TIFFTAG_GPSIFD);
    meta.exif = captureSubDirectory(tif, exifAt, TIFFReadEXIFDirectory, "Exif", path);
    meta.gps = captureSubDirectory(tif, gpsAt, TIFFReadGPSDirectory, "GPS", path);
    return meta;
}

bool setTIFFTags(TIFF* tif, const std::vector<TIFFTagValue>& tags)
{
    for (const TIFFTagValue& v : tags) {
        if (!v.name.empty() && TIFFFindField(tif, v.tag, TIFF_ANY) == nullptr) {
            // As libtiff declares a tag it does not know when it reads one.  The name
            // stays with the value, which outlives the handle.
            const TIFFFieldInfo info{v.tag, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFFDataType(v.type),
                                     FIELD_CUSTOM, 1, 1, const_cast<char*>(v.name.c_str())};
            if (TIFFMergeFieldInfo(tif, &info, 1) != 0)
                return false;
        }
        const void* data = v.bytes.data();
        int ok = 0;
        switch (v.form) {
        case Form::Text:
        case Form::Array: ok = TIFFSetField(tif, v.tag, data); break;
        case Form::Counted16: ok = TIFFSetField(tif, v.tag, int(v.count), data); break;
        case Form::Counted32: ok = TIFFSetField(tif, v.tag, uint32_t(v.count), data); break;
        case Form::Value:
            if (v.floating) {
                double value = 0;
                if (v.bytes.size() == sizeof(double)) {
                    std::memcpy(&value, data, sizeof value);
                } else {
                    float single = 0;
                    std::memcpy(&single, data, std::min(sizeof single, v.bytes.size()));
                    value = single;
                }
                ok = TIFFSetField(tif, v.tag, value);
            } else if (v.bytes.size() == 8) {
                uint64_t value = 0;
                std::memcpy(&value, data, 8);
                ok = TIFFSetField(tif, v.tag, value);
            } else if (v.bytes.size() == 4) {
                uint32_t value = 0;
                std::memcpy(&value, data, 4);
                ok = TIFFSetField(tif, v.tag, value);
            } else if (v.bytes.size() == 2) {
                uint16_t value = 0;
                std::memcpy(&value, data, 2);
                ok = TIFFSetField(tif, v.tag, int(value));
            } else {
                ok = TIFFSetField(tif, v.tag, int(v.bytes.empty() ? 0 : v.bytes[0]));
            }
            break;
        }
        if (ok != 1)
            return false;
    }
    return true;
}

} // namespace hm
