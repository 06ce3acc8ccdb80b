#pragma once
// Decoding of a colour cube's payload: Base64 text holding a PNG of 8-bit RGB pixels,
// 33 rows (row r holds red vertex r) of at least 1089 pixels, the pixel at column
// 33 g + b of row r being cell [r][g][b]; pixels beyond column 1088 are ignored.
//
// Every failure throws PngReadError with a message that begins "colour cube \"<id>\": ".
// The PNG's header is checked before any row is read (8-bit RGB, 33 rows, 1089 up to
// kMaxCubePngWidth pixels a row), so no payload costs more memory than those rows.
// Any thread; each call is self-contained.

#include "tincture/nodes/filter/ColorCube.h"

#include <cstdint>
#include <string>

namespace hm {

constexpr std::uint32_t kCubePngWidth = ColorCube::kVertices * ColorCube::kVertices;
constexpr std::uint32_t kMaxCubePngWidth = 8 * kCubePngWidth;

// The bytes of standard-alphabet Base64 text; characters outside the alphabet (line
// breaks, blanks, "=") are skipped.  Text that holds no data, or whose data characters
// stop one short of a whole byte, is refused.
std::string decodeCubeBase64(const std::string& text, const std::string& cubeId);

// The cube held by PNG bytes.
ColorCube readColorCubePng(const std::string& png, const std::string& cubeId);

// readColorCubePng(decodeCubeBase64(payload)).
ColorCube decodeColorCube(const std::string& payload, const std::string& cubeId);

} // namespace hm
