/*
 * Turns the kernel's text files under a root folder into single numbers and strings. readFile
 * loads a file whole, readCpuInfo splits proc/cpuinfo into one block of key and value pairs per
 * processor, and the probes pick fields from those blocks or parse their own small file. Each
 * probe reads its files afresh and keeps nothing, so the probes can run in any order. The
 * MachineInfo constructor calls them one after the other and turns a missing text into an empty
 * string.
 */
#include "util/MachineInfo.h"

#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <charconv>
#include <cmath>
#include <fstream>
#include <new>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace hm::util {

namespace fs = std::filesystem;

namespace {

// Our own namespace for deriving the product's machine identifier.
constexpr const char* kMachineIdNamespace = "6ffd0966-c3cb-4542-bbde-720083acbf48";

bool isRealRoot(const fs::path& root) {
    // The comparison is textual, so "/." counts as the real root, while a symbolic link that leads
    // to "/" does not.
    return root.lexically_normal() == fs::path("/");
}

// Kernel files report a size of 0, so they are read to their end; the cap only
// guards against a fixture or a special file that never ends.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    constexpr std::size_t cap = 16u << 20;
    std::string text;
    char buf[8192];
    // The last read of a file comes up short and fails, yet its bytes count. A file of 10000 bytes
    // gives 8192, then 1808 with the stream failed, then 0, which ends the loop.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        // Reaching the cap is no failure: the text read so far is returned.
        if (text.size() > cap)
            break;
    }
    if (in.bad())
        return std::nullopt;
    return text;
}

// The result points into the caller's characters and must not outlive them. Blank input gives an
// empty view.
std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// proc/cpuinfo: one block of "key<tabs>: value" lines per processor.
using CpuBlock = std::vector<std::pair<std::string, std::string>>;

std::optional<std::vector<CpuBlock>> readCpuInfo(const fs::path& root) {
    auto text = readFile(root / "proc/cpuinfo");
    if (!text)
        return std::nullopt;
    std::vector<CpuBlock> blocks;
    std::istringstream in(*text);
    std::string line;
    // Tells whether the last block still takes lines. It starts false, so the first key creates a
    // block and blocks.back() below has one to return.
    bool open = false;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        // A blank line ends the block; other text without a colon is skipped and leaves the block
        // open.
        if (colon == std::string::npos) {
            if (trim(line).empty())
                open = false;
            continue;
        }
        std::string key(trim(std::string_view(line).substr(0, colon)));
        // The kernel writes ": " before the value; anything after that is the value
        // as stored, leading spaces included.
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        // A "processor" key starts a block even with no blank line before it. Any other key after
        // a blank line starts one too, so "processor: 0", a blank line and "Hardware: x" give two
        // blocks, the second of which isProcessor turns down.
        if (key == "processor" || !open) {
            blocks.emplace_back();
            open = true;
        }
        blocks.back().emplace_back(std::move(key), std::move(value));
    }
    return blocks;
}

// Returns the first match as a pointer into block, valid while the block is unchanged. Null means
// the key is absent, which differs from a key with an empty value.
const std::string* field(const CpuBlock& block, std::string_view key) {
    for (const auto& kv : block)
        if (kv.first == key)
            return &kv.second;
    return nullptr;
}

bool isProcessor(const CpuBlock& block) {
    return field(block, "processor") != nullptr;
}

// Surrounding blanks are dropped and text after the digits is ignored, so "42 kB" gives 42. No
// leading digits, or a number too large for T, gives nothing.
template <class T>
std::optional<T> parseInt(std::string_view s) {
    s = trim(s);
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p == s.data())
        return std::nullopt;
    return v;
}

// A kHz value from a cpufreq file.
std::optional<int64_t> readKHz(const fs::path& path) {
    auto text = readFile(path);
    if (!text)
        return std::nullopt;
    auto v = parseInt<int64_t>(*text);
    // The upper bound is tested before the multiplication, which could otherwise overflow. 2400000
    // kHz becomes 2400000000 Hz.
    if (!v || *v <= 0 || *v > INT64_MAX / 1000)
        return std::nullopt;
    return *v * 1000;
}

} // namespace

