#include "tincture/JPEGWriter.h"

#include "tincture/ExifThumbnail.h"
#include "tincture/FormatSignature.h"
#include "tincture/GreyProfile.h"
#include "tincture/ICCProfileSpace.h"
#include "tincture/AlphaPlane.h"
#include "tincture/Image.h"
#include "tincture/JPEGErrorManager.h"
#include "tincture/Orientation.h"
#include "tincture/nodes/JPEGReader.h"
#include "util/ReplacingFile.h"
#include "tincture/StdioFile.h"
#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace hm {

namespace {

using namespace hm::logging;

constexpr unsigned kMaxDimension = JPEG_MAX_DIMENSION;
constexpr unsigned kKeepBytes = 0xFFFF;

struct Compressor {
    jpeg_compress_struct cinfo{};
    JPEGErrorManager errors;
    bool created = false;
    ~Compressor()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
    }
};

bool startsWith(const std::vector<std::uint8_t>& data, const char* id, std::size_t n)
{
    return data.size() >= n && std::memcmp(data.data(), id, n) == 0;
}

bool isJFIF(const JPEGMarker& m) { return m.code == JPEG_APP0 && startsWith(m.data, "JFIF", 5); }

// The JFIF header up to its thumbnail size: identifier, version, density unit and the
// two densities.
constexpr std::size_t kJFIFHeaderBytes = 14;

// The old file's JFIF header carries its density (the print size); one that a decoder
// can read is kept in place of the library's.
bool keepsOldJFIF(const std::vector<JPEGMarker>& markers)
{
    return std::any_of(markers.begin(), markers.end(),
                       [](const JPEGMarker& m) { return isJFIF(m) && m.data.size() >= kJFIFHeaderBytes; });
}

constexpr char kICCSignature[] = "ICC_PROFILE";  // 12 bytes with its zero
constexpr std::size_t kICCHeader = sizeof kICCSignature + 2;

bool isICCChunk(const JPEGMarker& m)
{
    return m.code == JPEG_APP0 + 2 && m.data.size() >= kICCHeader && startsWith(m.data, kICCSignature, sizeof kICCSignature);
}

// The profile handed to the writer in place of the old file's, as APP2 chunks of at
// most a segment's data each, numbered from 1.
void replaceProfile(std::vector<JPEGMarker>& markers, const std::vector<std::uint8_t>& profile)
{
    markers.erase(std::remove_if(markers.begin(), markers.end(), isICCChunk), markers.end());
    if (profile.empty())
        return;
    if (!iccProfileFitsRGB(profile)) {
        HM_LOG(UTIL_NOTICE, "the input's ICC profile is not for RGB data; not written");
        return;
    }
    constexpr std::size_t kChunkBytes = 65533 - kICCHeader;
    const std::size_t count = (profile.size() + kChunkBytes - 1) / kChunkBytes;
    if (count > 255) {
        HM_LOG(UTIL_WARNING, "the input's ICC profile of ", profile.size(), " bytes does not fit in a JPEG file; not written");
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        JPEGMarker m{std::uint8_t(JPEG_APP0 + 2), std::vector<std::uint8_t>(kICCSignature, kICCSignature + sizeof kICCSignature)};
        m.data.push_back(std::uint8_t(i + 1));
        m.data.push_back(std::uint8_t(count));
        const auto from = profile.begin() + std::ptrdiff_t(i * kChunkBytes);
        m.data.insert(m.data.end(), from, from + std::ptrdiff_t(std::min(kChunkBytes, profile.size() - i * kChunkBytes)));
        markers.push_back(std::move(m));
    }
}

// The old file's profile stays only where the reader applied it (iccProfileApplies):
// kept over grey or CMYK data it would change the RGB data written now.  A grey file's
// grey profile gives way to the RGB equivalent the reader applied (`read`: the profile as
// it built it), and chunks that it refused go.
void keepProfileApplied(std::vector<JPEGMarker>& markers, bool storesColours, const std::vector<std::uint8_t>& read)
{
    if (iccProfileApplies(storesColours, read) || std::none_of(markers.begin(), markers.end(), isICCChunk))
        return;
    HM_LOG(UTIL_NOTICE, "the old file's ICC profile was not applied on reading; not carried over");
    replaceProfile(markers, profileOfRGBSamples(storesColours, read));
}

