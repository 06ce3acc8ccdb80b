/*
 * Supplies what the subcommands share: elapsed time, the median, memory figures, and pictures
 * either computed or decoded from a file. Both picture functions are handed the caller's pool for
 * their pixels. Nothing is kept between calls, so a result depends on the arguments and, for time,
 * memory and files, on the state of the machine at that moment.
 */
#include "Bench.h"

#include "tincture/Image.h"
#include "tincture/nodes/FileReader.h"
#include "tincture/nodes/GraphRunnerContext.h"

#include <boost/make_shared.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace hm::bench {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string lowerExtension(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

double peakRssMb()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Matching the key with its colon at the start of a line keeps a key from matching a longer one.
// stod skips the padding and stops at the unit, so 204800 kB gives 200. If the file cannot be
// opened the loop never runs and the result is 0.
double procStatusMb(const std::string& key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}

ImagePtr syntheticPicture(PixelPool& pool, int width, int height, bool deep, unsigned seed)
{
    ImagePtr image = Image::createAtOrigin(pool, {width, height}, deep ? ColorModeRGB16() : ColorModeRGB8());
    std::minstd_rand noise(seed);
    const double shift = 0.37 * (seed - 7);
    // Full scale for 16-bit samples is 32768, not 65535, so a mid grey of 0.5 is stored as 16384;
    // in 8 bits it rounds to 128.
    const double full = deep ? 32768.0 : 255.0;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image->pixelAt(0, y);
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width + shift, v = double(y) / height;
            const double base[3] = {0.5 + 0.4 * std::sin(6.0 * u + 2.0 * v), 0.5 + 0.4 * std::cos(5.0 * v - 3.0 * u),
                                    0.5 + 0.4 * std::sin(9.0 * u * v)};
            for (int c = 0; c < 3; ++c) {
                // From -4 to 4 steps of 1/255, drawn separately for each channel. The draws follow
                // a fixed order, so one seed gives the same grain each time.
                const double grain = (int(noise() % 9) - 4) / 255.0;
                const double s = std::clamp(base[c] + grain, 0.0, 1.0) * full;
                if (deep) {
                    const auto sample = std::uint16_t(std::lround(s));
                    // Copied as bytes because row is a byte pointer.
                    std::memcpy(row + (std::size_t(x) * 3 + c) * 2, &sample, 2);
                } else {
                    row[std::size_t(x) * 3 + c] = std::uint8_t(std::lround(s));
                }
            }
        }
    }
    return image;
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper middle value: {1,
// 2, 3, 4} gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

ImagePtr readImage(PixelPool& pool, const std::string& path)
{
    GraphRunnerContextPtr ctx(new GraphRunnerContext(pool));
    auto reader = boost::make_shared<FileReader>(path);
    ctx->establishNodeId(*reader);
    reader->preflight(*ctx);
    return ctx->getImage(*reader);
}

} // namespace hm::bench
