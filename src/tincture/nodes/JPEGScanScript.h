#pragma once
// A look at a JPEG stream's markers before the decoder reads it: the frame's size and
// sampling, then the components of every scan.  A progressive file is decoded into
// coefficient buffers of the whole image before its first row comes out, so a file of
// hundreds of full-image scans would cost those buffers and the decoding of every scan
// up to the decoder's own budget (JPEGErrorManager) before it could be refused.  The
// same budget is applied here to the scan headers, so that such a file is refused after
// a read of its bytes, without a buffer or a decoded coefficient.
//
// Any thread; one stream per call.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace hm {

// Reads the stream from its position to the end of the image (or of the stream) and
// throws std::runtime_error with what + ": " + the budget's message when the scans
// would decode the image's blocks more than JPEGErrorManager::kMaxScanPasses times
// over.  Anything else the decoder is left to judge.  A seekable stream is put back
// where it was (the result is empty); the whole of one that is not (a pipe) is
// returned, for the decoder to read from memory.
std::optional<std::vector<std::uint8_t>> checkJPEGScanScript(std::FILE* stream, const std::string& what);

} // namespace hm