// The file's bytes in order, read a block at a time.
class ByteStream {
public:
    explicit ByteStream(std::FILE* file) : file_(file) {}
    bool next(std::uint8_t& b)
    {
        if (at_ == end_ && !refill())
            return false;
        b = buffer_[at_++];
        return true;
    }
    // The file position of the next byte.
    std::uint64_t offset() const { return passed_ + at_; }
    // The next n bytes into out; false when the file ends first.
    bool read(std::uint8_t* out, std::size_t n)
    {
        while (n > 0) {
            if (at_ == end_ && !refill())
                return false;
            const std::size_t step = std::min(n, end_ - at_);
            std::memcpy(out, buffer_ + at_, step);
            at_ += step;
            out += step;
            n -= step;
        }
        return true;
    }
    // Past n bytes; false when the file ends first.
    bool skip(std::size_t n)
    {
        while (n > 0) {
            if (at_ == end_ && !refill())
                return false;
            const std::size_t step = std::min(n, end_ - at_);
            at_ += step;
            n -= step;
        }
        return true;
    }
    // Past the bytes up to the next 0xFF, which is read; false when the file ends first.
    bool toNextFF()
    {
        for (;;) {
            if (at_ == end_ && !refill())
                return false;
            const void* ff = std::memchr(buffer_ + at_, 0xFF, end_ - at_);
            if (ff != nullptr) {
                at_ = std::size_t(static_cast<const std::uint8_t*>(ff) - buffer_) + 1;
                return true;
            }
            at_ = end_;
        }
    }

private:
    bool refill()
    {
        passed_ += end_;
        end_ = std::fread(buffer_, 1, sizeof buffer_, file_);
        at_ = 0;
        return end_ > 0;
    }
    std::FILE* file_;
    std::uint8_t buffer_[65536];
    std::uint64_t passed_ = 0;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

bool isRST(std::uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

bool isMPF(const std::vector<std::uint8_t>& data) { return startsWith(data, "MPF", 4); }

// An APP2 "MPF" segment met on the walk: its data, and the file position of its TIFF
// header, from which its offsets count.
struct MPFSegment {
    std::vector<std::uint8_t> data;
    std::uint64_t tiffAt = 0;
};

// How a walk through one picture ended.
enum class Walk {
    ended,        // past its end marker
    secondStart,  // at a start marker before its end
    cut,          // the file ended in its scan data or at a marker: cut off, nothing after
    lost,         // a segment that does not fit (a length below 2, or past the file's end):
                  // whatever follows cannot be told apart from it
};

// Reads on from a start marker past the picture's end marker, collecting the
// multi-picture index segments it passes.
Walk passPicture(ByteStream& in, std::vector<MPFSegment>& mpf)
{
    std::uint8_t b = 0;
    if (!in.next(b) || b != 0xFF || !in.next(b) || b != 0xD8)
        return Walk::lost;
    for (;;) {
        // Scan data, and stray bytes between segments, run to the next marker.
        if (!in.toNextFF())
            return Walk::cut;
        std::uint8_t code = 0xFF;
        while (code == 0xFF)
            if (!in.next(code))
                return Walk::cut;
        if (code == 0x00 || code == 0x01 || isRST(code))
            continue;  // a stuffed 0xFF, a restart marker, or a marker without a length
        if (code == 0xD9)
            return Walk::ended;
        if (code == 0xD8)
            return Walk::secondStart;
        std::uint8_t hi = 0, lo = 0;
        if (!in.next(hi) || !in.next(lo))
            return Walk::cut;
        const std::size_t length = std::size_t(hi) << 8 | lo;
        if (length < 2)
            return Walk::lost;
        if (code != JPEG_APP0 + 2) {
            if (!in.skip(length - 2))
                return Walk::lost;
            continue;
        }
        MPFSegment m{std::vector<std::uint8_t>(length - 2), in.offset() + 4};
        if (!in.read(m.data.data(), m.data.size()))
            return Walk::lost;
        if (isMPF(m.data))
            mpf.push_back(std::move(m));
    }
}

// Whether the rest of the file is padding (0x00, 0xFF) and the previews listed (start ->
// end, from the file's start), each a whole picture within its range.
bool onlyPreviewsFollow(ByteStream& in, std::map<std::uint64_t, std::uint64_t> previews)
{
    for (;;) {
        const std::uint64_t at = in.offset();
        while (!previews.empty() && previews.begin()->first < at)
            previews.erase(previews.begin());  // inside one walked already: not met
        if (!previews.empty() && previews.begin()->first == at) {
            const std::uint64_t end = previews.begin()->second;
            previews.erase(previews.begin());
            std::vector<MPFSegment> ignored;
            if (passPicture(in, ignored) != Walk::ended || in.offset() > end)
                return false;
            continue;
        }
        std::uint8_t b = 0;
        if (!in.next(b))
            return true;
        if (b != 0x00 && b != 0xFF)
            return false;
    }
}

// A multi-picture index as its segment tells it.
struct MPFIndex {
    std::uint32_t listed = 1;  // its NumberOfImages, else its MPEntry table's length
    bool understood = false;   // the table read whole, as many entries as the count says
    std::uint32_t pictures = 1;  // the first and the entries that are not previews of it
    // Where the previews lie: [from, to) from the TIFF header.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> previews;
};

// A large thumbnail (VGA or full HD) of the first picture, made from its unedited pixels.
bool isPreviewType(std::uint32_t attribute)
{
    const std::uint32_t type = attribute & 0xFFFFFF;
    return type == 0x010001 || type == 0x010002;
}

MPFIndex readMPFIndex(const std::vector<std::uint8_t>& m)
{
    MPFIndex index;
    constexpr std::size_t kTIFFAt = 4;  // after "MPF\0"
    if (m.size() < kTIFFAt + 8)
        return index;
    const std::uint8_t* t = m.data() + kTIFFAt;
    const std::size_t size = m.size() - kTIFFAt;
    const bool big = t[0] == 'M' && t[1] == 'M';
    if (!big && !(t[0] == 'I' && t[1] == 'I'))
        return index;
    const auto get = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= std::uint32_t(t[at + std::size_t(i)]) << (8 * (big ? n - 1 - i : i));
        return v;
    };
    const std::size_t ifd = get(4, 4);
    if (ifd > size || size - ifd < 2)
        return index;
    const std::size_t entries = get(ifd, 2);
    bool whole = get(2, 2) == 42 && ifd + 2 + 12 * entries <= size;
    std::uint32_t count = 0;
    std::uint64_t tableAt = 0, tableBytes = 0;
    for (std::size_t i = 0; i < entries && ifd + 2 + 12 * (i + 1) <= size; ++i) {
        const std::size_t e = ifd + 2 + 12 * i;
        const std::uint32_t tag = get(e, 2);
        if (tag == 0xB001 && get(e + 2, 2) == 4 && get(e + 4, 4) == 1 && count == 0)
            count = get(e + 8, 4);
        if (tag == 0xB002 && tableBytes == 0) {
            whole = whole && get(e + 2, 2) == 7;
            tableBytes = get(e + 4, 4);
            tableAt = get(e + 8, 4);
        }
    }
    index.listed = count != 0 ? count : std::max<std::uint32_t>(1, std::uint32_t(tableBytes / 16));
    if (!whole || count == 0 || tableBytes != 16 * std::uint64_t(count) || tableAt + tableBytes > size ||
        get(std::size_t(tableAt) + 8, 4) != 0)
        return index;
    for (std::uint32_t i = 1; i < count; ++i) {
        const std::size_t e = std::size_t(tableAt) + 16 * std::size_t(i);
        const std::uint64_t bytes = get(e + 4, 4), from = get(e + 8, 4);
        if (!isPreviewType(get(e, 4)))
            ++index.pictures;
        else if (bytes == 0 || from == 0)
            return index;  // a preview that is not there, or is the first picture
        else
            index.previews.emplace_back(from, from + bytes);
    }
    index.understood = true;
    return index;
}

constexpr std::size_t kStreamBuffer = std::size_t(1) << 20;

// Rows handed to the library per call.
constexpr JDIMENSION kRowsPerCall = 32;

// The whole file, through the stream.
void compress(std::FILE* stream, const std::string& path, const Image& image, const std::vector<JPEGMarker>& markers)
{
    const Rect& b = image.bounds();
    Compressor c;
    j_compress_ptr cinfo = &c.cinfo;
    c.errors.install(reinterpret_cast<j_common_ptr>(cinfo));
    const std::string what = "JPEG error writing \"" + path + "\"";
    const auto width = static_cast<JDIMENSION>(b.width());
    const auto height = static_cast<JDIMENSION>(b.height());
    c.errors.run(what.c_str(), [&] {
        jpeg_create_compress(cinfo);
        c.created = true;
        jpeg_stdio_dest(cinfo, stream);
        cinfo->image_width = width;
        cinfo->image_height = height;
        cinfo->input_components = 3;
        cinfo->in_color_space = JCS_RGB;
        jpeg_set_defaults(cinfo);
        jpeg_set_quality(cinfo, 95, TRUE);
        if (keepsOldJFIF(markers))
            cinfo->write_JFIF_header = FALSE;
        jpeg_start_compress(cinfo, TRUE);
    });
    writeSavedMarkers(cinfo, markers);
    if (image.colorMode().mode == ColorMode::RGB8)
        writeJPEGRowsRGB8(cinfo, image);
    else
        writeJPEGRowsMask(cinfo, image);
    c.errors.run(what.c_str(), [&] { jpeg_finish_compress(cinfo); });
}

} // namespace

