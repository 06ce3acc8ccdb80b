#pragma once
// A TIFF directory as the file stores it, read without libtiff: for what must be known
// before the library reads the file (what its values cost) or put back after it wrote
// one (values it would change).  Any thread; one thread at a time on a stream.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace hm {

struct TIFFRawDirectory {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint64_t count;
        std::uint64_t valuesAt;  // in the entry itself when the values fit there
        std::uint64_t entryAt;
    };
    bool bigEndian = false;
    bool big = false;  // BigTIFF
    std::uint64_t listed = 0;  // entries in the file, of no values too
    std::vector<Entry> entries;

    std::uint64_t get(const std::uint8_t* p, int bytes) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint64_t(p[bigEndian ? bytes - 1 - i : i]) << (8 * i);
        return v;
    }
    void put(std::uint8_t* p, std::uint32_t v) const
    {
        for (int i = 0; i < 4; ++i)
            p[bigEndian ? 3 - i : i] = std::uint8_t(v >> (8 * i));
    }
    // The bytes an entry's values fill in the file (0 for a type libtiff does not
    // read), and whether they stand elsewhere.
    std::uint64_t valueBytes(const Entry& e) const;
    bool outOfLine(const Entry& e) const { return valueBytes(e) > (big ? 8u : 4u); }
};

// libtiff reads no directory of more entries than this.
inline constexpr std::uint64_t kMaxTIFFEntries = 4096;
// ... and the readers none of more than this.  Real files list some tens of tags in a
// directory (a camera's Exif directory about seventy), and libtiff's cost of taking in
// a tag it does not know grows with the number it took in before it.
inline constexpr std::uint64_t kMaxReadTIFFEntries = 1000;

// Reads and writes at an offset through the stream, which libtiff may have left anywhere.
bool readTIFFAt(std::FILE* file, std::uint64_t at, void* out, std::size_t n);
bool writeTIFFAt(std::FILE* file, std::uint64_t at, const void* in, std::size_t n);

// The directory at offset `at` (0: the first image's) of the TIFF file open as `file`,
// its entries of at least one value; none when the file is not a TIFF file or the
// directory cannot be read or holds more than kMaxTIFFEntries entries.
std::optional<TIFFRawDirectory> readTIFFRawDirectory(std::FILE* file, std::uint64_t at);

// Why the TIFF file open as `file` would cost more than its size to read, if it would:
// one of the directories libtiff reads (the first image's, its Exif and GPS directories)
// lists more than kMaxReadTIFFEntries entries, or the values they name add up to more
// bytes than the file holds (a little more, for values that real files share): libtiff
// copies each named value on its own, so a small file naming one large value many times
// would cost gigabytes to open.  Leaves the stream where it was.
std::optional<std::string> costlyTIFFDirectories(std::FILE* file);
// The same as a std::runtime_error naming `name` that says the file is not read.
void refuseCostlyTIFFDirectories(std::FILE* file, const std::string& name);

} // namespace hm
