/*
 * Runs the machine queries against a temporary folder that stands in for the root of the file
 * system, so each fact can be present, missing or malformed at will. A test fills a FakeRoot with
 * files such as proc/cpuinfo, passes its path to MachineInfo or to a single query function, and
 * compares the result with known numbers. The failure values are part of what is checked, since
 * they tell a missing source from an unusable one. The last test reads the running machine, where
 * only loose bounds can be expected.
 */
#include "util/MachineInfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace hm::util;

namespace {

// A throw-away root folder with the system files a test writes into it.
class FakeRoot {
public:
    FakeRoot() {
        std::string pattern = (fs::temp_directory_path() / "hm-machine-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root = pattern;
    }
    ~FakeRoot() {
        std::error_code ec;
        // The overload with an error code does not throw on a failed removal, which matters in a
        // destructor.
        fs::remove_all(root, ec);
    }
    // rel must not begin with a slash: operator/ would then drop root and the text would go to the
    // real system path. The temporary stream is closed at the end of its statement, so the content
    // is on disk before the call returns. Returning a reference lets calls chain on one object; a
    // copy would delete the folder when it was destroyed.
    FakeRoot& file(const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << text;
        return *this;
    }
    // Makes a folder with nothing in it, for the case where cpufreq exists but holds no values.
    FakeRoot& dir(const std::string& rel) {
        fs::create_directories(root / rel);
        return *this;
    }
    fs::path root;
};

// proc/cpuinfo as the kernel writes it, one block per (package, core, thread).
std::string cpuinfo(int packages, int cores, int threads, const std::string& model, bool coreIds = true,
                    const std::string& mhz = "") {
    std::string s;
    int n = 0;
    // Threads vary outside cores, so sibling threads are not neighbours. With 2 packages, 2 cores
    // and 2 threads, processors 0 and 1 are cores 0 and 1 of package 0, 2 and 3 are the same cores
    // again, and 4 to 7 repeat this for package 1: eight blocks, four distinct pairs of physical
    // id and core id.
    for (int p = 0; p < packages; ++p)
        for (int t = 0; t < threads; ++t)
            for (int c = 0; c < cores; ++c) {
                s += "processor\t: " + std::to_string(n++) + "\n";
                s += "vendor_id\t: GenuineIntel\n";
                if (!model.empty())
                    s += "model name\t: " + model + "\n";
                if (!mhz.empty())
                    s += "cpu MHz\t\t: " + mhz + "\n";
                if (coreIds) {
                    s += "physical id\t: " + std::to_string(p) + "\n";
                    // Core ids start again at 0 in each package, so a core is identified only
                    // together with its physical id.
                    s += "core id\t\t: " + std::to_string(c) + "\n";
                }
                s += "flags\t\t: fpu vme de\n\n";
            }
    return s;
}

// Lower-case GUID text of a name-based (version 5) UUID.
bool isGuidV5(const std::string& s) {
    // The length is tested first so that the indexes 14 and 19 are in range. Position 14 holds the
    // version digit, and position 19 the variant, which must be 8, 9, a or b.
    if (s.size() != 36 || s[14] != '5' || std::string("89ab").find(s[19]) == std::string::npos)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f');
        // The four dash positions need a dash and the rest a lower-case hex digit; a capital
        // letter fails.
        if (dash ? s[i] != '-' : !hex)
            return false;
    }
    return true;
}

bool isMajorMinor(const std::string& s) {
    auto dot = s.find('.');
    auto digits = [](const std::string& t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
    };
    // The npos test has to come first, as npos + 1 would wrap to 0. Splitting at the first dot
    // rejects "6.1.0", because the second part "1.0" still holds a dot, and "6." fails on its
    // empty second part.
    return dot != std::string::npos && digits(s.substr(0, dot)) && digits(s.substr(dot + 1));
}

const char* kMachineId = "3D1219C7C4C5404AAA1F6D2A48ADFDA4\n";

} // namespace

