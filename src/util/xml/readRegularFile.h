#pragma once
// The stylet reader's bound on a document, over the product's one open of a named file
// (util/RegularFile.h): every file it reads (the top-level file and each included one)
// is a regular file read whole, its bytes taken as they are, never decompressed.

#include "util/RegularFile.h"

#include <cstddef>

namespace hm::util::xml {

// The cap on a stylet file, and on all that its includes expand to.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t(64) << 20;

using util::checkRegularFile;
using util::FileTooLarge;
using util::readRegularFile;

} // namespace hm::util::xml
