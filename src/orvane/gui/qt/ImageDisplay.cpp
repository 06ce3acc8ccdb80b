#include "orvane/gui/qt/ImageDisplay.h"

#include "orvane/gui/qt/HMImageLabel.h"
#include "orvane/gui/qt/HMLabel.h"
#include "orvane/gui/qt/HMProgressTimer.h"
#include "orvane/gui/qt/MonitorTransform.h"
#include "orvane/gui/qt/PictureOrientation.h"
#include "orvane/gui/qt/SaferQImage.h"
#include "tincture/Image.h"
#include "tincture/nodes/forkRowBands.h"
#include "util/Assert.h"
#include "util/fj/ForkJoinPool.h"
#include "util/log/Severities.h"

#include <QApplication>
#include <QEvent>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace hm {

using logging::formatPointer;

namespace {

constexpr int kBandRows = 16;      // rows a worker converts at least at a time
constexpr int kBandsPerWorker = 4;  // so that a slow worker holds back little
constexpr int kTries = 3;
// The largest picture converted whole, and kept as a spare: a fitted preview's.  A
// full-size preview converted whole, or kept as a spare, holds more memory than the
// image it shows, where the part on the screen serves.
constexpr qsizetype kWholeBytes = qsizetype(32) << 20;
// Around the part seen, so that a short drag needs no new part.
constexpr int kPartMargin = 128;

} // namespace

void convertRows(cmsHTRANSFORM transform, const Image& image, std::uint8_t* bgra, std::ptrdiff_t stride, int y0, int y1)
{
    const Rect& b = image.bounds();
    const int w = b.x1 - b.x0;
    const int mode = image.colorMode().mode;
    if ((mode != ColorMode::RGB8 && mode != ColorMode::RGB16) || !image.samples())
        return;
    for (int i = y0; i < y1; ++i) {
        HM_LOG(GUI_RIDICULOUS, "ImageDisplay copyImageToLabel scanline ", i);
        const std::uint8_t* row = image.pixelAt(b.x0, b.y0 + i);
        std::uint8_t* out = bgra + i * stride;
        if (mode == ColorMode::RGB8)
            applyIccTransform(transform, row, out, w);
        else
            applyIccTransform(transform, reinterpret_cast<const std::uint16_t*>(row), out, w);
    }
}

ImageDisplay::ImageDisplay(cmsHTRANSFORM transform, PixelPool& pool, util::fj::ForkJoinPool* workers, QWidget* parent)
    : QWidget(parent),
      transform(transform),
      pool(pool),
      container(new QWidget),
      label(new HMImageLabel),
      progressTimer(new HMProgressTimer(label)),
      caption(new HMLabel),
      jobs_(workers, this)
{
    HM_LOG(GUI_INFO, "ImageDisplay::ctor running");
    label->setScaledContents(true);
    label->setMouseTracking(false);
    caption->kind = HMLabel::Text;
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    caption->setMinimumHeight(16);
    // The style writes the text 2 pixels in: the caption is that much wider than it.
    caption->setContentsMargins(2, 0, 2, 0);
    QFont font = QApplication::font();
    font.setPointSize(9);
    caption->setFont(font);

    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(label, 100);
    column->addWidget(caption, 0, Qt::AlignCenter);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(container);
    label->installEventFilter(this);
    HM_LOG(GUI_INFO, "ImageDisplay::ctor done");
}

ImageDisplay::~ImageDisplay()
{
    HM_LOG(GUI_INFO, "ImageDisplay::dtor running (and done)");
}

void ImageDisplay::copyImageToLabel(const ImagePtr& image, bool asUnprocessed)
{
    HM_LOG(GUI_INFO, "ImageDisplay ", formatPointer(this), " copyImageToLabel ", formatPointer(image.get()));
    const bool inputImage = bool(image);
    HM_ASSERT(inputImage);
    Large& large = large_[asUnprocessed];
    const Rect& b = image->bounds();
    if (qsizetype(b.width()) * b.height() * 4 > kWholeBytes && label->isVisible()) {
        if (large.image != image) {
            large = {image, QRect()};
            ++requested_[asUnprocessed];  // an older picture under way is not shown
        }
        convertSeenPart(asUnprocessed);
        return;
    }
    large = {};
    startConversion(image, {}, asUnprocessed, 1);
}

