#include "tincture/io/MemoryPeak.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace hm::test {

namespace {

// A "Vm..." line of /proc/self/status in bytes (the file gives kB).
std::size_t statusBytes(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0) {
            std::size_t kb = 0;
            std::istringstream(line.substr(prefix.size())) >> kb;
            return kb * 1024;
        }
    return 0;
}

} // namespace

MemoryPeak::MemoryPeak()
{
    // "5" resets the resident high-water mark to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    resident_ = statusBytes("VmRSS");
    addressSpacePeak_ = statusBytes("VmPeak");
}

std::size_t MemoryPeak::growth() const
{
    const std::size_t resident = statusBytes("VmHWM");
    const std::size_t addressSpace = statusBytes("VmPeak");
    return std::max(resident > resident_ ? resident - resident_ : 0,
                    addressSpace > addressSpacePeak_ ? addressSpace - addressSpacePeak_ : 0);
}

} // namespace hm::test
