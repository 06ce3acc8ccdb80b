#pragma once
// Hands the memory that malloc holds free (in every thread's arena) back to the system,
// after a large passing use.  Cheap beside the use; any thread; no effect where the C
// library offers no such call.

namespace hm {

void returnFreedMemory() noexcept;

} // namespace hm
