#pragma once
#include <boost/circular_buffer.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace hm::logging {

// One thread's last 32,768 log entries with their texts in a 1,835,008-byte text ring.
//
// Written only by its owning thread, without a lock.  A dump reads it from another
// thread after pause(): a writer that finds its ring paused drops its entry instead of
// waiting, so a dump never sees a half-written entry and never blocks a logging
// thread.  A ring may pass to a new thread once its old thread has ended; its older
// entries keep the number of the thread that wrote them.
class LogRing {
public:
    static constexpr std::size_t kEntries = 32768;
    static constexpr std::uint32_t kTextBytes = 0x1C0000;
    // Longest stored text, its NUL included.
    static constexpr std::uint32_t kMaxText = 2048;

    // Kinds besides severities (0 and up).
    static constexpr int kThreadKind = -2;
    static constexpr int kSectionKind = -3;

    struct Entry {
        std::uint64_t stamp;
        std::uint32_t textPos; // position word: offset << 10 | generation << 1
        std::uint32_t word;    // (kind + 4) << 24 | thread number (24 bits)
    };

    explicit LogRing(int number);
    LogRing(const LogRing&) = delete;
    LogRing& operator=(const LogRing&) = delete;

    int number() const noexcept { return number_.load(std::memory_order_relaxed); }
    // When the ring passes to a new thread (under the back end's lock).
    void setNumber(int number) noexcept { number_.store(number, std::memory_order_relaxed); }

    // Owning thread: stores the text (cut to 2047 bytes) and its NUL; returns the
    // stored length with the NUL, 0 when the entry was dropped because of a dump.
    std::size_t append(int kind, std::uint64_t stamp, const char* text, std::size_t length);

    // Dump side.  pause(false) skips waiting for a writer (the dumping thread's own ring).
    void pause(bool waitForWriter) noexcept;
    void resume() noexcept;
    // While paused:
    std::size_t size() const noexcept { return entries_.size(); }
    // i = 0 is the newest entry.
    const Entry& newest(std::size_t i) const noexcept { return entries_[entries_.size() - 1 - i]; }
    std::uint32_t oldestValidPosition() const noexcept;
    // The entry's text, or "??" when newer texts have overwritten it.
    const char* textOf(const Entry& e, std::uint32_t oldest) const noexcept;
    std::uint32_t textPosition() const noexcept { return textPos_; }

    static int kindOf(std::uint32_t word) noexcept { return static_cast<int>(word >> 24) - 4; }
    static int numberOf(std::uint32_t word) noexcept { return static_cast<int>(word & 0xFFFFFF); }
    static std::uint32_t offsetOf(std::uint32_t pos) noexcept { return pos >> 10; }
    static std::uint32_t generationOf(std::uint32_t pos) noexcept { return (pos >> 1) & 511; }
    static std::uint32_t makePosition(std::uint32_t offset, std::uint32_t generation) noexcept
    {
        return offset << 10 | (generation & 511) << 1;
    }

private:
    struct FreeText {
        void operator()(char* p) const noexcept;
    };

    std::atomic<int> number_;
    boost::circular_buffer<Entry> entries_;
    std::unique_ptr<char, FreeText> text_;
    std::uint32_t textPos_ = 0;
    std::atomic<bool> writing_{false};
    std::atomic<bool> paused_{false};
};

} // namespace hm::logging
