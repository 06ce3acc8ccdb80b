/*
 * Passes a log line to the back ends of a fixed table when both the row's ceiling and the front
 * end let its severity through. Ceilings are relaxed atomics: they may change while other threads
 * log, and a line under way may still go by the old value. The row with id 0 ends the table.
 */
#include "util/log/BackEndTable.h"

#include "util/log/FileBackEnd.h"
#include "util/log/FrontEndHooks.h"
#include "util/log/MyBackEnd.h"

#include <atomic>

namespace hm::logging {

namespace {

struct Row {
    int flags;
    int id;
    BackEndTable::EntryHook logEntry;
    std::atomic<int> ceiling;
};

constinit Row rows[] = {
    {0, BackEndTable::kMemoryId, &myBackEndLogEntry, 0x7FFFFFFF},
    {0, BackEndTable::kFileId, &fileBackEndLogEntry, 0x7FFFFFFF},
    {0, 0, nullptr, -1},
};

} // namespace

void BackEndTable::dispatch(int severity, const char* text, std::size_t length)
{
    for (Row& row : rows) {
        if (row.id == 0)
            break;
        // Only the low four bits meet the ceiling: 0x25 counts as 5, which passes a ceiling of 5
        // but not 4. A ceiling of -1 stops everything.
        if ((severity & 15) <= row.ceiling.load(std::memory_order_relaxed)
            && pantheios_fe_isSeverityLogged(nullptr, severity, row.id)) {
            // A log statement never fails its caller.
            try {
                row.logEntry(nullptr, nullptr, severity, text, length);
            } catch (...) {
            }
        }
    }
}

void BackEndTable::setCeiling(int backEndId, int ceiling) noexcept
{
    for (Row& row : rows) {
        if (row.id == 0)
            break;
        if (row.id == backEndId)
            row.ceiling.store(ceiling, std::memory_order_relaxed);
    }
}

void BackEndTable::setAllCeilings(int ceiling) noexcept
{
    for (Row& row : rows)
        if (row.id != 0)
            row.ceiling.store(ceiling, std::memory_order_relaxed);
}

int BackEndTable::ceiling(int backEndId) noexcept
{
    for (const Row& row : rows) {
        if (row.id == 0)
            break;
        if (row.id == backEndId)
            return row.ceiling.load(std::memory_order_relaxed);
    }
    return -1;
}

} // namespace hm::logging
