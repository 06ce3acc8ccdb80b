// The histogram panel: counting on the pool's workers, the scales, the painted bars and
// the read-out under the pointer.
#include "orvane/gui/qt/HMHistogram.h"
#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/HMModuleHeaderFooter.h"
#include "orvane/gui/qt/HMModuleHistogram.h"
#include "tincture/CountingPixelPool.h"
#include "tincture/Image.h"
#include "util/fj/ForkJoinPool.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace hm {
namespace {

struct Rgb {
    int r, g, b;
};

class HMHistogramTest : public ::testing::Test {
protected:
    void SetUp() override { workers->startWorkers(); }
    void TearDown() override { workers->terminate(); }

    // One row of the given pixels.
    ImagePtr row(const std::vector<Rgb>& pixels, bool deep)
    {
        ImagePtr image = Image::createAtOrigin(this->pixels, {int(pixels.size()), 1},
                                               deep ? ColorModeRGB16() : ColorModeRGB8());
        for (int x = 0; x < int(pixels.size()); ++x) {
            const int s[3] = {pixels[x].r, pixels[x].g, pixels[x].b};
            for (int c = 0; c < 3; ++c) {
                if (deep) {
                    const auto v = std::uint16_t(s[c]);
                    std::memcpy(image->pixelAt(x, 0) + 2 * c, &v, 2);
                } else {
                    image->pixelAt(x, 0)[c] = std::uint8_t(s[c]);
                }
            }
        }
        return image;
    }

    static void count(HMModuleHistogram& panel, const ImagePtr& image)
    {
        QSignalSpy changed(panel.histogram, &HMHistogram::binsChanged);
        panel.setImage(image);
        panel.recalculate();
        ASSERT_TRUE(changed.wait(60000));
    }

    test::CountingPixelPool pixels;
    boost::shared_ptr<util::fj::ForkJoinPool> workers = boost::make_shared<util::fj::ForkJoinPool>(2);
};

// Faults caught: 16-bit full scale (32768) past the last bin, samples above it indexing
// outside the bins, an 8-bit 255 lost, channels mixed up, an unknown colour mode counted.
TEST_F(HMHistogramTest, SamplesFallIntoTheirBins)
{
    HMModuleHistogram panel(nullptr, workers.get());
    const struct {
        bool deep;
        int sample;
        int bin;
    } table[] = {{false, 0, 0},       {false, 255, 255},    {false, 128, 128},    {true, 127, 0},
                 {true, 128, 1},      {true, 16384, 128},   {true, 32767, 255},   {true, 32768, 255},
                 {true, 32769, 255},  {true, 65535, 255}};
    for (const auto& t : table) {
        SCOPED_TRACE(t.sample);
        count(panel, row({{t.sample, 0, t.sample}, {t.sample, 0, 0}}, t.deep));
        const HMHistogram::Bins& bins = panel.histogram->bins();
        EXPECT_EQ(bins[0][t.bin], 2);
        EXPECT_EQ(bins[1][0], 2);
        EXPECT_EQ(bins[2][t.bin], t.bin == 0 ? 2 : 1);
    }
    // Many rows over both workers add up.
    ImagePtr tall = Image::createAtOrigin(pixels, {5, 500}, ColorModeRGB8());
    std::memset(tall->pixelAt(0, 0), 7, std::size_t(tall->rowStride()) * 500);
    count(panel, tall);
    EXPECT_EQ(panel.histogram->bins()[1][7], 2500);

    panel.setImage(Image::createAtOrigin(pixels, {2, 2}, ColorModeMaskPixels()));
    try {
        panel.recalculate();
        ADD_FAILURE() << "a mask image was counted";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("HMHistogram could not handle color mode: 5"), std::string::npos);
    }
}

