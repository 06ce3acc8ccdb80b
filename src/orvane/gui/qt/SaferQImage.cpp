#include "orvane/gui/qt/SaferQImage.h"

#include "util/Assert.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace hm {

using namespace hm::logging;

namespace {

std::size_t bufferBytes(int width, int height)
{
    HM_ASSERT_F(width > 0 && height > 0, " a thumbnail image of %d x %d pixels", width, height);
    // QImage keeps its byte count in a qsizetype and its rows in an int stride.
    HM_ASSERT_F(width <= std::numeric_limits<int>::max() / 4, " a thumbnail image %d pixels wide", width);
    return std::size_t(width) * std::size_t(height) * 4;
}

// The image's own reference to the buffer, dropped by Qt when the last copy of the
// image goes.
void releaseBuffer(void* info)
{
    intrusive_ptr_release(static_cast<const ByteBuffer*>(info));
}

void* retainBuffer(const ByteBufferPtr& buffer)
{
    intrusive_ptr_add_ref(buffer.get());
    return buffer.get();
}

} // namespace

SaferQImageStorage::SaferQImageStorage(PixelPool& pool, int width, int height)
    : buffer_(new ByteBuffer(pool, bufferBytes(width, height)))
{
    // A cell must never show the pool's old contents while its picture is on its way.
    auto* words = reinterpret_cast<std::uint32_t*>(buffer_->data);
    std::fill_n(words, buffer_->size / 4, 0xFF000000u);
}

SaferQImage::SaferQImage(PixelPool& pool, int width, int height)
    : SaferQImageStorage(pool, width, height),
      QImage(buffer_->data, width, height, qsizetype(width) * 4, QImage::Format_RGB32, &releaseBuffer,
             retainBuffer(buffer_))
{
    if (isNull()) {
        // Qt refused the buffer, so it never calls the cleanup that would drop this.
        intrusive_ptr_release(buffer_.get());
        HM_PANIC("QImage refused a pool buffer of %d x %d pixels", width, height);
    }
    HM_LOG(GUI_DEBUG, "SaferQImage::ctor ", formatPointer(this), " ", width, "x", height);
}

SaferQImage::~SaferQImage()
{
    HM_LOG(GUI_DEBUG, "SaferQImage::dtor ", formatPointer(this));
}

} // namespace hm