JPEGWriter::JPEGWriter(const std::string& p) : path(p) {}

void JPEGWriter::checkCanWrite(const Image& image) const
{
    checkImage(image);
    refuseOtherPictures(replacedPath(path));
}

void JPEGWriter::checkImage(const Image& image) const
{
    checkSize(image, path, "JPEG", kMaxDimension, "write it as PNG or TIFF");
    const std::string cannot = "cannot write \"" + path + "\" as JPEG: ";
    if (image.colorMode().mode == ColorMode::RGB16)
        throw std::runtime_error(cannot + "the picture has 16-bit samples and JPEG holds 8; write it as TIFF or PNG");
    if (image.alpha() && image.alpha()->isAlpha())
        throw std::runtime_error(cannot + "the picture is transparent (it has an alpha channel) and JPEG cannot "
                                          "hold transparency; write it as PNG or TIFF");
    if (image.alpha())
        throw std::runtime_error(cannot + "the picture has an extra sample a pixel, which JPEG cannot hold; write "
                                          "it as TIFF");
}

void JPEGWriter::refuseOtherPictures(const std::string& target) const
{
    const JPEGPictures pictures = readJPEGPictures(target);
    const std::string cannot = "cannot write over \"" + path + "\": it holds ";
    const std::string instead = "; save the picture to edit as a file of its own and open that";
    if (pictures.pictures > 1)
        throw std::runtime_error(cannot + std::to_string(pictures.pictures) +
                                 " pictures (a multi-picture file) and only the first is edited, so the others would "
                                 "be lost" + instead);
    if (pictures.dataAfterEnd)
        throw std::runtime_error(cannot + "more data after its picture (another picture, or data appended to the "
                                          "file) and only the first picture is edited, so the others would be lost" +
                                 instead);
}

