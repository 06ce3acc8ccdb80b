/*
 * Stores entries in a circular buffer and their texts in a separate byte ring, which another
 * thread can read while the writer is paused. Each text position carries a 9-bit generation that
 * grows at every wrap and tells surviving text from overwritten text. A reader must pause first,
 * pass the result of oldestValidPosition to textOf, and resume when done.
 */
#include "util/log/LogRing.h"

#include "util/Assert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace hm::logging {

void LogRing::FreeText::operator()(char* p) const noexcept { std::free(p); }

LogRing::LogRing(int number)
    : number_(number), entries_(kEntries), text_(static_cast<char*>(std::calloc(kTextBytes, 1)))
{
    // calloc: the zeroed pages cost nothing until a thread has written that much.
    if (!text_)
        throw std::bad_alloc();
}

std::size_t LogRing::append(int kind, std::uint64_t stamp, const char* text, std::size_t length)
{
    // writing_ is set before paused_ is read, and pause() does the reverse; with sequential
    // consistency at least one side sees the other, so a dump that waits never overlaps a write.
    writing_.store(true, std::memory_order_seq_cst);
    if (paused_.load(std::memory_order_seq_cst)) {
        writing_.store(false, std::memory_order_release);
        return 0;
    }
    const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::size_t>(length, kMaxText - 1)) + 1;
    std::uint32_t offset = offsetOf(textPos_);
    std::uint32_t generation = generationOf(textPos_);
    std::uint32_t room = std::min(kTextBytes - offset, kMaxText);
    // A text is not split across the end: at offset 1,835,000 just 8 bytes are left, so a 20-byte
    // text starts at 0 in the next generation.
    if (want > room) {
        offset = 0;
        generation = (generation + 1) & 511;
        room = std::min(kTextBytes, kMaxText);
        if (want > room) {
            writing_.store(false, std::memory_order_release);
            util::throwPanic(__LINE__, "src/util/log/be", "SHOULD NEVER GET HERE! %d %d", static_cast<int>(want),
                       static_cast<int>(room));
        }
    }
    char* dst = text_.get() + offset;
    std::memcpy(dst, text, want - 1);
    dst[want - 1] = '\0';
    const std::uint32_t pos = makePosition(offset, generation);
    textPos_ = makePosition(offset + want, generation);
    // Adding 4 lets the negative kinds fit an unsigned top byte: -3 is stored as 1.
    const std::uint32_t word = static_cast<std::uint32_t>(kind + 4) << 24 | (static_cast<std::uint32_t>(number()) & 0xFFFFFF);
    entries_.push_back(Entry{stamp, pos, word});
    writing_.store(false, std::memory_order_release);
    return want;
}

void LogRing::pause(bool waitForWriter) noexcept
{
    paused_.store(true, std::memory_order_seq_cst);
    if (waitForWriter)
        while (writing_.load(std::memory_order_seq_cst))
            std::this_thread::yield();
}

void LogRing::resume() noexcept
{
    paused_.store(false, std::memory_order_release);
}

std::uint32_t LogRing::oldestValidPosition() const noexcept
{
    const std::uint32_t x = offsetOf(textPos_);
    const std::uint32_t g = generationOf(textPos_);
    if (x >= kTextBytes)
        return makePosition(0, g);
    // Skip the rest of the older text that the last write cut into.
    std::uint32_t off = x;
    const char* text = text_.get();
    while (off < kTextBytes && text[off] != '\0')
        ++off;
    if (off >= kTextBytes)
        return makePosition(0, g);
    // Texts behind this NUL are still whole and belong to the previous generation.
    return makePosition(off, g - 1);
}

const char* LogRing::textOf(const Entry& e, std::uint32_t oldest) const noexcept
{
    int d = static_cast<int>((generationOf(e.textPos) - generationOf(oldest)) & 511);
    // Generations wrap at 512, so the difference is read as signed: 0 against 511 gives 1, newer;
    // 510 against 511 gives 511, thus -1, overwritten.
    if (d >= 256)
        d -= 512;
    const std::uint32_t off = offsetOf(e.textPos);
    if (d < 0 || (d == 0 && off < offsetOf(oldest)) || off >= kTextBytes)
        return "??";
    return text_.get() + off;
}

} // namespace hm::logging
