#pragma once
// Deflates the strips of an image on a few threads of its own and hands them back in
// order, for a writer that stores each strip as one zlib stream (TIFF's Deflate
// compression, no predictor).  libdeflate compresses each strip whole, at kLevel, which
// keeps files within a few per cent of zlib's default level in well under half its time.
//
// A strip costs a fixed setup (the compressor clears its tables) besides its bytes, so
// the caller keeps strips from being tiny: see TIFFWriter::rowsPerStrip.
//
// Memory stays bounded: each thread holds one strip's rows (when they are not already
// one block in the image) and only a window of a few strips per thread is held
// compressed at once; a strip is compressed only after the strips before the window
// were handed over.
//
// forEachStrip() runs on the thread that made the object; the row source runs on the
// deflater's threads, several at once, so it must only read shared data.  The threads
// are stopped and joined when the object goes, whatever happened.

#include <boost/noncopyable.hpp>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace hm {

class TIFFStripDeflater : private boost::noncopyable {
public:
    // The bytes of row y, rowBytes long: either a pointer into the image or scratch
    // (rowBytes long) after filling it.
    using RowSource = std::function<const std::uint8_t*(std::uint32_t y, std::uint8_t* scratch)>;

    // Starts the threads: no more than the processor count (at most kMaxThreads) and
    // the strip count, and as many of those as the system starts; none is an error.
    TIFFStripDeflater(std::uint32_t height, std::size_t rowBytes, std::uint32_t rowsPerStrip, RowSource rows);
    ~TIFFStripDeflater();

    static constexpr unsigned kMaxThreads = 8;
    static constexpr unsigned kStripsPerThread = 2;
    // libdeflate's fastest level whose files stay within a few per cent of zlib's
    // default level, on grainy and on smooth (black-and-white) renders alike; level 1
    // makes smooth images a tenth larger.
    static constexpr int kLevel = 2;

    std::uint32_t stripCount() const noexcept { return strips_; }

    // Calls write with strip 0, 1, ... in turn; the bytes are valid during the call.
    // Rethrows the first failure of a compressing thread (bad_alloc) and whatever write
    // throws.
    void forEachStrip(const std::function<void(std::span<const std::uint8_t>)>& write);

private:
    struct Slot {
        std::vector<std::uint8_t> bytes;
        bool ready = false;
    };

    void work(std::stop_token stop);

    const std::uint32_t height_;
    const std::size_t rowBytes_;
    const std::uint32_t rowsPerStrip_;
    const std::uint32_t strips_;
    const RowSource rows_;

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<Slot> slots_;        // strip s uses slot s % size
    std::uint32_t nextToClaim_ = 0;  // guarded by mutex_, like the members below
    std::uint32_t handedOver_ = 0;
    std::exception_ptr failure_;

    // Last, so that the threads are joined before the state they use goes.
    std::vector<std::jthread> threads_;
};

} // namespace hm
