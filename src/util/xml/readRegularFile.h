#pragma once
// Reads a document file whole, as the stylet reader takes every file it reads (the
// top-level file and each included one).  The file is opened without blocking and
// checked after opening, so a FIFO, device or socket under the name is refused rather
// than waited on; its bytes are taken as they are, never decompressed.
//
// Any thread.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace hm::util::xml {

// The cap on a stylet file, and on all that its includes expand to.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t(64) << 20;

struct FileTooLarge : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file's bytes.  Throws std::runtime_error "cannot open \"<path>\": <reason>" when
// it cannot be opened or read or is no regular file, and FileTooLarge (the same form,
// "larger than <n> bytes") when it holds more than maxBytes.
std::vector<char> readRegularFile(const std::string& path, std::size_t maxBytes);

// The check of readRegularFile alone, for readers that open the file themselves (the
// picture readers): throws the same "cannot open" errors when the file cannot be opened
// or is no regular file (a folder, a FIFO, a device), without waiting on a FIFO.
void checkRegularFile(const std::string& path);

} // namespace hm::util::xml
