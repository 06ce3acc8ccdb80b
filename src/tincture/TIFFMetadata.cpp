#include "tincture/TIFFMetadata.h"

#include "tincture/FormatSignature.h"
#include "tincture/TIFFHandle.h"
#include "tincture/TIFFRawDirectory.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include <sys/stat.h>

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

// Every tag of the current directory that keep() admits, in the directory's order.  The
// values together take at most `budget` bytes (the old file's size: a file stores each
// value once, and one naming a large value many times would cost it each time); a tag
// past that is left out.
template <class Keep>
std::vector<TIFFTagValue> captureDirectory(TIFF* tif, Keep&& keep, std::uint64_t& budget)
{
    std::vector<TIFFTagValue> tags;
    const int n = TIFFGetTagListCount(tif);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t tag = TIFFGetTagListEntry(tif, i);
        if (!keep(tag))
            continue;
        std::optional<TIFFTagValue> v = captureTag(tif, tag);
        if (!v)
            continue;
        if (v->bytes.size() > budget) {
            HM_LOG(UTIL_WARNING, "the TIFF tag ", tag, " is not carried over: the old file's values would take more "
                                 "than the file");
            continue;
        }
        budget -= v->bytes.size();
        tags.push_back(std::move(*v));
    }
    return tags;
}

// One number by value, as TIFFGetField hands it out.
template <typename T>
void captureValue(TIFF* tif, uint32_t tag, int type, std::vector<TIFFTagValue>& tags)
{
    T value = 0;
    if (TIFFGetField(tif, tag, &value) != 1)
        return;
    TIFFTagValue v{tag, Form::Value, type, std::is_floating_point_v<T>, 1, {}, {}};
    v.bytes.resize(sizeof value);
    std::memcpy(v.bytes.data(), &value, sizeof value);
    tags.push_back(std::move(v));
}

// The resolution and its unit, which libtiff keeps outside the list of tags.
void captureResolution(TIFF* tif, std::vector<TIFFTagValue>& tags)
{
    captureValue<float>(tif, TIFFTAG_XRESOLUTION, TIFF_RATIONAL, tags);
    captureValue<float>(tif, TIFFTAG_YRESOLUTION, TIFF_RATIONAL, tags);
    captureValue<uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT, TIFF_SHORT, tags);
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
                                              const std::string& path, std::uint64_t& budget)
{
    if (at == 0)
        return {};
    if (!read(tif, at)) {
        HM_LOG(UTIL_WARNING, "the ", name, " directory of ", path, " cannot be read; not carried over");
        return {};
    }
    // Its own sub-directories (Exif's interoperability directory) are offsets: left.
    return captureDirectory(tif, [](std::uint32_t) { return true; }, budget);
}

// More values than a rational tag holds are not looked at: those values stay as libtiff
// wrote them.
constexpr std::uint64_t kMaxRationals = 1024;
constexpr std::uint64_t kMaxTextBytes = std::uint64_t(1) << 20;

// The rational (or ASCII) entries of one directory, found by reading the file itself.
std::optional<TIFFRawDirectory> rawEntries(std::FILE* file, std::uint64_t at, bool text)
{
    std::optional<TIFFRawDirectory> d = readTIFFRawDirectory(file, at);
    if (d)
        std::erase_if(d->entries, [&](const TIFFRawDirectory::Entry& e) {
            return !(text ? e.type == TIFF_ASCII && e.count <= kMaxTextBytes
                          : (e.type == TIFF_RATIONAL || e.type == TIFF_SRATIONAL) && e.count <= kMaxRationals);
        });
    return d;
}

std::optional<TIFFRawDirectory> rawRationals(std::FILE* file, std::uint64_t at) { return rawEntries(file, at, false); }

// The bytes of a text that holds more than one string: more than its first string and
// the zero after it.
bool holdsSeveralStrings(const std::vector<std::uint8_t>& bytes)
{
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t(0));
    return zero != bytes.end() && zero + 1 != bytes.end();
}

