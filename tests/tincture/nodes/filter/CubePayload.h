#pragma once
// Colour-cube payloads made in code: PNG bytes of any shape and depth written with
// libpng into memory, and their Base64 text, as a stylet file carries it.

#include "tincture/nodes/filter/ColorCube.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <png.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hm::test {

struct PngShape {
    std::uint32_t width = 1089;
    std::uint32_t height = 33;
    int depth = 8;
    int colorType = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
};

// A PNG of `shape` whose row y is filled by row(y, bytes) (bytes holds the row as libpng
// writes it: width x channels x depth / 8).
inline std::string pngBytes(const PngShape& shape, const std::function<void(std::uint32_t, std::uint8_t*)>& row)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("test PNG not written");
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_IHDR(png, info, shape.width, shape.height, shape.depth, shape.colorType,
                 shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (shape.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[2] = {{0, 0, 0}, {255, 255, 255}};
        png_set_PLTE(png, info, palette, 2);
    }
    png_write_info(png, info);
    std::vector<std::vector<std::uint8_t>> rows(shape.height, std::vector<std::uint8_t>(png_get_rowbytes(png, info)));
    std::vector<png_bytep> pointers;
    for (std::uint32_t y = 0; y < shape.height; ++y) {
        row(y, rows[y].data());
        pointers.push_back(rows[y].data());
    }
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The PNG of a cube (the cube's layout, 1089 pixels a row, `extra` more pixels of junk).
inline std::string cubePng(const ColorCube& cube, std::uint32_t extra = 0, bool interlaced = false)
{
    PngShape shape;
    shape.width += extra;
    shape.interlaced = interlaced;
    return pngBytes(shape, [&](std::uint32_t r, std::uint8_t* bytes) {
        for (int g = 0; g < ColorCube::kVertices; ++g)
            for (int b = 0; b < ColorCube::kVertices; ++b)
                for (int c = 0; c < 3; ++c)
                    bytes[(g * ColorCube::kVertices + b) * 3 + c] = cube.at(int(r), g, b)[c];
        for (std::uint32_t i = 0; i < extra * 3; ++i)
            bytes[ColorCube::kVertices * ColorCube::kVertices * 3 + i] = 0xA5;
    });
}

// Base64 with line breaks, as an editor would wrap it.
inline std::string base64(const std::string& bytes)
{
    std::string text;
    CryptoPP::StringSource(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), true, 76));
    return text;
}

} // namespace hm::test
