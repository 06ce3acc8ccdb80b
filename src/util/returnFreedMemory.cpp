/*
 * Asks glibc to trim its heap; elsewhere the body is empty.
 */
#include "util/returnFreedMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace hm {

void returnFreedMemory() noexcept
{
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

} // namespace hm
