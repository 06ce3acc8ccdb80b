#pragma once
// A layout together with the buffer that backs it: what makeImageStorage hands to
// Image::attachBackingStore.

#include "tincture/ByteBuffer.h"
#include "tincture/ImageLayout.h"

namespace hm {

struct ImageStorage {
    ImageLayout layout;
    ByteBufferPtr buffer;
};

} // namespace hm
