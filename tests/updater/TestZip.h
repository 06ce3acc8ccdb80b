#pragma once
// Zip archives and scratch folders made at test time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hm::test {

struct TestZipEntry {
    std::string name;
    std::string data;
    // Unix type and permission bits (0100644 a file, 0120777 a link, 040755 a folder);
    // 0 records the entry as made on another system.
    std::uint32_t unixMode = 0100644;
    bool stored = false;  // no compression, so the data lies in the archive as it is
};

// Writes the archive; entries in order.
void writeTestZip(const std::filesystem::path& zip, const std::vector<TestZipEntry>& entries);

// A fresh folder under the temporary folder (inMemory: /dev/shm where it exists),
// removed with everything in it at the end.
class PackageScratch {
public:
    explicit PackageScratch(const std::string& stem, bool inMemory = false);
    ~PackageScratch();
    PackageScratch(const PackageScratch&) = delete;
    PackageScratch& operator=(const PackageScratch&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Every entry below root (links not followed), as "relative-path kind size-or-target",
// sorted: two equal listings mean nothing below root changed.
std::vector<std::string> listTree(const std::filesystem::path& root);

// 40 lower-case hexadecimal digits.
std::string sha1OfBytes(const std::string& bytes);

std::string readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace hm::test
