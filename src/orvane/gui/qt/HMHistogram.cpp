/*
 * Counts a picture's samples into bins per channel, paints them as vertical lines and reads out
 * the pixel under the pointer. A recount takes its own reference to the image and a request
 * number, adds up bands of rows in a result of its own, and hands that to the GUI thread, which
 * replaces the bins and scales and repaints. The read-out takes a separate path: it looks straight
 * into the image and needs no count.
 */
#include "orvane/gui/qt/HMHistogram.h"

#include "orvane/gui/qt/EditorSettings.h"
#include "tincture/Image.h"
#include "tincture/Orientation.h"
#include "tincture/nodes/forkRowBands.h"
#include "util/Assert.h"
#include "util/log/Severities.h"

#include <QPaintEvent>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <memory>

namespace hm {

using logging::formatPointer;

namespace {

constexpr int kBandRows = 16;
constexpr int kBandsPerWorker = 4;
// In ascending order 12 of the 256 bins come after index 243. Scaling to this one keeps up to 12
// very tall bins, such as clipped black or white, from flattening the rest.
constexpr int kScaleIndex = 243;  // the 13th largest of 256

const QString kGroup = QStringLiteral("hm_histogram_group");
const QString kKey = QStringLiteral("hm_histogram_state");

} // namespace

// Adds to the bins without clearing them, so the caller passes zeroed ones. An image in another
// mode leaves them as they are.
void HMHistogram::countRows(const Image& image, int y0, int y1, Bins& bins)
{
    const Rect& b = image.bounds();
    const int w = b.x1 - b.x0;
    std::int32_t* red = bins[0].data();
    std::int32_t* green = bins[1].data();
    std::int32_t* blue = bins[2].data();
    if (image.colorMode().mode == ColorMode::RGB8) {
        for (int y = y0; y < y1; ++y) {
            // Fetched anew for each row, so the rows need not follow one another in memory without
            // gaps.
            const std::uint8_t* p = image.pixelAt(b.x0, b.y0 + y);
            for (int x = 0; x < w; ++x, p += 3) {
                ++red[p[0]];
                ++green[p[1]];
                ++blue[p[2]];
            }
        }
    } else if (image.colorMode().mode == ColorMode::RGB16) {
        for (int y = y0; y < y1; ++y) {
            const auto* p = reinterpret_cast<const std::uint16_t*>(image.pixelAt(b.x0, b.y0 + y));
            for (int x = 0; x < w; ++x, p += 3) {
                // The subtraction in binOf16 keeps full scale inside the array: 32768 >> 7 is 256,
                // less 1 gives 255, while 16384 gives 128.
                ++red[binOf16(p[0])];
                ++green[binOf16(p[1])];
                ++blue[binOf16(p[2])];
            }
        }
    }
}

std::array<std::int32_t, 3> HMHistogram::scalesOf(const Bins& bins)
{
    std::array<std::int32_t, 3> scales{};
    for (int c = 0; c < 3; ++c) {
        // A copy, because nth_element reorders what it works on and the bins must stay in sample
        // order.
        auto sorted = bins[c];
        std::nth_element(sorted.begin(), sorted.begin() + kScaleIndex, sorted.end());
        scales[c] = sorted[kScaleIndex];
    }
    return scales;
}

HMHistogram::HMHistogram(QWidget* parent, util::fj::ForkJoinPool* workers) : QWidget(parent), jobs_(workers, this)
{
    QSettings s = editorSettings();
    s.beginGroup(kGroup);
    mode = s.value(kKey, 0).toInt();
    setFixedWidth(kBins);
}

HMHistogram::~HMHistogram()
{
    // The mode is a public member that others may set directly, so it is stored once here with its
    // last value.
    QSettings s = editorSettings();
    s.beginGroup(kGroup);
    s.setValue(kKey, mode);
}

void HMHistogram::setImage(const ImagePtr& image)
{
    std::lock_guard<std::mutex> hold(imageLock_);
    image_ = image;
}

void HMHistogram::setOrigImage(const ImagePtr& image)
{
    std::lock_guard<std::mutex> hold(origImageLock_);
    origImage_ = image;
}

ImagePtr HMHistogram::image() const
{
    std::lock_guard<std::mutex> hold(imageLock_);
    return image_;
}

ImagePtr HMHistogram::origImage() const
{
    std::lock_guard<std::mutex> hold(origImageLock_);
    return origImage_;
}

void HMHistogram::recalculate()
{
    const ImagePtr counted = image();
    // Raised before the test for an empty image, so that a count still running is dropped on
    // return and cannot refill the bins cleared below.
    const std::uint64_t request = ++requested_;
    if (!counted || !counted->samples()) {
        bins_ = {};
        update();
        emit binsChanged();
        return;
    }
    const int mode = counted->colorMode().mode;
    if (mode != ColorMode::RGB8 && mode != ColorMode::RGB16)
        HM_PANIC("HMHistogram could not handle color mode: %d", mode);

    // Shared by both lambdas, so it lives until the later of them is gone; the count itself
    // touches no member of the widget.
    auto result = std::make_shared<Bins>();
    // With 8 hardware threads this asks for 32 parts; idealThreadCount may return less than 1,
    // hence the max.
    const int parts = kBandsPerWorker * std::max(1, QThread::idealThreadCount());
    auto work = [counted, result, parts](const std::atomic<bool>& stop) {
        std::mutex merge;
        const Rect& b = counted->bounds();
        forkRowBands(0, b.y1 - b.y0, parts, kBandRows, [&](std::int32_t y0, std::int32_t y1) {
            // Tested once per band: a band already begun is counted to its end.
            if (stop.load(std::memory_order_relaxed))
                return;
            // Each band counts into its own bins and takes the lock once to add them, so the
            // workers do not contend for every pixel.
            Bins band{};
            countRows(*counted, y0, y1, band);
            std::lock_guard<std::mutex> hold(merge);
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < kBins; ++i)
                    (*result)[c][i] += band[c][i];
        });
    };
    auto done = [this, result, request](bool completed) {
        // A stopped count may lack bands, and an older one may come back after a newer request;
        // both are dropped and the present bins stay.
        if (!completed || request != requested_)
            return;
        bins_ = *result;
        scales_ = scalesOf(bins_);
        update();
        emit binsChanged();
    };
    jobs_.run(std::move(work), std::move(done));
}

