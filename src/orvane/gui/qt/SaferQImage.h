#pragma once
// The screen image of a finished thumbnail: 32-bit RGB (QImage::Format_RGB32, rows of
// width x 4 bytes) over a pixel buffer from the engine's PixelPool instead of Qt's own
// allocation, so thumbnails are counted and limited like every other pixel block.
//
// The storage is built first, so the buffer exists (pre-filled opaque black) before the
// image is built over it.  Every QImage copy shares the buffer, and it goes back to its
// pool with its size when the last of them goes, the SaferQImage itself included: a
// copy that outlives the SaferQImage stays valid.  A copy that is written detaches onto
// Qt's heap as any QImage does.  The pool must outlive that last copy.
//
// Threads: may be made on any thread (the pool is thread-safe); the QImage copies follow
// Qt's own rules.

#include "tincture/ByteBuffer.h"

#include <QImage>

namespace hm {

class PixelPool;

class SaferQImageStorage {
protected:
    // Takes width x height x 4 bytes from the pool and fills them with opaque black.
    SaferQImageStorage(PixelPool& pool, int width, int height);

    // One reference of the storage's own; the image holds another through its cleanup.
    ByteBufferPtr buffer_;
};

class SaferQImage : private SaferQImageStorage, public QImage {
public:
    // Throws std::bad_alloc when the pool has no memory (no image is built then); a
    // width or height below 1, or a buffer beyond what a QImage addresses, is the
    // HM_ASSERT error.
    SaferQImage(PixelPool& pool, int width, int height);
    ~SaferQImage() override;

    SaferQImage(const SaferQImage&) = default;
    SaferQImage& operator=(const SaferQImage&) = default;

    // The pool block behind the pixels (shared by every unwritten copy).
    const ByteBuffer& buffer() const noexcept { return *buffer_; }
};

} // namespace hm
