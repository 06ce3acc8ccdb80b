#include "orvane/gui/qt/ImageDisplay.h"

#include "orvane/gui/qt/HMImageLabel.h"
#include "orvane/gui/qt/HMLabel.h"
#include "orvane/gui/qt/HMProgressTimer.h"
#include "orvane/gui/qt/MonitorTransform.h"
#include "orvane/gui/qt/SaferQImage.h"
#include "tincture/Image.h"
#include "tincture/nodes/forkRowBands.h"
#include "util/Assert.h"
#include "util/fj/ForkJoinPool.h"
#include "util/log/Severities.h"

#include <QApplication>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace hm {

using logging::formatPointer;

namespace {

constexpr int kBandRows = 16;      // rows a worker converts at least at a time
constexpr int kBandsPerWorker = 4;  // so that a slow worker holds back little
constexpr int kTries = 3;
// The largest picture kept as a spare: a fitted preview's.  A full-size picture's
// spare would hold as much memory as the picture itself the whole time, for a saving
// that matters less at that size than the memory.
constexpr qsizetype kSpareBytes = qsizetype(32) << 20;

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
    startConversion(image, asUnprocessed, 1);
}

void ImageDisplay::startConversion(const ImagePtr& image, bool asUnprocessed, int tries)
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
    if (target && (target->size() != QSize(w, h) || !everyPixel))
        target.reset();
    auto result = std::make_shared<std::shared_ptr<QImage>>();
    const int parts = kBandsPerWorker * std::max(1, QThread::idealThreadCount());

    auto work = [this, image, target, result, w, h, parts](const std::atomic<bool>& stop) {
        std::shared_ptr<QImage> picture = target ? target : std::make_shared<QImage>(SaferQImage(pool, w, h));
        std::uint8_t* bits = picture->bits();
        const std::ptrdiff_t stride = picture->bytesPerLine();
        forkRowBands(0, h, parts, kBandRows, [&](std::int32_t y0, std::int32_t y1) {
            if (!stop.load(std::memory_order_relaxed))
                convertRows(transform, *image, bits, stride, y0, y1);
        });
        *result = std::move(picture);
    };
    auto done = [this, image, result, asUnprocessed, request, tries](bool completed) {
        if (request != requested_[asUnprocessed])
            return;  // a newer picture is on its way
        if (!completed) {
            if (tries < kTries)
                startConversion(image, asUnprocessed, tries + 1);
            else
                HM_LOG(GUI_ALERT, "ImageDisplay ", formatPointer(this), " gave up converting ",
                       formatPointer(image.get()));
            return;
        }
        HMImageLabel::Picture old = asUnprocessed ? label->unprocessedImage() : label->processedImage();
        if (asUnprocessed)
            label->setUnprocessedImage(*result);
        else
            label->setProcessedImage(*result);
        if (old.use_count() == 1 && old->isDetached() && old->sizeInBytes() <= kSpareBytes)
            spare_[asUnprocessed] = std::const_pointer_cast<QImage>(old);
        HM_LOG(GUI_INFO, "ImageDisplay copyImageToLabel image update");
        label->update();
        HM_LOG(GUI_INFO, "ImageDisplay ", formatPointer(this), " copyImageToLabel ", formatPointer(image.get()),
               " done");
        emit pictureSet(asUnprocessed);
    };
    jobs_.run(std::move(work), std::move(done));
}

} // namespace hm
