/*
 * Generates the test pictures, each filled with one colour computed from its enum value.
 * writeSolidAssets walks the Pix values and asks solidSize and solidColour for each picture that
 * has a file name, so a test can call the same two functions to work out what it should find on
 * screen.
 */
#include "orvane/SolidAssets.h"

#include <QImage>

#include <cstring>

namespace hm::test {

using S = OrvaneStyle;

namespace {

// Maps a turned shadow piece to the upright one it shares a colour with; other values pass through
// unchanged.
S::Pix source(S::Pix p)
{
    switch (p) {
    case S::ShadowCorner90:
    case S::ShadowCornerM90:
    case S::ShadowCorner180:
        return S::ShadowCorner;
    case S::ShadowEdge180:
    case S::ShadowEdge90:
    case S::ShadowEdgeM90:
        return S::ShadowEdge;
    default:
        return p;
    }
}

} // namespace

QRgb solidColour(S::Pix p)
{
    // Red climbs and blue falls by 2 per index while green cycles through seven steps: index 10
    // gives (40, 150, 230). qRgb keeps 8 bits per channel, so red stays distinct only up to index
    // 117.
    const int i = source(p);
    return qRgb(20 + 2 * i, 90 + i % 7 * 20, 250 - 2 * i);
}

QSize solidSize(S::Pix p)
{
    switch (p) {
    case S::ShadowCorner:
        return {59, 59};
    case S::ShadowEdge:
        return {1, 59};
    case S::PanelTop1: case S::PanelTop3: case S::PanelTopProgress1: case S::PanelTopProgress3:
    case S::PanelBottom1: case S::PanelBottom3:
        return {3, 18};
    case S::CornerBothLeft: case S::CornerClickedRight: case S::CornerPlainRight:
        return {2, 18};
    case S::FavoritesBottomLeft: case S::FavoritesBottomRight: case S::Search1: case S::Search5:
        return {6, 18};
    case S::TextDown1: case S::TextDown3: case S::TextHover1: case S::TextHover3: case S::TextNormal1:
    case S::TextNormal3:
        return {5, 22};
    case S::TextDown2: case S::TextHover2: case S::TextNormal2:
        return {1, 22};
    case S::SliderHandle:
        return {9, 7};
    case S::ThumbSliderHandle:
        return {9, 11};
    case S::ThumbSliderScale:
        return {1, 3};
    case S::CollapseArrow: case S::CollapseArrowUp: case S::CollapseArrow2:
        return {9, 6};
    default: {
        // Reached only by pictures not listed above; one with a null name skips the strstr tests
        // and gets 12 x 12.
        const char* name = S::assetFileName(p);
        // The strips' middles and the module buttons' pieces are one column wide.
        if (name && (std::strstr(name, "-2.png") || std::strstr(name, "-button-") ||
                     std::strstr(name, "search-box-") || std::strstr(name, "center")))
            return {1, 18};
        return {12, 12};
    }
    }
}

void writeSolidAssets(const std::filesystem::path& dir)
{
    // The folder must already exist, since QImage::save creates none.
    for (int i = 0; i < S::PixCount; ++i) {
        const auto p = S::Pix(i);
        const char* name = S::assetFileName(p);
        if (!name)
            continue;
        QImage image(solidSize(p), QImage::Format_RGB32);
        image.fill(solidColour(p));
        image.save(QString::fromStdString((dir / name).string()));
    }
}

} // namespace hm::test
