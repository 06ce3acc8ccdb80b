/*
 * Adds up, without decoding, the blocks that the scans of a JPEG stream would make the decoder
 * process. checkJPEGScanScript reads through a MarkerStream, takes components and their block
 * counts from the first frame header that yields any, then charges the components named in later
 * scan headers against that total and throws once the budget is passed. The walk only reads
 * forward; when it ends, a seekable stream is put back, while the rest of any other is drained
 * into the kept copy.
 */
#include "tincture/nodes/JPEGScanScript.h"

#include "tincture/JPEGErrorManager.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace hm {

namespace {

// The stream in blocks of a fixed buffer, kept whole when it cannot be read again.
class MarkerStream {
public:
    MarkerStream(std::FILE* stream, std::vector<std::uint8_t>* keep) : stream_(stream), keep_(keep) {}

    int get()
    {
        if (pos_ == len_ && !fill())
            return -1;
        return buffer_[pos_++];
    }
    bool skip(std::size_t n)
    {
        // Reads through the bytes instead of seeking, so that a pipe works too and keep_ receives
        // what is skipped.
        while (n > 0) {
            if (pos_ == len_ && !fill())
                return false;
            const std::size_t k = std::min(n, len_ - pos_);
            pos_ += k;
            n -= k;
        }
        return true;
    }
    // Moves to the next 0xFF byte: entropy-coded data holds no other (its own 0xFF
    // bytes are followed by a zero).
    bool toNextFF()
    {
        // Stops on the 0xFF without consuming it, so the caller's next get() returns it.
        for (;;) {
            if (pos_ == len_ && !fill())
                return false;
            const void* at = std::memchr(buffer_.data() + pos_, 0xFF, len_ - pos_);
            if (at != nullptr) {
                pos_ = std::size_t(static_cast<const std::uint8_t*>(at) - buffer_.data());
                return true;
            }
            pos_ = len_;
        }
    }
    void drain()
    {
        while (fill()) {
        }
    }

private:
    bool fill()
    {
        // After a failed read both positions are 0, so the buffer still counts as used up and no
        // stale byte is returned.
        pos_ = 0;
        len_ = std::fread(buffer_.data(), 1, buffer_.size(), stream_);
        if (keep_ != nullptr)
            keep_->insert(keep_->end(), buffer_.data(), buffer_.data() + len_);
        return len_ > 0;
    }

    std::FILE* stream_;
    std::vector<std::uint8_t>* keep_;
    std::array<std::uint8_t, 1 << 16> buffer_;
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

struct Component {
    int id = 0;
    std::uint64_t blocks = 0;
};

// 0xC4, 0xC8 and 0xCC lie in the range but mark Huffman tables, a reserved extension and
// arithmetic conditioning, not frames.
bool isFrameMarker(int m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

int get16(MarkerStream& in)
{
    // Two statements fix the order of the reads. If the stream ends before the high byte, the low
    // one is missing too, so testing lo covers both.
    const int hi = in.get();
    const int lo = in.get();
    return lo < 0 ? -1 : hi << 8 | lo;
}

// The components of the frame, with their blocks as the decoder counts them.
std::vector<Component> readFrame(MarkerStream& in, std::size_t& left)
{
    in.get();  // precision
    const int height = get16(in);
    const int width = get16(in);
    const int count = in.get();
    // Six fixed bytes and three for each component must fit in the segment, 15 for three
    // components. On success left drops by just what is read here, and the caller skips the
    // remainder.
    if (count < 0 || left < 6 + 3 * std::size_t(count))
        return {};
    left -= 6 + 3 * std::size_t(count);
    std::vector<Component> components(static_cast<std::size_t>(count));
    std::vector<int> h(components.size()), v(components.size());
    // Starting at 1 keeps the divisors below above zero even when every sampling factor is 0.
    int maxH = 1, maxV = 1;
    for (std::size_t i = 0; i < components.size(); ++i) {
        components[i].id = in.get();
        const int sampling = in.get();
        in.get();  // quantisation table
        h[i] = std::max(sampling >> 4, 0);
        v[i] = std::max(sampling & 15, 0);
        maxH = std::max(maxH, h[i]);
        maxV = std::max(maxV, v[i]);
    }
    for (std::size_t i = 0; i < components.size(); ++i) {
        const auto up = [](std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; };
        // For 100x50 pixels, a 2x2 component beside 1x1 ones has up(200, 16) * up(100, 16) = 13 *
        // 7 = 91 blocks, and each 1x1 component 7 * 4 = 28.
        components[i].blocks = up(std::uint64_t(std::max(width, 0)) * h[i], std::uint64_t(maxH) * 8) *
                               up(std::uint64_t(std::max(height, 0)) * v[i], std::uint64_t(maxV) * 8);
    }
    return components;
}

} // namespace

std::optional<std::vector<std::uint8_t>> checkJPEGScanScript(std::FILE* stream, const std::string& what)
{
    const off_t start = ::ftello(stream);
    std::optional<std::vector<std::uint8_t>> kept;
    if (start < 0)
        kept.emplace();
    MarkerStream in(stream, kept ? &*kept : nullptr);

    std::vector<Component> components;
    std::uint64_t imageBlocks = 0;
    std::uint64_t spent = 0;
    int scan = 0;
    if (in.get() == 0xFF && in.get() == 0xD8) {
        for (;;) {
            if (!in.toNextFF())
                break;
            int m;
            // The first pass reads the 0xFF that toNextFF() stopped on; further ones pass over
            // fill bytes before the marker code.
            do
                m = in.get();
            while (m == 0xFF);
            // A stuffed zero, a restart or TEM marker (inside or between entropy data) and
            // a repeated SOI have no length.
            if (m < 0 || m == 0xD9)
                break;
            if (m == 0 || m == 0x01 || (m >= 0xD0 && m <= 0xD8))
                continue;
            const int length = get16(in);
            if (length < 2)
                break;
            std::size_t left = std::size_t(length) - 2;
            if (isFrameMarker(m) && components.empty()) {
                components = readFrame(in, left);
                for (const Component& c : components)
                    imageBlocks += c.blocks;
            } else if (m == 0xDA && left >= 1) {
                const int count = in.get();
                --left;
                // The test of left keeps the loop inside the segment when count claims more
                // components than it holds.
                for (int i = 0; i < count && left >= 2; ++i, left -= 2) {
                    const int id = in.get();
                    in.get();  // entropy tables
                    const auto c = std::find_if(components.begin(), components.end(),
                                                [&](const Component& k) { return k.id == id; });
                    if (c != components.end())
                        spent += c->blocks;
                }
                ++scan;
                // With the 147 blocks of a 91 + 28 + 28 frame, a scan of all three components
                // costs one pass and a scan of the first alone 91 blocks. Without a frame both
                // sides are 0 and nothing is refused.
                if (spent > JPEGErrorManager::kMaxScanPasses * imageBlocks)
                    throw std::runtime_error(what + ": " + JPEGErrorManager::tooManyScans(scan));
            }
            // The payload is passed by its length, since a table may contain 0xFF bytes that the
            // search would take for markers.
            if (!in.skip(left))
                break;
        }
    }
    if (kept)
        in.drain();
    else if (::fseeko(stream, start, SEEK_SET) != 0)
        throw std::runtime_error(what + ": cannot read the file again after its markers");
    return kept;
}

} // namespace hm
