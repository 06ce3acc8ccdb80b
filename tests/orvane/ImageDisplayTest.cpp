// The preview pane: conversion through the monitor transform on the pool's workers,
// the split paint and the hover signals of its picture label.
#include "orvane/gui/qt/HMImageLabel.h"
#include "orvane/gui/qt/HMLabel.h"
#include "orvane/gui/qt/ImageDisplay.h"
#include "orvane/gui/qt/MonitorTransform.h"
#include "orvane/gui/qt/OrvaneStyle.h"
#include "tincture/CountingPixelPool.h"
#include "tincture/Image.h"
#include "tincture/Orientation.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/RecursiveAction.h"
#include "util/fj/Submission.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

namespace hm {
namespace {

struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// A worker occupied until release(), so that what is submitted after it waits in the
// queue.
class Blocker : public util::fj::RecursiveAction {
public:
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    void release() { released = true; }

protected:
    void compute() override
    {
        started = true;
        while (!released)
            std::this_thread::yield();
    }
};

class ImageDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("HM_MONITOR_ICC");
        workers->startWorkers();
    }
    void TearDown() override { workers->terminate(); }

    ImagePtr image(int w, int h, const ColorMode& mode) { return Image::createAtOrigin(pixels, {w, h}, mode); }

    // Converts on the pool and waits for the picture.
    static QImage shown(ImageDisplay& display, const ImagePtr& image, bool asUnprocessed)
    {
        QSignalSpy set(&display, &ImageDisplay::pictureSet);
        display.copyImageToLabel(image, asUnprocessed);
        EXPECT_TRUE(set.wait(60000));
        const auto& picture =
            asUnprocessed ? display.label->unprocessedImage() : display.label->processedImage();
        return picture ? *picture : QImage();
    }

    // The pixel pool outlives the workers and the displays.
    test::CountingPixelPool pixels;
    boost::shared_ptr<util::fj::ForkJoinPool> workers = boost::make_shared<util::fj::ForkJoinPool>(2);
};

void putRgb16(const ImagePtr& image, int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b)
{
    const std::uint16_t s[3] = {r, g, b};
    std::memcpy(image->pixelAt(x, y), s, sizeof s);
}

// Faults caught: 16-bit samples above full scale wrapping to black, full scale short of
// white, rows read by the width instead of the image's stride, bands of rows converted
// by several workers at once going to the wrong scanlines.
TEST_F(ImageDisplayTest, ConversionMapsBothDepthsRowByRow)
{
    const Transform t8(getTransform({}, 8)), t16(getTransform({}, 16));
    ASSERT_TRUE(t8 && t16);

    // 8 bits: a view into a wider image (its stride is the wider row), 300 rows so the
    // bands spread over both workers; each row and column its own colour.
    const ImagePtr wide = image(12, 300, ColorModeRGB8());
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 12; ++x) {
            std::uint8_t* p = wide->pixelAt(x, y);
            p[0] = std::uint8_t(y % 256), p[1] = std::uint8_t(x * 20), p[2] = std::uint8_t(y / 2);
        }
    const ImagePtr view = wide->subImage(Rect{3, 0, 9, 300}, {1, 1});
    ASSERT_EQ(view->rowStride(), 36);
    ImageDisplay display8(static_cast<cmsHTRANSFORM>(t8.get()), pixels, workers.get());
    const QImage picture8 = shown(display8, view, false);
    ASSERT_EQ(picture8.size(), QSize(6, 300));
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 6; ++x) {
            const QRgb c = picture8.pixel(x, y);
            ASSERT_NEAR(qRed(c), y % 256, 1) << x << "," << y;
            ASSERT_NEAR(qGreen(c), (x + 3) * 20, 1) << x << "," << y;
            ASSERT_NEAR(qBlue(c), y / 2, 1) << x << "," << y;
            ASSERT_EQ(qAlpha(c), 255);
        }

    // 16 bits: engine full scale is 32768.
    const struct {
        std::uint16_t sample;
        int shown;
    } table[] = {{0, 0}, {1, 0}, {128, 1}, {16384, 128}, {32767, 255}, {32768, 255}, {32769, 255}, {65535, 255}};
    const int n = int(std::size(table));
    const ImagePtr deep = image(n, 1, ColorModeRGB16());
    for (int i = 0; i < n; ++i)
        putRgb16(deep, i, 0, table[i].sample, table[i].sample, 0);
    ImageDisplay display16(static_cast<cmsHTRANSFORM>(t16.get()), pixels, workers.get());
    const QImage picture16 = shown(display16, deep, true);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(table[i].sample);
        EXPECT_NEAR(qRed(picture16.pixel(i, 0)), table[i].shown, 1);
        EXPECT_NEAR(qGreen(picture16.pixel(i, 0)), table[i].shown, 1);
        EXPECT_EQ(qBlue(picture16.pixel(i, 0)), 0);
    }

    // Another colour mode shows as an opaque black picture of its size; no image is a
    // clear error.
    const QImage mask = shown(display16, image(3, 2, ColorModeMaskPixels()), false);
    ASSERT_EQ(mask.size(), QSize(3, 2));
    EXPECT_EQ(mask.pixel(2, 1), qRgba(0, 0, 0, 255));
    EXPECT_THROW(display16.copyImageToLabel(ImagePtr(), false), std::logic_error);
}

