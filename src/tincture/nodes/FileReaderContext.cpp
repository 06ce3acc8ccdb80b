/*
 * Decodes one picture file into an image and registers it for its node. load opens the file,
 * compares its first bytes with the extension, rewinds it and hands the same stream to the JPEG,
 * PNG or TIFF reader. One mutex covers the whole of load and guards the loaded flag, which is set
 * last, so a failed attempt can be repeated.
 */
#include "tincture/nodes/FileReaderContext.h"

#include "tincture/Image.h"
#include "tincture/StdioFile.h"
#include "tincture/nodes/FileReader.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/JPEGReader.h"
#include "tincture/nodes/PNGReader.h"
#include "tincture/nodes/TIFFReader.h"
#include "util/Assert.h"
#include "util/PathHelper.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <locale>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace hm {

namespace {

// The bytes that mark a format, looked for at offset at. An entry with a null extension is
// recognised so that the error can name the format, though no reader takes it.
struct Signature {
    const char* format;
    std::string_view start;
    std::size_t at = 0;
    const char* extension = nullptr;  // of a format that is read
};

using namespace std::string_view_literals;
// The sv suffix keeps the full length of each literal: as plain C strings the TIFF marks would end
// at their zero byte, and "MM\0*" would match anything that starts with MM.
const Signature kSignatures[] = {
    {"JPEG", "\xFF\xD8\xFF"sv, 0, ".jpg"}, {"PNG", "\x89PNG\r\n\x1A\n"sv, 0, ".png"},
    {"TIFF", "II*\0"sv, 0, ".tif"},        {"TIFF", "MM\0*"sv, 0, ".tif"},
    {"TIFF", "II+\0"sv, 0, ".tif"},        {"TIFF", "MM\0+"sv, 0, ".tif"},
    {"GIF", "GIF8"sv},                    {"BMP", "BM"sv},
    {"WebP", "WEBP"sv, 8},
};

const char* formatOfExtension(const std::string& ext)
{
    if (ext == ".jpg" || ext == ".jpeg")
        return "JPEG";
    if (ext == ".png")
        return "PNG";
    if (ext == ".tif" || ext == ".tiff")
        return "TIFF";
    return nullptr;
}

// A file whose first bytes name another format than its extension: the reader of the
// extension would only say that the bytes are not its own.  Leaves the stream at its
// start.
std::string unknownFileType(const std::string& ext)
{
    return "unknown file type " + (ext.empty() ? std::string("(the name has no extension)") : ext) +
           ": pictures named .jpg, .jpeg, .png, .tif or .tiff are read; give the file the extension of its type";
}

void checkContentMatches(StdioFile& file, const std::string& name, const std::string& ext)
{
    // An extension that names no known format passes here without a read; load reports it after
    // its own comparison of extensions.
    const char* const named = formatOfExtension(ext);
    if (!named)
        return;
    // Twelve bytes reach the end of the furthest mark: WEBP starts at offset 8 and is 4 long.
    char head[12] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file.get());
    // A short read is no error by itself, since the file may be shorter than the buffer, so ferror
    // decides. The seek puts the stream back at byte 0 for the decoder.
    if (std::ferror(file.get()) || std::fseek(file.get(), 0, SEEK_SET) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot read \"" + name + "\"");
    if (got == 0)
        throw std::runtime_error("\"" + name + "\" is empty: it holds no picture");
    const std::string_view start(head, got);
    for (const Signature& s : kSignatures) {
        // substr throws when its position lies past the end, hence the min: a file of 5 bytes
        // gives an empty piece at offset 5 for WEBP, which does not match. A file that matches no
        // mark at all is let through, and its decoder judges it.
        if (start.substr(std::min(s.at, start.size()), s.start.size()) != s.start)
            continue;
        if (std::string_view(s.format) == named)
            return;
        throw std::runtime_error("\"" + name + "\" is a " + s.format + " file, not a " + named +
                                 " file as its name says" +
                                 (s.extension ? std::string("; rename it to ") + s.extension
                                              : std::string(", a format that is not read")));
    }
}

} // namespace

FileReaderContext::FileReaderContext(std::wstring p, const FileReader* n, GraphRunnerContext* c)
    : path(std::move(p)), node(n), ctx(c)
{
}

// Waits while another thread is inside load, because load keeps the mutex for the whole decoding.
bool FileReaderContext::isLoaded() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return loaded;
}

void FileReaderContext::load()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded)
        return;
    const std::string name = PathHelper::narrow(path);
    HM_LOG(UTIL_NOTICE, "FileReaderContext ", name, " load");

    // Checked and read through one descriptor: a FIFO is refused, and the file read is
    // the one checked.
    StdioFile infile(path, "rb");
    if (!infile.good())
        throw std::system_error(infile.error(), "cannot open \"" + name + "\"");
    // A name without an extension gives an empty string, which fails every comparison below and
    // ends in the unknown type error.
    std::string ext = PathHelper::toPath(path).extension().string();
    const std::locale locale;
    // Lowered one char at a time by the global locale, so PHOTO.JPG is handled as .jpg.
    for (char& c : ext)
        c = std::tolower(c, locale);
    checkContentMatches(infile, name, ext);

    PixelPool& pool = ctx->pixelPool();
    ImagePtr image;
    if (ext == ".jpg" || ext == ".jpeg")
        image = readJPEG(infile, pool);
    else if (ext == ".png")
        image = readPNG(infile, pool);
    else if (ext == ".tiff" || ext == ".tif")
        image = readTIFF(infile, pool);
    else {
        // A user's everyday mistake, not a fault of ours: the plain reason.
        throw std::runtime_error(unknownFileType(ext));
    }

    // Registered before the flag is set: if setImage throws, loaded stays false. setImage also
    // refuses a node that already has an image, so a node is loaded through one context per run.
    ctx->setImage(*node, image);
    loaded = true;
    HM_LOG(UTIL_NOTICE, "FileReaderContext ", name, " done ", image->bounds());
}

} // namespace hm
