#include "tincture/TIFFStripDeflater.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace hm {

namespace {

// One libdeflate compressor, kept for all the strips of a thread.
class StripCompressor : private boost::noncopyable {
public:
    StripCompressor() : c_(libdeflate_alloc_compressor(TIFFStripDeflater::kLevel))
    {
        if (c_ == nullptr)
            throw std::bad_alloc();
    }
    ~StripCompressor() { libdeflate_free_compressor(c_); }

    // The zlib stream of the bytes into out, sized to what they took.
    void compress(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out)
    {
        out.resize(libdeflate_zlib_compress_bound(c_, size));
        const std::size_t n = libdeflate_zlib_compress(c_, in, size, out.data(), out.size());
        // The bound always suffices; zero would mean a broken library.
        if (n == 0)
            throw std::runtime_error("cannot compress a TIFF strip");
        out.resize(n);
    }

private:
    libdeflate_compressor* c_;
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
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads_.emplace_back([this](std::stop_token stop) { work(stop); });
        } catch (const std::system_error& e) {
            // The threads take strips in turn: fewer only take longer.  Without any the
            // members' destructors have nothing to join.
            if (!threads_.empty())
                break;
            throw std::runtime_error(std::string("the system started no thread to compress the picture (") +
                                     e.what() + "); close other programs or use a smaller picture");
        }
    }
}

TIFFStripDeflater::~TIFFStripDeflater() = default;

void TIFFStripDeflater::work(std::stop_token stop)
{
    try {
        StripCompressor compressor;
        // Left uninitialised: a strip compressed in place never touches it.
        const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[std::size_t(rowsPerStrip_) * rowBytes_]);
        std::uint8_t* const rows = buffer.get();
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
            const std::uint32_t count = std::min(rowsPerStrip_, height_ - first);
            // Rows that follow each other in the image are compressed where they are;
            // otherwise the strip is put together in the thread's buffer.
            const std::uint8_t* start = nullptr;
            bool inPlace = true;
            for (std::uint32_t r = 0; r < count; ++r) {
                std::uint8_t* own = rows + std::size_t(r) * rowBytes_;
                const std::uint8_t* row = rows_(first + r, own);
                if (r == 0)
                    start = row;
                if (inPlace && row != start + std::size_t(r) * rowBytes_) {
                    inPlace = false;
                    if (r > 0 && start != rows)
                        std::memmove(rows, start, std::size_t(r) * rowBytes_);
                }
                if (!inPlace && row != own)
                    std::memcpy(own, row, rowBytes_);
            }
            compressor.compress(inPlace ? start : rows, std::size_t(count) * rowBytes_, slot.bytes);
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
