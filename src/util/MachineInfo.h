#pragma once
// Machine facts sent with the version check and the package-list request.
//
// MachineInfo gathers everything once, in its constructor; the probes below ask the
// system again on every call and may be called on any thread.  No probe throws
// (except std::bad_alloc from the record's own strings) or logs: a fact that cannot be
// found becomes the failure value documented beside its probe, and callers send it as
// it is.
//
// Every probe reads its files under a root folder, "/" for the running machine; tests
// point it at a folder of fixture files.  Only for the real root do the probes fall
// back to system calls (sysinfo, uname, sysconf) when a file is missing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace hm::util {

struct MachineInfo {
    int32_t physicalCores = -1;
    int32_t logicalProcessors = 1;
    int64_t cpuHz = -1;
    int64_t physicalMemory = -1;
    int32_t isWow64 = 0;
    std::string osVersion;   // read by the package-list request
    std::string osVersion2;  // the same text, read by the version check
    std::string processorName;
    std::string machineGuid;

    MachineInfo();
    explicit MachineInfo(const std::filesystem::path& root);
};

// Distinct (physical id, core id) pairs of proc/cpuinfo; a cpuinfo without core ids
// counts each processor as a core.  -1: no cpuinfo, -2: out of memory, -3: cpuinfo
// lists no processor.
int32_t physicalCoreCount(const std::filesystem::path& root = "/");

// Processors listed in proc/cpuinfo, else the system's count; at least 1.
int32_t logicalProcessorCount(const std::filesystem::path& root = "/");

// Nominal clock in Hz: cpu0's cpufreq base_frequency, else cpuinfo_max_freq (kHz),
// else the first "cpu MHz" of proc/cpuinfo.  -1 when none of these sources exists,
// 0 when one exists but holds no readable value.
int64_t cpuFrequencyHz(const std::filesystem::path& root = "/");

// MemTotal of proc/meminfo in bytes, or -1.
int64_t totalPhysicalMemory(const std::filesystem::path& root = "/");

// 1 when this is a 32-bit process on a 64-bit kernel, else 0.
int32_t isWow64Process(const std::filesystem::path& root = "/");

// Whether this system runs 64-bit programs: a 64-bit process, or a 32-bit one on a
// 64-bit kernel.
bool is64BitSystem(const std::filesystem::path& root = "/");

// Kernel release as "major.minor" (proc/sys/kernel/osrelease), or nothing.
std::optional<std::string> osVersionString(const std::filesystem::path& root = "/");

// "model name" (else "Processor") of the first processor in proc/cpuinfo, as stored.
std::optional<std::string> processorName(const std::filesystem::path& root = "/");

// A stable identifier of this machine for this product, in lower-case GUID form.  It is
// derived from etc/machine-id (else var/lib/dbus/machine-id) by a name-based UUID, so
// the machine's own identifier never leaves the machine.  Nothing when neither file
// holds 32 hexadecimal digits.
std::optional<std::string> machineGuid(const std::filesystem::path& root = "/");

} // namespace hm::util