TEST(MachineInfo, ReadsEveryFactFromTheRoot) {
    FakeRoot fx;
    fx.file("proc/cpuinfo", cpuinfo(2, 2, 2, "    Fancy(R) CPU @ 4.50GHz", true, "800.000"))
        .file("sys/devices/system/cpu/cpu0/cpufreq/base_frequency", "4500000\n")
        .file("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "5200000\n")
        .file("proc/meminfo", "MemTotal:       16318412 kB\nMemFree:         1000 kB\n")
        .file("proc/sys/kernel/osrelease", "6.1.0-13-amd64\n")
        .file("etc/machine-id", kMachineId);

    MachineInfo m(fx.root);
    EXPECT_EQ(m.physicalCores, 4);
    EXPECT_EQ(m.logicalProcessors, 8);
    // The file gives kHz: 4500000 * 1000 = 4500000000, which is above the 32-bit limit of
    // 4294967295. The base clock wins over both the 5200000 maximum and the 800.000 MHz in
    // cpuinfo.
    EXPECT_EQ(m.cpuHz, 4500000000LL);  // not wrapped at 32 bits
    // The kB of meminfo are units of 1024 bytes, giving 16710053888.
    EXPECT_EQ(m.physicalMemory, 16318412LL * 1024);
    EXPECT_EQ(m.isWow64, 0);
    EXPECT_EQ(m.osVersion, "6.1");
    EXPECT_EQ(m.osVersion2, "6.1");
    EXPECT_EQ(m.processorName, "    Fancy(R) CPU @ 4.50GHz");  // leading spaces kept

    EXPECT_TRUE(isGuidV5(m.machineGuid)) << m.machineGuid;
    // Derived, not the machine's own identifier, and stable whatever the letter case.
    EXPECT_EQ(m.machineGuid.find("3d1219c7"), std::string::npos);
    // The same identifier in lower case and without the line end must give the same GUID.
    FakeRoot lower;
    lower.file("etc/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4");
    EXPECT_EQ(machineGuid(lower.root), m.machineGuid);
    FakeRoot other;
    // With no etc/machine-id, the D-Bus file is the source.
    other.file("var/lib/dbus/machine-id", "00000000000000000000000000000001\n");
    ASSERT_TRUE(machineGuid(other.root));
    EXPECT_NE(*machineGuid(other.root), m.machineGuid);
}

TEST(MachineInfo, MissingFactsGiveTheFailureValues) {
    FakeRoot fx;
    MachineInfo m(fx.root);
    EXPECT_EQ(m.physicalCores, -1);
    // Unlike the other facts, the processor count has no failure value here: it is at least 1 even
    // with an empty root.
    EXPECT_GE(m.logicalProcessors, 1);
    EXPECT_EQ(m.cpuHz, -1);
    EXPECT_EQ(m.physicalMemory, -1);
    EXPECT_EQ(m.osVersion, "");
    EXPECT_EQ(m.osVersion2, "");
    EXPECT_EQ(m.processorName, "");
    EXPECT_EQ(m.machineGuid, "");

    fx.file("proc/cpuinfo", "\n").file("etc/machine-id", "not-an-id\n").file("proc/sys/kernel/osrelease", "six\n");
    // A cpuinfo that exists but describes no processor gives -3, while a missing one gave -1
    // above.
    EXPECT_EQ(physicalCoreCount(fx.root), -3);
    EXPECT_FALSE(machineGuid(fx.root));
    EXPECT_FALSE(osVersionString(fx.root));
}

TEST(MachineInfo, ClockRateSources) {
    struct Case {
        const char* name;
        const char* base;     // nullptr: no such file
        const char* maxFreq;  // nullptr: no such file
        bool cpufreqDir;
        std::string mhz;      // "cpu MHz" of cpuinfo, empty: none
        // Zero means that a source exists but yields no usable number, and -1 that there is no
        // source. An empty cpufreq folder is enough to turn -1 into 0.
        int64_t hz;
    } cases[] = {
        {"base clock first", "4500000", "5200000", true, "800.000", 4500000000LL},
        {"max clock without base", nullptr, "3000000", true, "", 3000000000LL},
        {"cpuinfo without cpufreq", nullptr, nullptr, false, "2599.998", 2599998000LL},
        {"cpuinfo when cpufreq is empty", nullptr, nullptr, true, "1200", 1200000000LL},
        {"source without a value", nullptr, nullptr, true, "", 0},
        {"unreadable value", "garbage", nullptr, true, "", 0},
        {"unreadable cpu MHz", nullptr, nullptr, false, "fast", 0},
        {"no source", nullptr, nullptr, false, "", -1},
    };
    for (auto& c : cases) {
        FakeRoot fx;
        const std::string dir = "sys/devices/system/cpu/cpu0/cpufreq";
        if (c.cpufreqDir)
            fx.dir(dir);
        if (c.base)
            fx.file(dir + "/base_frequency", c.base);
        if (c.maxFreq)
            fx.file(dir + "/cpuinfo_max_freq", c.maxFreq);
        // cpuinfo is written in each case, so "no source" means one without a "cpu MHz" line, not
        // a missing file.
        fx.file("proc/cpuinfo", cpuinfo(1, 2, 1, "x", true, c.mhz));
        EXPECT_EQ(cpuFrequencyHz(fx.root), c.hz) << c.name;
    }
}

TEST(MachineInfo, CoreCounts) {
    struct Case {
        // In the second row core ids 0 to 7 occur in both packages, so counting core ids alone
        // would give 8 instead of 16.
        std::string cpuinfo;
        int32_t physical, logical;
    } cases[] = {
        {cpuinfo(1, 4, 2, "x"), 4, 8},
        {cpuinfo(2, 8, 1, "x"), 16, 16},
        {cpuinfo(1, 6, 1, "", false), 6, 6},  // no topology fields: one core per processor
    };
    for (auto& c : cases) {
        FakeRoot fx;
        fx.file("proc/cpuinfo", c.cpuinfo);
        EXPECT_EQ(physicalCoreCount(fx.root), c.physical);
        EXPECT_EQ(logicalProcessorCount(fx.root), c.logical);
    }
}

TEST(MachineInfo, RunningMachine) {
    // Without an argument the facts come from the real system, so exact values cannot be known
    // here.
    MachineInfo m;
    EXPECT_GE(m.logicalProcessors, 1);
    EXPECT_GT(m.physicalMemory, 0);
    EXPECT_TRUE(isMajorMinor(m.osVersion)) << m.osVersion;
    EXPECT_EQ(m.osVersion2, m.osVersion);
    MachineInfo copy = m;
    EXPECT_EQ(copy.machineGuid, m.machineGuid);
}
