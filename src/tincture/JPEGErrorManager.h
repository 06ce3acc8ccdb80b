#pragma once
// libjpeg's error manager for our readers and writers: a fatal library error, and a
// warning that means the pixels are damaged (a truncated file, corrupt entropy data),
// ends the current LibraryErrorTrap run with the library's message instead of ending
// the process; other warnings (bytes after the last whole scan among them) and trace
// messages go to the log.  The end of the file
// after the scans have begun is only noted (endedEarly): a file whose end marker alone
// is missing is whole, and the reader asks scansComplete.
//
// A decompressor's scans are budgeted by their work: a scan costs the blocks of the
// components it holds, and all scans together may cost at most kMaxScanPasses times
// the blocks of the whole image.  Real progressive files pass over each block a handful
// of times (libjpeg's own script: 6 for the luminance); a crafted file of hundreds of
// full-image scans is refused by the reader from its scan headers before anything is
// decoded (checkJPEGScanScript); the decompressor's own count, at the start of each
// scan it meets, stays as the second line.
//
// One manager per compressor or decompressor, on that object's thread.

#include "tincture/LibraryErrorTrap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <jpeglib.h>

namespace hm {

struct JPEGErrorManager {
    static constexpr unsigned kMaxScanPasses = 64;

    // The refusal of a file whose scans pass the budget by scan `scan` (counted from 1).
    static std::string tooManyScans(int scan);

    // Installs the manager into the object (before jpeg_create_*) and returns it.
    jpeg_error_mgr* install(j_common_ptr cinfo) noexcept;
    // Also budgets the scans of a decompressor (after jpeg_create_decompress).
    void installProgressLimit(j_decompress_ptr cinfo) noexcept;
    // The manager installed into the object.
    static JPEGErrorManager& of(j_common_ptr cinfo) noexcept;
    // Runs f under the trap; a library failure throws std::runtime_error with
    // what + ": " + the library's message.
    template <class F>
    void run(const char* what, F&& f)
    {
        if (!trap.run(f))
            trap.throwFailure(what);
    }

    jpeg_error_mgr manager;  // first: libjpeg hands this address back to the callbacks
    jpeg_progress_mgr progress;
    LibraryErrorTrap trap;
    // A decompressor whose file ended inside its scans: whether the scans read are
    // the whole picture (every component scanned; in a progressive file every
    // coefficient refined to its last bit).  Only meaningful with endedEarly.
    bool scansComplete(j_decompress_ptr cinfo) const noexcept;

    int countedScan = 0;          // the last scan whose blocks are in scanBlocks
    std::uint64_t scanBlocks = 0;  // blocks of all scans so far
    unsigned scannedComponents = 0;  // bit i: component i has been in a scan
    bool endedEarly = false;          // the file ended after its first scan began
};

// A decompressor with its error manager, destroyed with the holder once created.
struct JPEGDecompressor {
    jpeg_decompress_struct cinfo{};
    JPEGErrorManager errors;
    bool created = false;
    ~JPEGDecompressor()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

} // namespace hm