// Faults caught: an older conversion finishing last and replacing the newer picture; a
// conversion dropped by the pool's cancel-all leaving the pane empty; a display
// destroyed with a conversion queued keeping pool memory or touching the dead widget.
TEST_F(ImageDisplayTest, OnlyTheNewestPictureArrivesAndADroppedOneIsRedone)
{
    auto display = std::make_unique<ImageDisplay>(nullptr, pixels, workers.get());
    QSignalSpy set(display.get(), &ImageDisplay::pictureSet);
    const auto solid = [&](std::uint8_t r, std::uint8_t b) {
        ImagePtr i = image(40, 40, ColorModeRGB8());
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                i->pixelAt(x, y)[0] = r, i->pixelAt(x, y)[1] = 0, i->pixelAt(x, y)[2] = b;
        return i;
    };
    auto blockers = std::make_pair(boost::make_shared<Blocker>(), boost::make_shared<Blocker>());
    workers->submit(blockers.first);
    workers->submit(blockers.second);
    while (!blockers.first->started || !blockers.second->started)
        std::this_thread::yield();

    display->copyImageToLabel(solid(255, 0), false);
    display->copyImageToLabel(solid(0, 255), false);
    workers->cancelQueuedSubmissions();
    QCoreApplication::processEvents();  // the dropped newer one asks again
    blockers.first->release();
    ASSERT_TRUE(set.wait(60000));
    QTest::qWait(50);
    EXPECT_EQ(set.count(), 1);
    EXPECT_EQ(display->label->processedImage()->pixel(20, 20), qRgb(0, 0, 255));

    // A picture of the same size goes into the one the label let go of: after the
    // first re-render no new pixel memory.
    for (const std::uint8_t red : {255, 128, 64}) {
        const ImagePtr next = solid(red, 0);
        const int allocations = pixels.allocations;
        EXPECT_EQ(shown(*display, next, false).pixel(20, 20), qRgb(red, 0, 0));
        if (red != 255) {
            EXPECT_EQ(pixels.allocations, allocations) << int(red);
        }
    }
    set.clear();

    const ImagePtr last = solid(255, 0);
    display->copyImageToLabel(last, true);  // waits behind the second blocker
    display.reset();
    blockers.second->release();
    QTest::qWait(50);
    // The pictures went with the display; the queued one was never made.
    EXPECT_EQ(pixels.totalBytes(), 40u * 40 * 3);
}

// Fault caught: a full-size picture kept as the spare beside the one shown, which
// doubles the pane's memory for as long as the size stays.
TEST_F(ImageDisplayTest, APictureOver32MiBIsNotKeptAsTheSpare)
{
    ImageDisplay display(nullptr, pixels, workers.get());
    const int side = 2900;  // 2900 x 2900 x 4 bytes: just over 32 MiB
    const ImagePtr input = image(side, side, ColorModeRGB8());
    std::memset(input->samples(), 0x40, std::size_t(side) * side * 3);
    shown(display, input, false);
    EXPECT_EQ(shown(display, input, false).pixel(side / 2, side / 2), qRgb(0x40, 0x40, 0x40));
    EXPECT_EQ(pixels.totalBytes(), std::size_t(side) * side * (3 + 4));
}

