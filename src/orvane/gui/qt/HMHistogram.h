#pragma once
// The histogram of the shown picture: 256 bins per channel, drawn as three overlaid
// channels (mode 0, RGB) or one black sum (mode 1, Mono), and the read-out of the
// samples under the pointer over a preview.  16-bit samples count and read out as
// 8-bit ones, v / 128 with full scale 32768 in the top bin, as the display maps them.
// The mode lives in the settings ("hm_histogram_group" / "hm_histogram_state").
//
// recalculate counts the processed image on the fork-join pool (bands of rows over its
// workers); the bins and scales change on the GUI thread when the count comes back
// (then binsChanged), and only the newest count is taken.  Without a pool it counts on
// the calling thread.  Each image slot has its own mutex, held only while a reference
// is stored or copied, so a count works on its own reference while a new image is set.
//
// GUI thread only; the pool (not owned) must outlive the widget.

#include "orvane/gui/qt/PoolJobs.h"
#include "tincture/ImagePtr.h"

#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <mutex>

namespace hm {

class Image;

namespace util::fj {
class ForkJoinPool;
}

class HMHistogram : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBins = 256;
    using Bins = std::array<std::array<std::int32_t, kBins>, 3>;  // red, green, blue

    // The 8-bit equivalent of an engine 16-bit sample (above full scale counts as full).
    static int binOf16(std::uint16_t v) noexcept
    {
        const unsigned s = v > 32768 ? 32768u : v;
        return int((s >> 7) - (s >> 15));
    }
    // Counts rows [y0, y1) (relative to the image's top) of an RGB8 or RGB16 image into
    // `bins`.  Any thread.
    static void countRows(const Image& image, int y0, int y1, Bins& bins);
    // The 13th largest count of each channel.
    static std::array<std::int32_t, 3> scalesOf(const Bins& bins);

    explicit HMHistogram(QWidget* parent = nullptr, util::fj::ForkJoinPool* workers = nullptr);
    ~HMHistogram() override;

    void setImage(const ImagePtr& image);
    void setOrigImage(const ImagePtr& image);
    ImagePtr image() const;
    ImagePtr origImage() const;

    // Recounts the processed image.  Without one the bins are 0 at once and the scales
    // keep their values; an image in a mode other than RGB8 or RGB16 raises the panic
    // "HMHistogram could not handle color mode: %d".
    void recalculate();
    // The read-out for a pointer at `position` over a preview whose picture fills
    // `pictureRect`: "r:%d g:%d b:%d" while hovering over a pixel, else empty; emitted
    // as newHeaderText.  Nothing without an image.
    void previewHoveredAt(QPoint position, QRect pictureRect);
    void origHoveredAt(QPoint position, QRect pictureRect);
    // How the pictures hovered show the images' stored rows (1 .. 8, Orientation.h).
    void setOrientation(int orientation) { orientation_ = orientation; }

    const Bins& bins() const { return bins_; }
    const std::array<std::int32_t, 3>& scales() const { return scales_; }

    bool hover = false;
    int mode = 0;  // 1 Mono, anything else RGB

signals:
    void newHeaderText(QString text);
    // After a count came back and the bins were replaced.
    void binsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void readOut(const ImagePtr& image, QPoint position, QRect pictureRect);

    int orientation_ = 1;
    mutable std::mutex imageLock_;
    ImagePtr image_;
    mutable std::mutex origImageLock_;
    ImagePtr origImage_;
    Bins bins_{};
    std::array<std::int32_t, 3> scales_{};
    std::uint64_t requested_ = 0;
    PoolJobs jobs_;
};

} // namespace hm
