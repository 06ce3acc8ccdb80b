#pragma once
// An open libtiff handle over a C stdio stream, with its own error and warning handlers:
// the library's messages go to the log and the first error is kept, so that a failed
// call can be reported with the library's own words.  The handlers belong to the handle,
// not to the process, so several threads may read and write TIFF files at once.
//
// The stream must stay open while the handle lives; the handle never closes it.  One
// thread at a time.

#include <boost/noncopyable.hpp>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <tiffio.h>

namespace hm {

class TIFFHandle : private boost::noncopyable {
public:
    // Opens with the libtiff mode ("r", "w").  get() is null when the library refused
    // the stream; error() says why.  For reading, throws std::runtime_error naming the
    // file first when its tags would cost more than its size to read
    // (refuseCostlyTIFFDirectories).
    TIFFHandle(std::FILE* stream, const std::string& name, const char* mode);
    // Closes the handle if still open.
    ~TIFFHandle();

    TIFF* get() const noexcept { return tif_; }
    // The first error the library reported for this handle.
    bool failed() const noexcept { return !error_.empty(); }
    const std::string& error() const noexcept { return error_; }
    // Writes what the library still buffers (TIFFFlush) and closes.  False when the
    // flush failed; error() then tells why.
    bool close();

    // libtiff's per-handle callbacks: format the whole message, log
    // it as "module: message" and keep the first error.
    static int errorHandler(TIFF* tif, void* handle, const char* module, const char* fmt, va_list ap);
    static int warningHandler(TIFF* tif, void* handle, const char* module, const char* fmt, va_list ap);

private:
    std::FILE* stream_;
    std::string name_;
    std::string error_;
    TIFF* tif_ = nullptr;
    bool writing_ = false;
};

} // namespace hm
