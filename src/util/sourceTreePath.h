#pragma once
// The name of one of our source files as reports show it: relative to the root of the
// source tree ("src/tincture/Image.cpp"), however the build named it (absolute, or
// relative to the build folder when the compiler cache rewrote the paths).  Any thread.

namespace hm::util {

// file from the root of the source tree when it lies in the tree, else file itself.
const char* sourceTreePath(const char* file) noexcept;

} // namespace hm::util