// Fault caught: the scale taken from the largest count (one tall spike flattens every
// other bar) instead of the 13th largest.
TEST_F(HMHistogramTest, TheScaleIsTheThirteenthLargestCount)
{
    HMModuleHistogram panel(nullptr, workers.get());
    // Red value v and blue value 255 - v appear v + 1 times; green is all 0.
    std::vector<Rgb> pixels;
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k <= v; ++k)
            pixels.push_back({v, 0, 255 - v});
    count(panel, row(pixels, false));
    EXPECT_EQ(panel.histogram->scales()[0], 244);
    EXPECT_EQ(panel.histogram->scales()[1], 0);
    EXPECT_EQ(panel.histogram->scales()[2], 244);
}

// Faults caught: the pens not sorted by count, the middle bar not added to the top one,
// the mono sum scaled by one channel's scale.
TEST_F(HMHistogramTest, BarsShowTheStrongestColourTheSumAndGrey)
{
    HMModuleHistogram panel(nullptr, workers.get());
    // Bins 200..212 hold 30 of each channel (the scale); bin 100 holds red 24, green 16,
    // blue 8: of 100 pixels of height, red 80, green 53, blue 27.
    std::vector<Rgb> pixels;
    for (int b = 200; b <= 212; ++b)
        for (int k = 0; k < 30; ++k)
            pixels.push_back({b, b, b});
    for (int k = 0; k < 8; ++k) {
        pixels.push_back({100, 100, 100});
        pixels.push_back({100, 100, 0});
        pixels.push_back({100, 0, 0});
    }
    count(panel, row(pixels, false));
    HMHistogram& h = *panel.histogram;
    ASSERT_EQ(h.scales()[0], 30);
    panel.resize(300, HMModuleHistogram::kHeight);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const int H = h.height();
    ASSERT_GT(H, 40);
    const QColor base(230, 230, 230);
    // Heights as fractions of the bar area: red reaches 0.8 of it, green 0.53, blue
    // 0.27; the mono sum 48 of 3 x 30 reaches 0.53.
    const struct {
        int mode;
        double fromTop;
        QColor colour;
    } table[] = {{0, 0.1, base},  {0, 0.33, Qt::red},  {0, 0.6, Qt::yellow}, {0, 0.87, Qt::darkGray},
                 {1, 0.4, base},  {1, 0.6, Qt::black}, {1, 0.95, Qt::black}};
    for (const auto& t : table) {
        const int y = int(t.fromTop * H);
        SCOPED_TRACE(t.mode * 1000 + y);
        h.mode = t.mode;
        const QImage shot = h.grab().toImage();
        EXPECT_EQ(shot.pixelColor(100, y), t.colour);
        EXPECT_EQ(shot.pixelColor(150, y), base);
    }
}

// Faults caught: 16-bit samples read out as their first bytes, a position outside the
// picture reading a pixel, a read-out without the hover flag, the line kept after the
// pointer left.
TEST_F(HMHistogramTest, ReadOutUnderThePointer)
{
    HMModuleHistogram panel(nullptr, workers.get());
    // 4 x 2 pictures shown 40 x 20: pointer (25, 15) is pixel (2, 1).
    const auto picture = [&](Rgb at21, bool deep) {
        ImagePtr image = Image::createAtOrigin(pixels, {4, 2}, deep ? ColorModeRGB16() : ColorModeRGB8());
        std::memset(image->pixelAt(0, 0), 0, std::size_t(image->rowStride()) * 2);
        const int s[3] = {at21.r, at21.g, at21.b};
        for (int c = 0; c < 3; ++c) {
            if (deep) {
                const auto v = std::uint16_t(s[c]);
                std::memcpy(image->pixelAt(2, 1) + 2 * c, &v, 2);
            } else {
                image->pixelAt(2, 1)[c] = std::uint8_t(s[c]);
            }
        }
        return image;
    };
    panel.setImage(picture({32768, 16384, 128}, true));
    panel.setOrigImage(picture({9, 99, 199}, false));
    const QRect shownAt(17, 17, 40, 20);
    const auto header = [&] { return panel.header->centerText(); };

    panel.previewImageHoveredAt({25, 15}, shownAt);
    EXPECT_EQ(header(), QString());
    panel.previewImageHoverEnter();
    const struct {
        bool orig;
        QPoint at;
        const char* text;
    } table[] = {{false, {25, 15}, "r:255 g:128 b:1"}, {true, {25, 15}, "r:9 g:99 b:199"},
                 {false, {45, 5}, ""},                 {false, {-10, 5}, ""},
                 {true, {39, 19}, "r:0 g:0 b:0"}};
    for (const auto& t : table) {
        SCOPED_TRACE(t.text);
        panel.updateHeaderText(QStringLiteral("stale"));
        if (t.orig)
            panel.origImageHoveredAt(t.at, shownAt);
        else
            panel.previewImageHoveredAt(t.at, shownAt);
        EXPECT_EQ(header(), QString::fromLatin1(t.text));
    }
    panel.previewImageHoveredAt({25, 15}, QRect());  // no picture to map onto
    EXPECT_EQ(header(), QString());
    panel.previewImageHoveredAt({25, 15}, shownAt);
    panel.previewImageHoverLeave();
    EXPECT_EQ(header(), QString());
}