bool ImageDisplay::eventFilter(QObject* watched, QEvent* event)
{
    // What a paint exposed tells what is seen now; the parts follow after it.
    if (watched == label && event->type() == QEvent::Paint && (large_[0].image || large_[1].image) &&
        !seenCheckQueued_) {
        seenCheckQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                seenCheckQueued_ = false;
                convertSeenPart(false);
                convertSeenPart(true);
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

QRect ImageDisplay::seenArea(const QSize& whole) const
{
    const int f = label->frameWidth();
    const QRect inner = label->rect().adjusted(f, f, -f, -f);
    const QRect seen = label->visibleRegion().boundingRect() & inner;
    if (seen.isEmpty())
        return {};
    // Label pixels to picture pixels, rounded outwards.
    const double sx = double(whole.width()) / inner.width();
    const double sy = double(whole.height()) / inner.height();
    const QRect area(QPoint(int(std::floor((seen.left() - inner.left()) * sx)),
                            int(std::floor((seen.top() - inner.top()) * sy))),
                     QPoint(int(std::ceil((seen.right() + 1 - inner.left()) * sx)) - 1,
                            int(std::ceil((seen.bottom() + 1 - inner.top()) * sy)) - 1));
    return area & QRect(QPoint(0, 0), whole);
}

void ImageDisplay::convertSeenPart(bool asUnprocessed)
{
    Large& large = large_[asUnprocessed];
    // The unprocessed picture is painted only in a split view.
    if (!large.image || (asUnprocessed && !label->isSplit()))
        return;
    const Rect& b = large.image->bounds();
    const QSize whole = shownSize(orientation_, QSize(int(b.width()), int(b.height())));
    const QRect seen = seenArea(whole);
    if (seen.isEmpty() || large.area.contains(seen))
        return;
    large.area = seen.adjusted(-kPartMargin, -kPartMargin, kPartMargin, kPartMargin) & QRect(QPoint(0, 0), whole);
    const QRect& a = large.area;
    const QRect s = storedArea(orientation_, a, whole);
    const ImagePtr part =
        large.image->subImage(Rect{b.x0 + s.left(), b.y0 + s.top(), b.x0 + s.right() + 1, b.y0 + s.bottom() + 1}, {1, 1});
    HM_LOG(GUI_INFO, "ImageDisplay ", formatPointer(this), " converts (", a.left(), ", ", a.top(), ") ", a.width(), "x",
           a.height(), " of ", formatPointer(large.image.get()));
    startConversion(part, {a, whole}, asUnprocessed, 1);
}

void ImageDisplay::startConversion(const ImagePtr& image, const HMImageLabel::Part& part, bool asUnprocessed,
                                   int tries)
{
    const Rect& b = image->bounds();
    const int w = b.x1 - b.x0, h = b.y1 - b.y0;
    HM_LOG(GUI_INFO, "ImageDisplay copyImageToLabel create previewImage (", w, ", ", h, ")");
    if (w <= 0 || h <= 0)
        return;
    const std::uint64_t request = tries == 1 ? ++requested_[asUnprocessed] : requested_[asUnprocessed];
    // The picture the label let go of last, when nothing else holds it, takes the new
    // pixels: fresh memory for a large picture costs more than the conversion itself.
    // Only a conversion that writes every pixel may reuse it.
    std::shared_ptr<QImage> target = std::move(spare_[asUnprocessed]);
    spare_[asUnprocessed].reset();
    const int mode = image->colorMode().mode;
    const bool everyPixel = (mode == ColorMode::RGB8 || mode == ColorMode::RGB16) && image->samples();
    const int orientation = orientation_;
    const QSize shown = shownSize(orientation, QSize(w, h));
    if (target && (target->size() != shown || !everyPixel))
        target.reset();
    auto result = std::make_shared<std::shared_ptr<QImage>>();
    const int parts = kBandsPerWorker * std::max(1, QThread::idealThreadCount());

    auto work = [this, image, target, result, w, h, shown, orientation, parts](const std::atomic<bool>& stop) {
        std::shared_ptr<QImage> picture =
            target ? target : std::make_shared<QImage>(SaferQImage(pool, shown.width(), shown.height()));
        // Turned pictures are converted as stored first, then turned row by row.
        QImage stored = orientation == 1 ? QImage() : QImage(SaferQImage(pool, w, h));
        QImage& into = orientation == 1 ? *picture : stored;
        std::uint8_t* bits = into.bits();
        const std::ptrdiff_t stride = into.bytesPerLine();
        forkRowBands(0, h, parts, kBandRows, [&](std::int32_t y0, std::int32_t y1) {
            if (!stop.load(std::memory_order_relaxed))
                convertRows(transform, *image, bits, stride, y0, y1);
        });
        if (orientation != 1) {
            std::uint8_t* const shownBits = picture->bits();
            const std::ptrdiff_t shownStride = picture->bytesPerLine();
            forkRowBands(0, shown.height(), parts, kBandRows, [&](std::int32_t y0, std::int32_t y1) {
                if (!stop.load(std::memory_order_relaxed))
                    orientRows(stored, shownBits, shownStride, orientation, y0, y1);
            });
        }
        *result = std::move(picture);
    };
    auto done = [this, image, part, result, asUnprocessed, request, tries](bool completed) {
        --conversions_;
        if (request != requested_[asUnprocessed])
            return;  // a newer picture is on its way
        if (!completed) {
            if (tries < kTries) {
                startConversion(image, part, asUnprocessed, tries + 1);
                return;
            }
            HM_LOG(GUI_ALERT, "ImageDisplay ", formatPointer(this), " gave up converting ",
                   formatPointer(image.get()));
            large_[asUnprocessed].area = QRect();  // asked for again at the next paint
            return;
        }
        HMImageLabel::Picture old = asUnprocessed ? label->unprocessedImage() : label->processedImage();
        const auto whole = [&] {
            return (asUnprocessed ? label->unprocessedPart() : label->processedPart()).isWhole();
        };
        const bool oldWhole = whole();
        if (asUnprocessed)
            label->setUnprocessedImage(*result, part);
        else
            label->setProcessedImage(*result, part);
        // A part is seldom followed by one of its size (a scroll clips it anew), and
        // while parts are shown no whole picture comes to take the old one's memory.
        if (old.use_count() == 1 && old->isDetached() && old->sizeInBytes() <= kWholeBytes && oldWhole && whole())
            spare_[asUnprocessed] = std::const_pointer_cast<QImage>(old);
        HM_LOG(GUI_INFO, "ImageDisplay copyImageToLabel image update");
        label->update();
        HM_LOG(GUI_INFO, "ImageDisplay ", formatPointer(this), " copyImageToLabel ", formatPointer(image.get()),
               " done");
        emit pictureSet(asUnprocessed);
    };
    ++conversions_;
    jobs_.run(std::move(work), std::move(done));
}

} // namespace hm
