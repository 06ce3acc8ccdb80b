/*
 * Takes the bytes from readRegularFile(), whose limit and errors pass through unchanged, into a
 * string.
 */
#include "util/readWholeFile.h"

#include "util/RegularFile.h"

#include <vector>

namespace hm::util {

std::string readWholeFile(const std::string& path, std::size_t maxBytes)
{
    const std::vector<char> bytes = readRegularFile(path, maxBytes);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace hm::util