void JPEGWriter::write(const boost::intrusive_ptr<const Image>& image)
{
    HM_ASSERT(image);
    checkWritable(image);
    // The old file is checked once the write has resolved it.
    checkImage(*image);
    const ColorMode& cm = image->colorMode();
    HM_ASSERT(cm.mode == ColorMode::RGB8 || cm.mode == ColorMode::Mask);
    const Rect& b = image->bounds();
    HM_LOG(UTIL_NOTICE, "saving ", path, " img=", formatPointer(image.get()), " ", b);

    // Outlives the stream: the library writes 4 KiB at a time, which the stream's own
    // small buffer would pass on as hundreds of system calls.
    std::vector<char> streamBuffer(kStreamBuffer);
    ReplacingFile out = replacingFile(path);
    refuseOtherPictures(out.targetPath());
    bool storesColours = true;
    std::vector<std::uint8_t> oldProfile;
    std::vector<JPEGMarker> markers = readJPEGMarkers(out.targetPath(), &storesColours, &oldProfile);
    if (iccProfile_)
        replaceProfile(markers, *iccProfile_);
    else
        keepProfileApplied(markers, storesColours, oldProfile);
    for (JPEGMarker& m : markers)
        if (m.code == JPEG_APP0 + 1)
            m.data = exifWithoutThumbnail(m.data);
    keepOrientation(markers, orientation_);
    std::setvbuf(out.stream(), streamBuffer.data(), _IOFBF, streamBuffer.size());

    out.fill([&] { compress(out.stream(), path, *image, markers); });
    out.commit();
    HM_LOG(UTIL_NOTICE, "done saving ", path);
}

