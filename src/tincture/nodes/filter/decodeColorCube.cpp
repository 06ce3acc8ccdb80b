/*
 * Turns a text payload into a colour cube in two stages, text to bytes and bytes to cells, either
 * of which can be called alone. libpng runs in three trapped steps (header, row setup, rows), and
 * the checks between them decide whether the next may start. A failure inside libpng first comes
 * back as false from the trap and only then becomes an exception, so the throw does not cross
 * libpng's C frames.
 */
#include "tincture/nodes/filter/decodeColorCube.h"

#include "tincture/LibraryErrorTrap.h"
#include "tincture/PNGErrorCallbacks.h"
#include "tincture/nodes/filter/PngReadError.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace hm {

namespace {

[[noreturn]] void refuse(const std::string& cubeId, const std::string& why)
{
    throw PngReadError("colour cube \"" + cubeId + "\": " + why);
}

bool isBase64Data(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Borrows the caller's bytes, which must outlive the reading; position never passes size.
struct MemoryInput {
    const unsigned char* data;
    std::size_t size;
    std::size_t position;
};

// A request beyond the end is an error: libpng would otherwise decode bytes never given.
void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
    // Subtracting cannot wrap because position stays within size, whereas position + length could
    // overflow. png_error does not return, so the copy below runs only for a request that fits.
    if (in->size - in->position < length)
        png_error(png, "the PNG data ends early");
    std::memcpy(out, in->data + in->position, length);
    in->position += length;
}

// libpng buffers no ancillary chunk for this reader; a longer chunk is skipped.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t(1) << 20;

} // namespace

std::string decodeCubeBase64(const std::string& text, const std::string& cubeId)
{
    // Padding and line breaks stay out of this count: 6 data characters carry 36 bits and give 4
    // bytes, while 5 leave one over and are refused.
    const auto data = std::count_if(text.begin(), text.end(), isBase64Data);
    if (data == 0)
        refuse(cubeId, "the payload holds no Base64 data");
    // Four characters carry three bytes; a single one left over carries none.
    if (data % 4 == 1)
        refuse(cubeId, "the Base64 payload is cut off");
    std::string bytes;
    // The source owns the decoder and the decoder owns the sink, so neither needs a delete. The
    // argument true pumps the whole text through during construction, so bytes is complete after
    // this statement.
    CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    return bytes;
}

ColorCube readColorCubePng(const std::string& bytes, const std::string& cubeId)
{
    // Declared before s and so destroyed after it: libpng keeps this address as its error pointer.
    LibraryErrorTrap trap;
    PNGReadStructs s;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &trap, pngErrorCallback, pngWarningCallback);
    if (s.png == nullptr)
        refuse(cubeId, "png_create_read_struct failed");
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr)
        refuse(cubeId, "png_create_info_struct failed");

    png_structp png = s.png;
    png_infop info = s.info;
    MemoryInput input{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0};
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int type = 0;
    const auto libpngFailed = [&] { refuse(cubeId, std::string("png raised longjmp (") + trap.message() + ")"); };
    const bool opened = trap.run([&] {
        // The input and the chunk limits must be set before png_read_info, which already reads the
        // chunks ahead of the pixels.
        png_set_read_fn(png, &input, readFromMemory);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        png_set_chunk_malloc_max(png, kMaxChunkBytes);
        png_read_info(png, info);
        width = png_get_image_width(png, info);
        height = png_get_image_height(png, info);
        depth = png_get_bit_depth(png, info);
        type = png_get_color_type(png, info);
    });
    if (!opened)
        libpngFailed();
    if (depth != 8 || type != PNG_COLOR_TYPE_RGB)
        refuse(cubeId, "the PNG must hold 8-bit RGB pixels (it has " + std::to_string(depth) +
                           "-bit samples of colour type " + std::to_string(type) + ")");
    if (height != png_uint_32(ColorCube::kVertices))
        refuse(cubeId, "the PNG has " + std::to_string(height) + " rows, a cube needs " +
                           std::to_string(ColorCube::kVertices));
    if (width < kCubePngWidth || width > kMaxCubePngWidth)
        refuse(cubeId, "the PNG is " + std::to_string(width) + " pixels wide, a cube needs " +
                           std::to_string(kCubePngWidth) + " (at most " + std::to_string(kMaxCubePngWidth) + ")");

    // Every row is held at once so that interlaced files work too; the checks above
    // bound it to 33 rows of at most kMaxCubePngWidth pixels.
    const std::size_t rowBytes = std::size_t(width) * 3;
    // At the widest, 8712 pixels make 26136 bytes a row and 862488 in all. The vector is allocated
    // outside the trapped calls because a longjmp must not skip its destructor.
    std::vector<unsigned char> rows(rowBytes * height);
    unsigned char* const first = rows.data();
    png_size_t libpngRowBytes = 0;
    int passes = 1;
    const bool prepared = trap.run([&] {
        passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        libpngRowBytes = png_get_rowbytes(png, info);
    });
    if (!prepared)
        libpngFailed();
    // libpng writes its own row size into each row, so a larger one would run past the row's slot
    // and, on the last row, past the buffer.
    if (libpngRowBytes != rowBytes)
        refuse(cubeId, "unexpected PNG row size " + std::to_string(libpngRowBytes));
    const bool read = trap.run([&] {
        // Each pass of an interlaced file fills in further pixels of the same rows, so they must
        // keep their contents between passes; a plain file takes one pass.
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(png, first + std::size_t(y) * rowBytes, nullptr);
        png_read_end(png, nullptr);
    });
    if (!read)
        libpngFailed();

    ColorCube cube;
    // Copies the 33 blue cells of one red and green pair at a time, which needs them adjacent in
    // the cube. For g = 2 the run starts at column 66, byte 198 of the row.
    for (int r = 0; r < ColorCube::kVertices; ++r)
        for (int g = 0; g < ColorCube::kVertices; ++g)
            std::memcpy(cube.at(r, g, 0), first + std::size_t(r) * rowBytes + std::size_t(g) * ColorCube::kVertices * 3,
                        std::size_t(ColorCube::kVertices) * 3);
    return cube;
}

ColorCube decodeColorCube(const std::string& payload, const std::string& cubeId)
{
    return readColorCubePng(decodeCubeBase64(payload, cubeId), cubeId);
}

} // namespace hm