int32_t physicalCoreCount(const fs::path& root) {
    try {
        auto blocks = readCpuInfo(root);
        if (!blocks)
            return -1;
        // Hardware threads of one core share a pair and collapse into one entry: two packages of
        // four cores with two threads each list 16 processors but leave 8 pairs.
        std::set<std::pair<std::string, std::string>> cores;
        int32_t processors = 0;
        for (const auto& b : *blocks) {
            if (!isProcessor(b))
                continue;
            ++processors;
            if (const std::string* core = field(b, "core id")) {
                const std::string* pkg = field(b, "physical id");
                // Without a "physical id" the package is an empty string, so all such processors
                // count as being in one package.
                cores.emplace(pkg ? std::string(trim(*pkg)) : std::string(), std::string(trim(*core)));
            }
        }
        if (processors == 0)
            return -3;
        return cores.empty() ? processors : static_cast<int32_t>(cores.size());
    } catch (const std::bad_alloc&) {
        return -2;
    }
}

int32_t logicalProcessorCount(const fs::path& root) {
    try {
        if (auto blocks = readCpuInfo(root)) {
            int32_t n = 0;
            for (const auto& b : *blocks)
                n += isProcessor(b) ? 1 : 0;
            if (n > 0)
                return n;
        }
    } catch (const std::bad_alloc&) {
    }
    // Reached when cpuinfo is absent, lists no processor, or memory ran out while parsing it.
    // sysconf reports failure as -1, which becomes 1.
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

int64_t cpuFrequencyHz(const fs::path& root) {
    try {
        // Separates the two failures at the end: 0 when a source was there but gave no value, -1
        // when there was none.
        bool sourceSeen = false;
        const fs::path cpufreq = root / "sys/devices/system/cpu/cpu0/cpufreq";
        std::error_code ec;
        // The error_code overload reports a missing folder as false instead of throwing. The
        // folder's presence alone counts as a source.
        if (fs::is_directory(cpufreq, ec)) {
            sourceSeen = true;
            // The time stamp counter runs at the base clock, not the boost clock.
            if (auto hz = readKHz(cpufreq / "base_frequency"))
                return *hz;
            if (auto hz = readKHz(cpufreq / "cpuinfo_max_freq"))
                return *hz;
        }
        if (auto blocks = readCpuInfo(root)) {
            for (const auto& b : *blocks) {
                const std::string* mhz = field(b, "cpu MHz");
                if (!mhz)
                    continue;
                sourceSeen = true;
                std::string_view s = trim(*mhz);
                double v = 0;
                auto [p, err] = std::from_chars(s.data(), s.data() + s.size(), v);
                // The whole text must be a number, and from_chars also accepts "inf" and "nan",
                // hence isfinite. The limit of 1e12 keeps the product below 1e18, which fits
                // int64_t. "2400.000" gives 2400000000.
                if (err == std::errc() && p == s.data() + s.size() && std::isfinite(v) && v > 0 && v < 1e12)
                    return std::llround(v * 1e6);
                // The first block with a "cpu MHz" decides; an unreadable value there is not made
                // up for by a later processor.
                break;
            }
        }
        return sourceSeen ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int64_t totalPhysicalMemory(const fs::path& root) {
    try {
        if (auto text = readFile(root / "proc/meminfo")) {
            std::istringstream in(*text);
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("MemTotal:", 0) != 0)
                    continue;
                // 9 is the length of "MemTotal:".
                std::string_view rest = trim(std::string_view(line).substr(9));
                // Takes the digits before the unit; without a space, find returns npos and substr
                // keeps the whole rest. "16384000 kB" gives 16384000 * 1024 = 16777216000 bytes.
                auto kb = parseInt<int64_t>(rest.substr(0, rest.find(' ')));
                if (kb && *kb >= 0 && *kb <= INT64_MAX / 1024)
                    return *kb * 1024;
                // A MemTotal line that cannot be read ends the search here, without trying
                // sysinfo.
                return -1;
            }
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (isRealRoot(root)) {
        struct sysinfo si {};
        // totalram is counted in units of mem_unit bytes, so the product is the size in bytes.
        if (sysinfo(&si) == 0)
            return static_cast<int64_t>(si.totalram) * si.mem_unit;
    }
    return -1;
}

int32_t isWow64Process(const fs::path& root) {
    // Decided at compile time: a 64-bit build returns 0 without reading any file.
    if constexpr (sizeof(void*) >= 8) {
        (void)root;
        return 0;
    } else {
        std::string machine;
        if (auto text = readFile(root / "proc/sys/kernel/arch")) {
            machine = std::string(trim(*text));
        } else if (isRealRoot(root)) {
            struct utsname u {};
            if (uname(&u) == 0)
                machine = u.machine;
        }
        // Matches names such as "x86_64" and "aarch64" but not "i686"; an empty name, when nothing
        // could be read, gives 0.
        return machine.find("64") != std::string::npos ? 1 : 0;
    }
}

bool is64BitSystem(const fs::path& root) {
    return sizeof(void*) >= 8 || isWow64Process(root) == 1;
}

std::optional<std::string> osVersionString(const fs::path& root) {
    std::string release;
    if (auto text = readFile(root / "proc/sys/kernel/osrelease")) {
        release = std::string(trim(*text));
    } else if (isRealRoot(root)) {
        struct utsname u {};
        if (uname(&u) == 0)
            release = u.release;
    }
    const char* b = release.data();
    const char* e = b + release.size();
    int major = 0, minor = 0;
    auto r1 = std::from_chars(b, e, major);
    // The end must be ruled out before *r1.ptr is read. "6.8.0-45-generic" gives major 6, then
    // minor 8, and the rest is ignored, so the result is "6.8". An empty release fails here as
    // well.
    if (r1.ec != std::errc() || r1.ptr == b || r1.ptr == e || *r1.ptr != '.')
        return std::nullopt;
    auto r2 = std::from_chars(r1.ptr + 1, e, minor);
    if (r2.ec != std::errc() || r2.ptr == r1.ptr + 1)
        return std::nullopt;
    return std::to_string(major) + "." + std::to_string(minor);
}

std::optional<std::string> processorName(const fs::path& root) {
    auto blocks = readCpuInfo(root);
    if (!blocks)
        return std::nullopt;
    // The key is the outer loop, so a "model name" in any block wins over a "Processor" in an
    // earlier one.
    for (const char* key : {"model name", "Processor"})
        for (const auto& b : *blocks)
            if (const std::string* v = field(b, key))
                return *v;
    return std::nullopt;
}

std::optional<std::string> machineGuid(const fs::path& root) {
    // A file that is missing, has the wrong length or holds other characters is passed over, and
    // the next one gets its turn.
    for (const char* file : {"etc/machine-id", "var/lib/dbus/machine-id"}) {
        auto text = readFile(root / file);
        if (!text)
            continue;
        std::string id(trim(*text));
        if (id.size() != 32)
            continue;
        bool hex = true;
        // Upper-case digits are lowered before hashing, because the hash covers the text itself
        // and both spellings must give the same identifier.
        for (char& c : id) {
            if (c >= 'A' && c <= 'F')
                c = static_cast<char>(c - 'A' + 'a');
            hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
        }
        if (!hex)
            continue;
        // Parsed once, on first use. Another namespace would change the identifier of every
        // machine.
        static const boost::uuids::uuid ns = boost::uuids::string_generator()(kMachineIdNamespace);
        return boost::uuids::to_string(boost::uuids::name_generator_sha1(ns)(id));
    }
    return std::nullopt;
}

MachineInfo::MachineInfo() : MachineInfo(fs::path("/")) {}

MachineInfo::MachineInfo(const fs::path& root)
    : physicalCores(physicalCoreCount(root)),
      logicalProcessors(logicalProcessorCount(root)),
      cpuHz(cpuFrequencyHz(root)),
      physicalMemory(totalPhysicalMemory(root)),
      isWow64(isWow64Process(root)) {
    osVersion = osVersionString(root).value_or(std::string());
    osVersion2 = osVersionString(root).value_or(std::string());
    // The qualified name is needed because the member of the same name hides the function inside
    // the constructor.
    processorName = hm::util::processorName(root).value_or(std::string());
    // The derived identifier is lower case already; callers rely on that.
    machineGuid = hm::util::machineGuid(root).value_or(std::string());
    for (char& c : machineGuid)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
}

} // namespace hm::util