// Fault caught: a turned picture reading out the stored pixel at the pointer's place
// instead of the one shown under it.
TEST_F(HMHistogramTest, ATurnedPictureReadsOutThePixelShownUnderThePointer)
{
    HMModuleHistogram panel(nullptr, workers.get());
    // Stored 4 x 2, pixel (x, y) red 10x + y.
    ImagePtr image = Image::createAtOrigin(pixels, {4, 2}, ColorModeRGB8());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = image->pixelAt(x, y);
            p[0] = std::uint8_t(10 * x + y), p[1] = p[2] = 0;
        }
    panel.setImage(image);
    panel.previewImageHoverEnter();
    const struct {
        int orientation;
        QRect shownAt;  // 10 screen pixels a picture pixel
        QPoint at;
        const char* text;
    } table[] = {
        {3, {0, 0, 40, 20}, {5, 5}, "r:31 g:0 b:0"},    // shown (0, 0) is stored (3, 1)
        {6, {0, 0, 20, 40}, {15, 5}, "r:0 g:0 b:0"},    // shown (1, 0) is stored (0, 0)
        {6, {0, 0, 20, 40}, {5, 35}, "r:31 g:0 b:0"},   // shown (0, 3) is stored (3, 1)
        {8, {0, 0, 20, 40}, {15, 5}, "r:31 g:0 b:0"},   // shown (1, 0) is stored (3, 1)
        {8, {0, 0, 20, 40}, {15, 25}, "r:11 g:0 b:0"},  // shown (1, 2) is stored (1, 1)
        {5, {0, 0, 20, 40}, {5, 25}, "r:20 g:0 b:0"},   // shown (0, 2) is stored (2, 0)
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.orientation);
        panel.histogram->setOrientation(t.orientation);
        panel.previewImageHoveredAt(t.at, t.shownAt);
        EXPECT_EQ(panel.header->centerText(), QString::fromLatin1(t.text));
    }
}

// Fault caught: the mode not kept from one run to the next.
TEST_F(HMHistogramTest, TheModeIsRemembered)
{
    for (const bool mono : {true, false, true}) {
        SCOPED_TRACE(mono);
        {
            HMModuleHistogram panel(nullptr, workers.get());
            panel.resize(300, HMModuleHistogram::kHeight);
            panel.show();
            QTest::mouseClick(mono ? panel.monoButton : panel.rgbButton, Qt::LeftButton);
            EXPECT_EQ(panel.histogram->mode, mono ? 1 : 0);
        }
        HMModuleHistogram again(nullptr, workers.get());
        EXPECT_EQ(again.monoButton->isChecked(), mono);
        EXPECT_EQ(again.rgbButton->isChecked(), !mono);
    }
}

} // namespace
} // namespace hm