// libtiff cuts an ASCII value at its first zero, on reading and on writing: the whole
// values of the directory at `at`, as the file stores them, by tag.  Only a tag's first
// entry counts, as for libtiff, and all the texts of one file share `budget` bytes: a
// small file naming one large value many times would otherwise cost its size each time,
// in memory and in the file written.
std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> wholeTexts(std::FILE* file, std::uint64_t at,
                                                                           std::uint64_t& budget)
{
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> out;
    const std::optional<TIFFRawDirectory> d = rawEntries(file, at, true);
    if (!d)
        return out;
    std::set<std::uint16_t> seen;
    for (const TIFFRawDirectory::Entry& e : d->entries) {
        if (!seen.insert(e.tag).second || e.count > budget)
            continue;
        std::vector<std::uint8_t> bytes(e.count);
        if (readTIFFAt(file, e.valuesAt, bytes.data(), bytes.size()) && holdsSeveralStrings(bytes)) {
            budget -= e.count;
            out.emplace_back(e.tag, std::move(bytes));
        }
    }
    return out;
}

// The whole value of a text that libtiff gave cut at its first zero.
void makeWhole(const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& whole, std::uint32_t tag,
               std::vector<std::uint8_t>& bytes)
{
    for (const auto& [t, w] : whole)
        if (t == tag && w.size() > bytes.size() && std::equal(bytes.begin(), bytes.end(), w.begin()))
            bytes = w;
}

void makeWhole(const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& whole,
               std::vector<TIFFTagValue>& tags)
{
    for (TIFFTagValue& v : tags)
        if (v.form == Form::Text)
            makeWhole(whole, v.tag, v.bytes);
}

void makeWhole(const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& whole, std::uint32_t tag,
               std::optional<std::string>& text)
{
    if (!text)
        return;
    std::vector<std::uint8_t> bytes(text->begin(), text->end());
    bytes.push_back(0);
    makeWhole(whole, tag, bytes);
    text = std::string(bytes.begin(), bytes.end() - 1);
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
    uint16_t photometric = 0;
    const bool colours = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1 &&
                         (photometric == PHOTOMETRIC_RGB || photometric == PHOTOMETRIC_YCBCR ||
                          photometric == PHOTOMETRIC_PALETTE);
    meta.storesColours = colours;
    captureResolution(tif, meta.tags);
    struct stat st {};
    std::uint64_t budget = ::fstat(::fileno(file->get()), &st) == 0 ? std::uint64_t(st.st_size) : 0;
    std::vector<TIFFTagValue> others = captureDirectory(tif, keptFromFirstImage, budget);
    meta.tags.insert(meta.tags.end(), others.begin(), others.end());
    // Read last: each replaces the first image's directory in the handle.
    const uint64_t exifAt = pointerOf(tif, TIFFTAG_EXIFIFD);
    const uint64_t gpsAt = pointerOf(tif, TIFFTAG_GPSIFD);
    meta.exif = captureSubDirectory(tif, exifAt, TIFFReadEXIFDirectory, "Exif", path, budget);
    meta.gps = captureSubDirectory(tif, gpsAt, TIFFReadGPSDirectory, "GPS", path, budget);
    meta.rationals = readTIFFRationals(file->get(), 0);
    if (!meta.exif.empty())
        meta.exifRationals = readTIFFRationals(file->get(), exifAt);
    if (!meta.gps.empty())
        meta.gpsRationals = readTIFFRationals(file->get(), gpsAt);
    std::uint64_t textBudget = kMaxTextBytes;
    const auto whole = wholeTexts(file->get(), 0, textBudget);
    makeWhole(whole, meta.tags);
    makeWhole(whole, TIFFTAG_MAKE, meta.make);
    makeWhole(whole, TIFFTAG_MODEL, meta.model);
    makeWhole(whole, TIFFTAG_SOFTWARE, meta.software);
    makeWhole(whole, TIFFTAG_DATETIME, meta.dateTime);
    if (!meta.exif.empty())
        makeWhole(wholeTexts(file->get(), exifAt, textBudget), meta.exif);
    if (!meta.gps.empty())
        makeWhole(wholeTexts(file->get(), gpsAt, textBudget), meta.gps);
    return meta;
}

