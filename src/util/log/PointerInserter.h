#pragma once
#include <cstddef>
#include <iosfwd>
#include <string_view>

namespace hm::logging {

// One log-statement piece for a pointer: "(null)" or "0x" + lower-case hex digits
// without leading zeros.  Formats itself on first use; a value on the caller's stack.
class PointerInserter {
public:
    explicit PointerInserter(const void* p) noexcept : value_(p) {}

    std::size_t size() const noexcept;
    const char* data() const noexcept;
    std::string_view view() const noexcept { return {data(), size()}; }

private:
    void format() const noexcept;

    const void* value_;
    mutable std::size_t length_ = 0;
    mutable char text_[2 + 2 * sizeof(void*) + 1] = {};
};

inline PointerInserter formatPointer(const void* p) noexcept { return PointerInserter(p); }

std::ostream& operator<<(std::ostream& os, const PointerInserter& p);

} // namespace hm::logging