// Fault caught: the fitted picture kept as the spare once the pane shows a full-size
// picture by parts, though no picture of its size comes until the pane is fitted again.
TEST_F(ImageDisplayTest, APaneShowingPartsKeepsNoSpare)
{
    constexpr int side = 3000;  // 3000 x 3000 x 4 bytes: over 32 MiB
    const ImagePtr fitted = image(400, 300, ColorModeRGB8()), full = image(side, side, ColorModeRGB8());
    QScrollArea area;
    auto* display = new ImageDisplay(nullptr, pixels, workers.get());
    area.setWidget(display);
    area.resize(420, 320);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QSignalSpy set(display, &ImageDisplay::pictureSet);
    display->copyImageToLabel(fitted, false);
    ASSERT_TRUE(set.wait(60000));
    display->resize(side + 34, side + 50);
    display->copyImageToLabel(full, false);
    ASSERT_TRUE(set.wait(60000));
    const QSize part = display->label->processedImage()->size();
    EXPECT_LT(part.width(), side);
    EXPECT_EQ(pixels.totalBytes(),
              std::size_t(400 * 300 + side * side) * 3 + std::size_t(part.width()) * part.height() * 4);
}

// Faults caught: a full-size preview converted whole (a picture larger than the image
// it shows, twice over during a conversion), a part painted off its place, a scroll
// or a split view left showing nothing where the label is seen, an old part kept.
TEST_F(ImageDisplayTest, AFullSizePictureIsConvertedOnlyWhereTheLabelIsSeen)
{
    constexpr int f = 17, side = 3000;  // 3000 x 3000 x 4 bytes: over 32 MiB
    // Each pixel tells where it is; `tone` tells the two images apart.
    const auto picture = [&](std::uint8_t tone) {
        const ImagePtr i = image(side, side, ColorModeRGB8());
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                std::uint8_t* p = i->pixelAt(x, y);
                p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(tone + (x >> 8) * 16 + (y >> 8));
            }
        return i;
    };
    const ImagePtr after = picture(0), before = picture(128);
    const auto expected = [&](const ImagePtr& i, int x, int y) {
        const std::uint8_t* p = i->pixelAt(x, y);
        return qRgb(p[0], p[1], p[2]);
    };

    QScrollArea area;
    auto* display = new ImageDisplay(nullptr, pixels, workers.get());
    display->label->setFrameStyle(QFrame::Panel | QFrame::Raised);
    display->label->setLineWidth(f);
    display->resize(side + 2 * f, side + 2 * f + 16);  // as the full-size view sizes it
    area.setWidget(display);
    area.resize(420, 320);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QWidget* view = area.viewport();
    QSignalSpy set(display, &ImageDisplay::pictureSet);

    // The viewport's painted pixels against the image, at a few places.
    const auto paintsSeenPart = [&](const ImagePtr& left, const ImagePtr& right) {
        const QImage shot = view->grab().toImage();
        const QPoint scroll(area.horizontalScrollBar()->value(), area.verticalScrollBar()->value());
        for (const QPoint at : {QPoint(f + 5, f + 5), QPoint(view->width() / 2 + 3, view->height() / 2),
                                QPoint(view->width() - 6, view->height() - 6)}) {
            const QPoint p = at + scroll - QPoint(f, f);
            const ImagePtr& shown = at.x() < view->width() / 2 ? left : right;
            if (shot.pixel(at) != expected(shown, p.x(), p.y()))
                return ::testing::AssertionFailure() << "at " << at.x() << "," << at.y() << " scrolled to "
                                                     << scroll.x() << "," << scroll.y();
        }
        return ::testing::AssertionSuccess();
    };
    const auto heldPart = [&] {
        const HMImageLabel::Part& part = display->label->processedPart();
        EXPECT_EQ(part.whole, QSize(side, side));
        EXPECT_EQ(display->label->processedImage()->size(), part.area.size());
        return part.area;
    };
    const std::size_t input = 2 * std::size_t(side) * side * 3;

    display->copyImageToLabel(after, false);
    ASSERT_TRUE(set.wait(60000));
    QRect part = heldPart();
    EXPECT_LE(part.width() * part.height(), (420 + 256) * (320 + 256));
    EXPECT_TRUE(paintsSeenPart(after, after));
    EXPECT_EQ(pixels.totalBytes(), input + std::size_t(part.width()) * part.height() * 4);

    // Scrolled past the margin: the part now seen follows; the old one goes.
    area.horizontalScrollBar()->setValue(1500);
    area.verticalScrollBar()->setValue(1200);
    ASSERT_TRUE(set.wait(60000));
    part = heldPart();
    EXPECT_TRUE(part.contains(QRect(1500 - f, 1200 - f, view->width(), view->height())));
    EXPECT_TRUE(paintsSeenPart(after, after));
    EXPECT_EQ(pixels.totalBytes(), input + std::size_t(part.width()) * part.height() * 4);

    // A split view: the unprocessed part comes once the split is on.
    display->copyImageToLabel(before, true);
    QTest::qWait(50);
    EXPECT_FALSE(display->label->unprocessedImage());
    display->label->setSplit(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(display->label->unprocessedImage()); }, 60000));
    EXPECT_EQ(display->label->unprocessedPart().area, part);
    EXPECT_TRUE(paintsSeenPart(before, after));
}