std::vector<JPEGMarker> readJPEGMarkers(const std::string& path, bool* storesColours, std::vector<std::uint8_t>* profile)
{
    std::vector<JPEGMarker> markers;
    const std::unique_ptr<StdioFile> file = openFileOfFormat(path, "JPEG", {"\xFF\xD8\xFF"});
    if (!file)
        return markers;
    JPEGDecompressor d;
    j_decompress_ptr cinfo = &d.cinfo;
    d.errors.install(reinterpret_cast<j_common_ptr>(cinfo));
    d.errors.installProgressLimit(cinfo);
    int header = 0;
    std::FILE* stream = file->get();
    d.errors.run(("JPEG error reading the segments of \"" + path + "\"").c_str(), [&] {
        jpeg_create_decompress(cinfo);
        d.created = true;
        jpeg_stdio_src(cinfo, stream);
        jpeg_save_markers(cinfo, JPEG_COM, kKeepBytes);
        for (int n = 0; n < 16; ++n)
            jpeg_save_markers(cinfo, JPEG_APP0 + n, kKeepBytes);
        header = jpeg_read_header(cinfo, FALSE);
    });
    if (header == 0)
        HM_PANIC("Couldn't read JPEG header");
    if (storesColours)
        *storesColours = cinfo->jpeg_color_space == JCS_YCbCr || cinfo->jpeg_color_space == JCS_RGB;
    if (profile)
        *profile = readJPEGICCProfile(cinfo);
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next) {
        markers.push_back({static_cast<std::uint8_t>(m->marker), std::vector<std::uint8_t>(m->data, m->data + m->data_length)});
        HM_LOG(UTIL_DEBUG, "kept JPEG segment ", unsigned(m->marker), " len=", m->data_length);
    }
    return markers;
}

JPEGPictures readJPEGPictures(const std::string& path)
{
    JPEGPictures pictures;
    readJPEGMarkers(path);  // for its refusal of a header that cannot be read
    const std::unique_ptr<StdioFile> file = openFileOfFormat(path, "JPEG", {"\xFF\xD8\xFF"});
    if (!file)
        return pictures;
    ByteStream in(file->get());
    std::vector<MPFSegment> mpf;
    const Walk walk = passPicture(in, mpf);
    const std::uint64_t firstEnd = in.offset();
    std::vector<MPFIndex> indexes;
    for (const MPFSegment& m : mpf)
        indexes.push_back(readMPFIndex(m.data));
    // One index read whole accounts for its previews, each a whole picture after the
    // first; any other is counted as it says and accounts for none.
    std::map<std::uint64_t, std::uint64_t> previews;
    struct stat st {};
    bool understood = walk == Walk::ended && indexes.size() == 1 && indexes[0].understood &&
                      ::fstat(::fileno(file->get()), &st) == 0;
    if (understood)
        for (const auto& [from, to] : indexes[0].previews)
            understood = understood && mpf[0].tiffAt + from >= firstEnd &&
                         mpf[0].tiffAt + to <= std::uint64_t(st.st_size) &&
                         previews.emplace(mpf[0].tiffAt + from, mpf[0].tiffAt + to).second;
    if (understood) {
        pictures.pictures = indexes[0].pictures;
    } else {
        previews.clear();
        for (const MPFIndex& index : indexes)
            pictures.pictures = std::max(pictures.pictures, index.listed);
    }
    pictures.dataAfterEnd = walk == Walk::secondStart || walk == Walk::lost ||
                            (walk == Walk::ended && !onlyPreviewsFollow(in, std::move(previews)));
    if (std::ferror(file->get()))
        throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(),
                                "cannot read \"" + path + "\"");
    return pictures;
}

