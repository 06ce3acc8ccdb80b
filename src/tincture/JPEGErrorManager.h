#pragma once
// libjpeg's error manager for our readers and writers: a fatal library error, and a
// warning that means the pixels are damaged (a truncated file, corrupt entropy data),
// ends the current LibraryErrorTrap run with the library's message instead of ending
// the process; other warnings and trace messages go to the log.  Progressive files are
// refused after kMaxScans scans, which no real encoder comes near, so that a crafted
// file cannot keep the decoder busy for hours.
//
// One manager per compressor or decompressor, on that object's thread.

#include "tincture/LibraryErrorTrap.h"

#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

namespace hm {

struct JPEGErrorManager {
    static constexpr int kMaxScans = 1000;

    // Installs the manager into the object (before jpeg_create_*) and returns it.
    jpeg_error_mgr* install(j_common_ptr cinfo) noexcept;
    // Also limits the scans of a decompressor.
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