bool restoreTIFFTexts(std::FILE* file, std::uint64_t at, const std::vector<TIFFTagValue>& tags)
{
    if (std::none_of(tags.begin(), tags.end(),
                     [](const TIFFTagValue& v) { return v.form == Form::Text && holdsSeveralStrings(v.bytes); }))
        return true;
    const std::optional<TIFFRawDirectory> d = rawEntries(file, at, true);
    if (!d || d->big)
        return false;
    for (const TIFFRawDirectory::Entry& e : d->entries) {
        const auto whole = std::find_if(tags.begin(), tags.end(), [&](const TIFFTagValue& v) {
            return v.tag == e.tag && v.form == Form::Text && holdsSeveralStrings(v.bytes) && v.bytes.size() > e.count;
        });
        if (whole == tags.end())
            continue;
        std::uint8_t field[8] = {};
        d->put(field, std::uint32_t(whole->bytes.size()));
        if (whole->bytes.size() <= 4) {  // a value that fits stands in the entry
            std::copy(whole->bytes.begin(), whole->bytes.end(), field + 4);
            if (!writeTIFFAt(file, e.entryAt + 4, field, sizeof field))
                return false;
            continue;
        }
        // The whole value goes where the file ends, on a word boundary, and the entry
        // points to it.
        if (::fseeko(file, 0, SEEK_END) != 0)
            return false;
        off_t end = ::ftello(file);
        if (end < 0 || ((end & 1) != 0 && std::fputc(0, file) == EOF))
            return false;
        end += end & 1;
        if (std::uint64_t(end) + whole->bytes.size() > 0xFFFFFFFFu ||
            std::fwrite(whole->bytes.data(), 1, whole->bytes.size(), file) != whole->bytes.size())
            return false;
        d->put(field + 4, std::uint32_t(end));
        if (!writeTIFFAt(file, e.entryAt + 4, field, sizeof field))
            return false;
    }
    return true;
}

std::vector<TIFFRationalEntry> readTIFFRationals(std::FILE* file, std::uint64_t at)
{
    std::vector<TIFFRationalEntry> out;
    const std::optional<TIFFRawDirectory> d = rawRationals(file, at);
    if (!d)
        return out;
    std::vector<std::uint8_t> bytes;
    for (const TIFFRawDirectory::Entry& e : d->entries) {
        bytes.resize(std::size_t(e.count) * 8);
        if (!readTIFFAt(file, e.valuesAt, bytes.data(), bytes.size()))
            continue;
        TIFFRationalEntry r{e.tag, e.type, std::vector<std::uint32_t>(bytes.size() / 4)};
        for (std::size_t i = 0; i < r.words.size(); ++i)
            r.words[i] = std::uint32_t(d->get(bytes.data() + 4 * i, 4));
        out.push_back(std::move(r));
    }
    return out;
}

bool restoreTIFFRationals(std::FILE* file, std::uint64_t at, const std::vector<TIFFRationalEntry>& entries)
{
    if (entries.empty())
        return true;
    const std::optional<TIFFRawDirectory> d = rawRationals(file, at);
    if (!d)
        return false;
    std::vector<std::uint8_t> bytes;
    for (const TIFFRawDirectory::Entry& e : d->entries) {
        const auto old = std::find_if(entries.begin(), entries.end(), [&](const TIFFRationalEntry& r) {
            return r.tag == e.tag && r.type == e.type && r.words.size() == 2 * e.count;
        });
        if (old == entries.end())
            continue;
        bytes.resize(old->words.size() * 4);
        for (std::size_t i = 0; i < old->words.size(); ++i)
            d->put(bytes.data() + 4 * i, old->words[i]);
        if (!writeTIFFAt(file, e.valuesAt, bytes.data(), bytes.size()))
            return false;
    }
    return true;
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
