#pragma once
// A PNG that could not be used.  The message names what was wrong and where.

#include <stdexcept>
#include <string>

namespace hm {

class PngError : public std::runtime_error {
public:
    explicit PngError(const std::string& what) : std::runtime_error(what) {}
};

} // namespace hm