void writeSavedMarkers(j_compress_ptr cinfo, const std::vector<JPEGMarker>& markers)
{
    // Filtered here, outside the library run, so that the run only calls the library.
    std::vector<const JPEGMarker*> kept;
    const JPEGMarker* jfif = nullptr;
    for (const JPEGMarker& m : markers) {
        // One JFIF header, the library's or the old file's, and first, as decoders want it.
        if (isJFIF(m)) {
            if (!cinfo->write_JFIF_header && !jfif && m.data.size() >= kJFIFHeaderBytes)
                jfif = &m;
            continue;
        }
        // An Adobe segment names the colour transform of the old file's data; kept in a
        // file of another transform it would make decoders show wrong colours.
        if (m.code == JPEG_APP0 + 14 && startsWith(m.data, "Adobe", 5))
            continue;
        // A multi-picture index points at pictures after the old end; only the first
        // picture is written.
        if (m.code == JPEG_APP0 + 2 && isMPF(m.data))
            continue;
        kept.push_back(&m);
    }
    if (jfif)
        kept.insert(kept.begin(), jfif);
    JPEGErrorManager::of(reinterpret_cast<j_common_ptr>(cinfo)).run("JPEG error writing segments", [&] {
        for (const JPEGMarker* m : kept)
            jpeg_write_marker(cinfo, m->code, m->data.data(), static_cast<unsigned>(m->data.size()));
    });
}

void writeJPEGRowsRGB8(j_compress_ptr cinfo, const Image& image)
{
    const Rect& b = image.bounds();
    std::uint8_t* const first = image.pixelAt(b.x0, b.y0);
    const std::ptrdiff_t stride = image.rowStride();
    const auto height = static_cast<JDIMENSION>(b.height());
    JPEGErrorManager::of(reinterpret_cast<j_common_ptr>(cinfo)).run("JPEG error writing rows", [&] {
        JSAMPROW rows[kRowsPerCall];
        for (JDIMENSION y = 0; y < height;) {
            const JDIMENSION n = std::min(kRowsPerCall, height - y);
            for (JDIMENSION i = 0; i < n; ++i)
                rows[i] = first + std::ptrdiff_t(y + i) * stride;
            const JDIMENSION done = jpeg_write_scanlines(cinfo, rows, n);
            if (done == 0)
                break;  // the library then reports the missing rows when finishing
            y += done;
        }
    });
}

void writeJPEGRowsMask(j_compress_ptr cinfo, const Image& image)
{
    const Rect& b = image.bounds();
    const auto width = static_cast<std::size_t>(b.width());
    std::vector<JSAMPLE> buffer(width * 3);
    JSAMPLE* const out = buffer.data();
    const std::uint8_t* const first = image.pixelAt(b.x0, b.y0);
    const std::ptrdiff_t stride = image.rowStride();
    const std::size_t step = image.colorMode().bytesPerPixel;
    const auto height = static_cast<JDIMENSION>(b.height());
    JPEGErrorManager::of(reinterpret_cast<j_common_ptr>(cinfo)).run("JPEG error writing rows", [&] {
        for (JDIMENSION y = 0; y < height; ++y) {
            const std::uint8_t* in = first + std::ptrdiff_t(y) * stride;
            for (std::size_t x = 0; x < width; ++x) {
                std::int16_t m;
                std::memcpy(&m, in + x * step, sizeof m);
                const JSAMPLE g = m >= 0x4000 ? 255 : m <= 0 ? 0 : static_cast<JSAMPLE>(m / 64);
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = g;
            }
            JSAMPROW row = out;
            jpeg_write_scanlines(cinfo, &row, 1);
        }
    });
}

} // namespace hm