void HMHistogram::previewHoveredAt(QPoint position, QRect pictureRect)
{
    readOut(image(), position, pictureRect);
}

void HMHistogram::origHoveredAt(QPoint position, QRect pictureRect)
{
    readOut(origImage(), position, pictureRect);
}

void HMHistogram::readOut(const ImagePtr& image, QPoint position, QRect pictureRect)
{
    if (!image)
        return;
    const Rect& b = image->bounds();
    const int w = b.x1 - b.x0, h = b.y1 - b.y0;
    // Stays empty when no pixel is hit, and is emitted all the same, which clears the previous
    // read-out.
    QString text = QStringLiteral("");
    if (hover && image->samples() && pictureRect.width() > 0 && pictureRect.height() > 0) {
        const Point shown = shownSize(orientation_, Point{w, h});
        // Scales from preview to image pixels: at x 100 in a picture 500 wide that shows 4000
        // pixels, fx is 800. At x 500 it is 4000, which the range test below rejects.
        const double fx = std::trunc(double(shown.x) * position.x() / pictureRect.width());
        const double fy = std::trunc(double(shown.y) * position.y() / pictureRect.height());
        if (fx >= 0 && fy >= 0 && fx < shown.x && fy < shown.y) {
            // The range test works in the picture as shown; only then is the pixel turned back
            // into the stored rows, where width and height may be exchanged.
            const auto [x, y] = storedPixel(orientation_, Point{w, h}, int(fx), int(fy));
            int rgb[3];
            const std::uint8_t* p = image->pixelAt(b.x0 + x, b.y0 + y);
            if (image->colorMode().mode == ColorMode::RGB16) {
                const auto* s = reinterpret_cast<const std::uint16_t*>(p);
                for (int c = 0; c < 3; ++c)
                    rgb[c] = binOf16(s[c]);
            } else {
                for (int c = 0; c < 3; ++c)
                    rgb[c] = p[c];
            }
            text = QStringLiteral("r:%1 g:%2 b:%3").arg(rgb[0]).arg(rgb[1]).arg(rgb[2]);
        }
    }
    emit newHeaderText(text);
    update();
}

void HMHistogram::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const double w = width(), h = height();
    // At least 1, so that empty bins do not lead to a division by zero.
    const std::int32_t top = std::max({1, scales_[0], scales_[1], scales_[2]});
    if (mode == 1) {
        painter.setPen(Qt::black);
        // The sum of three channels is measured against three times the scale: with top 1000, a
        // sum of 1500 reaches half the height.
        const double s = 3.0 * top;
        for (int i = 0; i < kBins; ++i) {
            const double sum = double(bins_[0][i]) + bins_[1][i] + bins_[2][i];
            const int x = int(i * w / kBins);
            painter.drawLine(x, int(h), x, int(h - h * sum / s));
        }
        return;
    }
    static const Qt::GlobalColor colours[3] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < kBins; ++i) {
        const double x = i * w / kBins;
        std::array<int, 3> order = {0, 1, 2};
        // Shortest channel first; the stable sort leaves equal counts in the order red, green,
        // blue. The lines are drawn from the tallest down, so that each shorter one covers only
        // the foot of the one before.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return bins_[a][i] < bins_[b][i]; });
        const auto line = [&](int channel) {
            painter.drawLine(QLineF(x, h, x, h - h * double(bins_[channel][i]) / top));
        };
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(colours[order[2]]);
        line(order[2]);
        // Adds the colours where two channels overlap: with red 300, green 200 and blue 100, the
        // line is red at the top, yellow from 200 down and dark grey from 100 down.
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        painter.setPen(colours[order[1]]);
        line(order[1]);
        // Back to plain painting, so that the grey replaces the mixed colour instead of
        // brightening it.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(Qt::darkGray);
        line(order[0]);
    }
}

} // namespace hm
