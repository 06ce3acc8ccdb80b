#pragma once
// A PNG held in memory (a colour cube's payload) that could not be decoded: libpng
// refused it, it is cut off, or its header does not describe what the reader needs.

#include "tincture/nodes/filter/PngError.h"

namespace hm {

class PngReadError : public PngError {
public:
    explicit PngReadError(const std::string& what) : PngError(what) {}
};

} // namespace hm
