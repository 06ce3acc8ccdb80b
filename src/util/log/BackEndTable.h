#pragma once
#include <cstddef>

namespace hm::logging {

// The rows of back ends that receive admitted statements: row 1 the in-memory rings
// (id 1), row 2 the log file (id 2), then the end row (id 0).  A row receives an entry
// when its level is not above the row's ceiling and the front end admits the severity.
// Ceilings start open (0x7FFFFFFF) and are changed by the logging set-up; they are
// relaxed atomics read by every logging thread.
class BackEndTable {
public:
    using EntryHook = int (*)(void* frontEndToken, void* backEndToken, int severity, const char* text,
                              std::size_t length);

    static constexpr int kMemoryId = 1;
    static constexpr int kFileId = 2;

    // Any thread.
    static void dispatch(int severity, const char* text, std::size_t length);
    // Sets the ceiling of every row with that id (rows scanned up to the end row).
    static void setCeiling(int backEndId, int ceiling) noexcept;
    // Every row at once.
    static void setAllCeilings(int ceiling) noexcept;
    // Ceiling of the first row with that id; -1 when there is none.
    static int ceiling(int backEndId) noexcept;
};

} // namespace hm::logging
