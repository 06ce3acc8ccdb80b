/*
 * Builds the sentence once in a shared string; adding a context makes a new exception with a new
 * string and leaves the first unchanged.
 */
#include "tincture/OutOfMemory.h"

#include <exception>

namespace hm {

namespace {

// Rounds up, so 1 byte reads as 1 MB. Total and parts are rounded separately: 1.5 MB requested
// over 1.5 MB held reads as 3 MB, made of 2 and 2.
std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

const char* const kWhatToDo = "close other programs or use a smaller picture";

} // namespace

OutOfMemory::OutOfMemory(std::uint64_t requested, std::uint64_t held)
    : text_(std::make_shared<const std::string>("memory ran out: the work needed " + megabytes(requested + held) +
                                                " (a block of " + megabytes(requested) + " beyond the " +
                                                megabytes(held) + " it held); " + kWhatToDo))
{
}

OutOfMemory OutOfMemory::within(const std::string& context) const
{
    return OutOfMemory(std::make_shared<const std::string>(context + ": " + *text_));
}

void OutOfMemory::rethrowWithin(const std::string& context)
{
    // The derived type is caught first; the std::bad_alloc handler would otherwise take it and
    // drop its figures.
    try {
        throw;
    } catch (const OutOfMemory& e) {
        throw e.within(context);
    } catch (const std::bad_alloc&) {
        throw OutOfMemory(std::make_shared<const std::string>(context + ": memory ran out; " + kWhatToDo));
    }
}

} // namespace hm
