/*
 * Turns option text into numbers and refuses what does not fit. Each reader passes its text, or
 * the parts of it, to readWhole, checks the range, and then returns the value or calls refuse,
 * which throws. The two count readers are wholeNumber with fixed bounds.
 */
#include "BenchOptions.h"

#include "util/fj/ForkJoinPool.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <system_error>

namespace hm::bench {

namespace {

[[noreturn]] void refuse(const std::string& name, const std::string& wants, const std::string& text,
                         const char* usage)
{
    throw std::runtime_error(name + " wants " + wants + ", not \"" + text + "\"" +
                             (usage != nullptr ? std::string("\n") + usage : std::string()));
}

// The whole of [first, last) as a number, else nothing.
template <class T>
bool readWhole(const char* first, const char* last, T& value)
{
    // Reached by an empty option, and also by a missing part, such as the width in "x480" or the
    // digits in "K".
    if (first == last)
        return false;
    const std::from_chars_result r = std::from_chars(first, last, value);
    // from_chars succeeds on a leading number and stops there, so "12abc" is caught only by the
    // end pointer; a value too large for T is caught by the error code.
    return r.ec == std::errc() && r.ptr == last;
}

} // namespace

long long wholeNumber(const std::string& text, const std::string& name, long long least, long long most,
                      const char* usage)
{
    long long n = 0;
    if (!readWhole(text.data(), text.data() + text.size(), n) || n < least || n > most)
        refuse(name,
               most == LLONG_MAX || most == INT_MAX
                   ? "a whole number of " + std::to_string(least) + " or more"
                   : "a whole number from " + std::to_string(least) + " to " + std::to_string(most),
               text, usage);
    return n;
}

int positiveCount(const std::string& text, const char* option, const char* usage)
{
    // The INT_MAX bound is what makes this narrowing lossless.
    return static_cast<int>(wholeNumber(text, option, 1, INT_MAX, usage));
}

int workerCount(const std::string& text, const char* usage)
{
    return static_cast<int>(wholeNumber(text, "--workers", 1, util::fj::ForkJoinPool::kMaxParallelism, usage));
}

double realNumber(const std::string& text, const std::string& name, double least, double most)
{
    double x = 0;
    // from_chars accepts "nan" and "inf". NaN compares false with both bounds, so without isfinite
    // it would pass as in range.
    if (!readWhole(text.data(), text.data() + text.size(), x) || !std::isfinite(x) || x < least || x > most)
        refuse(name, "a number from " + std::to_string(least) + " to " + std::to_string(most), text, nullptr);
    return x;
}

std::pair<int, int> pictureSize(const std::string& text, const std::string& name)
{
    const std::size_t x = text.find('x');
    int width = 0, height = 0;
    // The npos test must come first, as x is then used as an offset. Splitting at the first x
    // makes "640x480x3" fail, since "480x3" is not wholly a number.
    if (x == std::string::npos || !readWhole(text.data(), text.data() + x, width) ||
        !readWhole(text.data() + x + 1, text.data() + text.size(), height) || width < 1 || height < 1)
        refuse(name, "WIDTHxHEIGHT, each 1 or more", text, nullptr);
    return {width, height};
}

std::uint64_t byteSize(const std::string& text, const std::string& name)
{
    std::size_t digits = text.size();
    int shift = 0;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K': case 'k': shift = 10; break;
        case 'M': case 'm': shift = 20; break;
        case 'G': case 'g': shift = 30; break;
        default: break;
        }
        if (shift != 0)
            --digits;
    }
    std::uint64_t n = 0;
    constexpr std::uint64_t most = std::uint64_t(1) << 62;
    // The limit is shifted down before n is shifted up, so the product cannot overflow: with G, n
    // may be at most 2^32. "64K" passes as 64 and returns 65536.
    if (!readWhole(text.data(), text.data() + digits, n) || n > (most >> shift))
        refuse(name, "a byte count such as 4096, 64K, 256M or 4G", text, nullptr);
    return n << shift;
}

} // namespace hm::bench
