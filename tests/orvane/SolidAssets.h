#pragma once
// A generated asset folder for the style tests: every picture is one solid colour of
// its own, so a pixel tells which picture was drawn there.

#include "orvane/gui/qt/OrvaneStyle.h"

#include <QColor>
#include <QSize>

#include <filesystem>

namespace hm::test {

// The colour of picture p (a rotated one has its source's colour).
QRgb solidColour(OrvaneStyle::Pix p);
// The size the picture's file is written at.
QSize solidSize(OrvaneStyle::Pix p);
// Writes every picture's file into dir.
void writeSolidAssets(const std::filesystem::path& dir);

} // namespace hm::test
