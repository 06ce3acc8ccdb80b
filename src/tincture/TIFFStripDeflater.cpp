#include "tincture/TIFFStripDeflater.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>

namespace hm {

namespace {

[[noreturn]] void failDeflate(int code)
{
    throw std::runtime_error("cannot compress a TIFF strip: zlib error " + std::to_string(code));
}

// One zlib stream at the default level, reset for every strip.
class DeflateStream : private boost::noncopyable {
public:
    DeflateStream()
    {
        const int code = deflateInit(&z, Z_DEFAULT_COMPRESSION);
        if (code == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (code != Z_OK)
            failDeflate(code);
    }
    ~DeflateStream() { deflateEnd(&z); }

    // Compresses the rows one after another into out, sized to what they took.
    template <class NextRow>
    void strip(std::uint32_t rows, std::size_t rowBytes, NextRow&& nextRow, std::vector<std::uint8_t>& out)
    {
        if (const int code = deflateReset(&z); code != Z_OK)
            failDeflate(code);
        out.resize(deflateBound(&z, uLong(rows) * rowBytes));
        z.next_out = out.data();
        // zlib counts in uInt: huge rows go in pieces.
        auto run = [&](int flush) {
            const std::size_t produced = std::size_t(z.next_out - out.data());
            z.avail_out = uInt(std::min<std::size_t>(out.size() - produced, UINT_MAX));
            return deflate(&z, flush);
        };
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint8_t* in = nextRow(r);
            for (std::size_t left = rowBytes; left > 0;) {
                const auto piece = uInt(std::min<std::size_t>(left, UINT_MAX));
                z.next_in = const_cast<Bytef*>(in + (rowBytes - left));
                z.avail_in = piece;
                while (z.avail_in > 0)
                    if (const int code = run(Z_NO_FLUSH); code != Z_OK)
                        failDeflate(code);
                left -= piece;
            }
        }
        for (int code; (code = run(Z_FINISH)) != Z_STREAM_END;)
            if (code != Z_OK)
                failDeflate(code);
        out.resize(std::size_t(z.next_out - out.data()));
    }

private:
    z_stream z{};
};

} // namespace

TIFFStripDeflater::TIFFStripDeflater(std::uint32_t height, std::size_t rowBytes, std::uint32_t rowsPerStrip,
                                     RowSource rows)
    : height_(height), rowBytes_(rowBytes), rowsPerStrip_(rowsPerStrip),
      strips_(std::uint32_t((std::uint64_t(height) + rowsPerStrip - 1) / rowsPerStrip)), rows_(std::move(rows))
{
    const unsigned count = std::clamp(std::min(std::thread::hardware_concurrency(), kMaxThreads), 1u,
                                      std::max(strips_, 1u));
    slots_.resize(std::size_t(count) * kStripsPerThread);
    // A thread that cannot be started leaves the ones already running to the members'
    // destructors, which stop and join them.
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        threads_.emplace_back([this](std::stop_token stop) { work(stop); });
}

TIFFStripDeflater::~TIFFStripDeflater() = default;

void TIFFStripDeflater::work(std::stop_token stop)
{
    try {
        DeflateStream stream;
        std::vector<std::uint8_t> scratch(rowBytes_);
        for (;;) {
            std::uint32_t strip;
            {
                std::unique_lock lock(mutex_);
                // A strip's slot is free once the strip one window earlier was handed over.
                const bool go = changed_.wait(lock, stop, [&] {
                    return failure_ || nextToClaim_ >= strips_ || nextToClaim_ < handedOver_ + slots_.size();
                });
                if (!go || failure_ || nextToClaim_ >= strips_)
                    return;
                strip = nextToClaim_++;
            }
            // The slot is this thread's alone until it is marked ready.
            Slot& slot = slots_[strip % slots_.size()];
            const std::uint32_t first = strip * rowsPerStrip_;
            stream.strip(
                std::min(rowsPerStrip_, height_ - first), rowBytes_,
                [&](std::uint32_t r) { return rows_(first + r, scratch.data()); }, slot.bytes);
            {
                std::lock_guard lock(mutex_);
                slot.ready = true;
            }
            changed_.notify_all();
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            if (!failure_)
                failure_ = std::current_exception();
        }
        changed_.notify_all();
    }
}

void TIFFStripDeflater::forEachStrip(const std::function<void(std::span<const std::uint8_t>)>& write)
{
    for (std::uint32_t s = 0; s < strips_; ++s) {
        Slot& slot = slots_[s % slots_.size()];
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return slot.ready || failure_; });
            if (failure_)
                std::rethrow_exception(failure_);
        }
        write(slot.bytes);
        {
            std::lock_guard lock(mutex_);
            slot.ready = false;
            ++handedOver_;
        }
        changed_.notify_all();
    }
}

} // namespace hm
