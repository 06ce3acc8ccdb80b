#include "tincture/ByteBuffer.h"

#include "tincture/PixelPool.h"
#include "util/log/Log.h"

#include <new>

namespace hm {

namespace {

using namespace hm::logging;
constexpr int IMAGE_DEBUG = severity(IMAGE, Debug);

std::uint8_t* takeBlock(PixelPool& pool, std::size_t size)
{
    void* p = pool.allocate(size, 0);
    if (!p)
        throw std::bad_alloc();
    return static_cast<std::uint8_t*>(p);
}

} // namespace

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