// Faults caught: a turned full-size picture converted from stored rows other than
// those that show where the label is seen, or its part painted off its place.
TEST_F(ImageDisplayTest, ATurnedFullSizePictureShowsTheStoredRowsOfWhereItIsSeen)
{
    constexpr int f = 17, w = 4000, h = 2200;  // over 32 MiB as a picture
    const ImagePtr stored = image(w, h, ColorModeRGB8());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = stored->pixelAt(x, y);
            p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t((x >> 8) * 16 + (y >> 8));
        }
    for (const int orientation : {2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const QSize shown = orientation >= 5 ? QSize(h, w) : QSize(w, h);
        QScrollArea area;
        auto* display = new ImageDisplay(nullptr, pixels, workers.get());
        display->setOrientation(orientation);
        display->label->setFrameStyle(QFrame::Panel | QFrame::Raised);
        display->label->setLineWidth(f);
        display->resize(shown.width() + 2 * f, shown.height() + 2 * f + 16);
        area.setWidget(display);
        area.resize(420, 320);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        area.horizontalScrollBar()->setValue(1500);
        area.verticalScrollBar()->setValue(1200);
        QSignalSpy set(display, &ImageDisplay::pictureSet);
        display->copyImageToLabel(stored, false);
        ASSERT_TRUE(set.wait(60000));
        EXPECT_EQ(display->label->processedPart().whole, shown);
        EXPECT_FALSE(display->label->processedPart().isWhole());

        QWidget* view = area.viewport();
        const QImage shot = view->grab().toImage();
        for (const QPoint at : {QPoint(5, 5), QPoint(view->width() / 2, view->height() / 3),
                                QPoint(view->width() - 6, view->height() - 6)}) {
            const QPoint p = at + QPoint(1500, 1200) - QPoint(f, f);
            const Point s = storedPixel(orientation, Point{w, h}, p.x(), p.y());
            const std::uint8_t* q = stored->pixelAt(s.x, s.y);
            EXPECT_EQ(shot.pixel(at), qRgb(q[0], q[1], q[2])) << "at " << at.x() << "," << at.y();
        }
    }
}

// A picture whose columns count up in one channel, so each painted pixel tells which
// picture pixel it came from.
HMImageLabel::Picture columns(int w, int h, int channel)
{
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, channel == 0 ? qRgb(x, 0, 100) : qRgb(0, x, 100));
    return std::make_shared<const QImage>(picture);
}

