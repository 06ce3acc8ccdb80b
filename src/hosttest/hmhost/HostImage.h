#pragma once
// Pictures for the test host's document: read through the project's readers, written
// through its writers; samples interleaved RGB, 8-bit, or 16-bit in 0..32768.

#include <cstdint>
#include <string>
#include <vector>

namespace hm::hmhost {

struct HostImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 8;
    std::vector<std::uint8_t> samples;
};

// Throws std::runtime_error for a file that does not read, or one that is not RGB.
HostImage readHostImage(const std::string& path);
// The writer of the path's extension; the file is replaced only once complete.
void writeHostImage(const std::string& path, const HostImage& image);
// A smooth picture of the size and depth, different in each channel.
HostImage gradientImage(std::int32_t width, std::int32_t height, std::int32_t depth);

} // namespace hm::hmhost
