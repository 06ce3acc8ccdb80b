/*
 * Ties a pool block to an object's lifetime and logs both ends.
 */
#include "tincture/ByteBuffer.h"

#include "tincture/PixelPool.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm {

using namespace hm::logging;

// When takeBlock throws, no destructor runs, so nothing is handed back and nothing logged.
ByteBuffer::ByteBuffer(PixelPool& pool_, std::size_t size_) : pool(&pool_), size(size_), data(takeBlock(pool_, size_))
{
    HM_LOG(IMAGE_DEBUG, "ByteBuffer::ctor ", formatPointer(this), " sz=", size);
}

ByteBuffer::~ByteBuffer()
{
    HM_LOG(IMAGE_DEBUG, "ByteBuffer::dtor ", formatPointer(this), " sz=", size);
    pool->deallocate(data, size);
}

} // namespace hm