// Faults caught: the halves swapped, the one-to-one mapping off by the frame or a
// pixel, the scaled halves taken from the wrong side of a picture, the split line off
// the middle or running into the frame.
TEST_F(ImageDisplayTest, SplitPaintShowsBeforeLeftAndAfterRightWithALineAtTheMiddle)
{
    constexpr int f = 17, W = 100, H = 60;
    HMImageLabel label;
    label.setFrameStyle(QFrame::Panel | QFrame::Raised);
    label.setLineWidth(f);
    label.setUnprocessedImage(columns(W, H, 0));
    label.setProcessedImage(columns(W, H, 1));
    label.setSplit(true);
    const struct {
        const char* name;
        int width;
    } sizes[] = {{"one to one", W + 2 * f}, {"scaled", 2 * W + 2 * f}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.name);
        label.resize(s.width, H + 2 * f);
        const QImage shot = label.grab().toImage();
        const int mid = s.width / 2;
        const int y = f + H / 2;
        EXPECT_EQ(label.paintedRect(), label.rect());
        EXPECT_EQ(shot.pixel(mid, y), qRgb(0, 0, 0));
        // The line divides the picture from its top row to its bottom one, and leaves
        // the frame whole.
        EXPECT_EQ(shot.pixel(mid, f), qRgb(0, 0, 0));
        EXPECT_EQ(shot.pixel(mid, f + H - 1), qRgb(0, 0, 0));
        for (int edge : {0, f - 1, f + H, 2 * f + H - 1})
            EXPECT_EQ(shot.pixel(mid, edge), shot.pixel(mid - 8, edge)) << "row " << edge;
        // Pixel by pixel where the picture fits, else each half of its picture stretched.
        const double step = (s.width - 2 * f) / double(W);
        for (int x = f; x < mid; ++x) {
            const QRgb c = shot.pixel(x, y);
            ASSERT_EQ(qGreen(c), 0) << x;
            ASSERT_NEAR(qRed(c), (x - f) / step, step > 1 ? 1 : 0) << x;
        }
        for (int x = mid + 1; x < s.width - f; ++x) {
            const QRgb c = shot.pixel(x, y);
            ASSERT_EQ(qRed(c), 0) << x;
            const double want = step > 1 ? W / 2 + (x - mid) / step : x - f;
            ASSERT_NEAR(qGreen(c), want, step > 1 ? 1 : 0) << x;
        }
    }
    // Split off: the whole processed picture.
    label.setSplit(false);
    label.resize(W + 2 * f, H + 2 * f);
    const QImage whole = label.grab().toImage();
    EXPECT_EQ(whole.pixel(f + 10, f + 5), qRgb(0, 10, 100));
    EXPECT_EQ(whole.pixel(f + 90, f + 5), qRgb(0, 90, 100));
}

// Faults caught: positions reported with the frame, the wrong signal for a half, the
// picture rectangle not shrunk by the frame.
TEST_F(ImageDisplayTest, HoverSignalsTellTheHalfAndLeaveOutTheFrame)
{
    constexpr int f = 17;
    HMImageLabel label;
    label.setFrameStyle(QFrame::Panel | QFrame::Raised);
    label.setLineWidth(f);
    label.setUnprocessedImage(columns(100, 60, 0));
    label.setProcessedImage(columns(100, 60, 1));
    label.resize(134, 94);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    QSignalSpy before(&label, &HMImageLabel::origImageHoverAt);
    QSignalSpy after(&label, &HMImageLabel::previewImageHoverAt);
    const QRect inner(17, 17, 100, 60);

    const struct {
        bool split;
        QPoint at;
        bool left;
    } moves[] = {{true, {30, 40}, true}, {true, {66, 20}, true}, {true, {67, 20}, false}, {false, {30, 40}, false}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.at.x());
        label.setSplit(m.split);
        label.repaint();
        before.clear();
        after.clear();
        QTest::mouseMove(&label, m.at);
        QSignalSpy& spy = m.left ? before : after;
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ((m.left ? after : before).count(), 0);
        EXPECT_EQ(spy.at(0).at(0).toPoint(), m.at - QPoint(f, f));
        EXPECT_EQ(spy.at(0).at(1).toRect(), inner);
    }
}

// Fault caught: the caption's baseline so near its top that the letters lost their
// tops ("Betore", "Atter"), or its text wider than the caption.
TEST_F(ImageDisplayTest, TheCaptionShowsItsWholeText)
{
    OrvaneStyle style;  // the caption's look, no pictures needed
    for (const char* text : {"Before", "After"}) {
        SCOPED_TRACE(text);
        ImageDisplay display(nullptr, pixels, workers.get());
        display.caption->setStyle(&style);
        display.caption->setText(QString::fromLatin1(text));
        display.resize(200, 150);
        display.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
        const QImage shot = display.caption->grab().toImage();
        QRect ink;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qAlpha(shot.pixel(x, y)) > 0 && qGray(shot.pixel(x, y)) < 128)
                    ink |= QRect(x, y, 1, 1);
        ASSERT_FALSE(ink.isNull());
        EXPECT_TRUE(shot.rect().adjusted(1, 1, -1, -1).contains(ink))
            << "ink " << ink.left() << "," << ink.top() << " to " << ink.right() << "," << ink.bottom() << " in "
            << shot.width() << " x " << shot.height();
    }
}

} // namespace
} // namespace hm
