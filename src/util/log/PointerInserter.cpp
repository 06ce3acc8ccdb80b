/*
 * Turns a pointer into log text inside the object itself, without allocating; size() and data()
 * both format first, so either may be called first.
 */
#include "util/log/PointerInserter.h"

#include <cstdint>
#include <cstring>
#include <ostream>

namespace hm::logging {

void PointerInserter::format() const noexcept
{
    // Zero means not yet formatted, as no finished text is empty.
    if (length_ != 0)
        return;
    if (value_ == nullptr) {
        std::memcpy(text_, "(null)", 7);
        length_ = 6;
        return;
    }
    static const char digits[] = "0123456789abcdef";
    char tmp[2 * sizeof(void*)];
    int n = 0;
    // Digits come out lowest first, so 0x1a2f fills tmp with "f2a1" and the loop below reverses
    // it.
    for (auto v = reinterpret_cast<std::uintptr_t>(value_); v != 0; v >>= 4)
        tmp[n++] = digits[v & 15];
    text_[0] = '0';
    text_[1] = 'x';
    for (int i = 0; i < n; ++i)
        text_[2 + i] = tmp[n - 1 - i];
    text_[2 + n] = '\0';
    length_ = static_cast<std::size_t>(n) + 2;
}

std::size_t PointerInserter::size() const noexcept
{
    format();
    return length_;
}

const char* PointerInserter::data() const noexcept
{
    format();
    return text_;
}

std::ostream& operator<<(std::ostream& os, const PointerInserter& p)
{
    return os.write(p.data(), static_cast<std::streamsize>(p.size()));
}

} // namespace hm::logging
