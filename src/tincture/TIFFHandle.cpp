#include "tincture/TIFFHandle.h"

#include "tincture/StdioFile.h"
#include "tincture/TIFFRawDirectory.h"

#include "util/formatString.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <algorithm>
#include <cstring>
#include <sys/types.h>

namespace hm {

namespace {

using namespace hm::logging;

std::FILE* streamOf(thandle_t h) { return static_cast<std::FILE*>(h); }

tmsize_t readProc(thandle_t h, void* data, tmsize_t size)
{
    return static_cast<tmsize_t>(std::fread(data, 1, static_cast<std::size_t>(size), streamOf(h)));
}

tmsize_t writeProc(thandle_t h, void* data, tmsize_t size)
{
    return static_cast<tmsize_t>(std::fwrite(data, 1, static_cast<std::size_t>(size), streamOf(h)));
}

toff_t seekProc(thandle_t h, toff_t offset, int whence)
{
    if (offset > static_cast<toff_t>(INT64_MAX) || fseeko(streamOf(h), static_cast<off_t>(offset), whence) != 0)
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(ftello(streamOf(h)));
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t h) { return static_cast<toff_t>(streamSize(streamOf(h))); }

// What libtiff may allocate at once while reading: every legitimate allocation holds
// data of the file itself (tags, strip and tile tables, compressed strips and tiles,
// tables at most twice their size in the file) or a buffer of a few megabytes, so only
// a file's unbacked claims reach the limit.
tmsize_t readAllocationLimit(std::FILE* stream)
{
    constexpr toff_t kFloor = toff_t(16) << 20;
    const toff_t twice = 2 * std::min<toff_t>(sizeProc(stream), toff_t(INT64_MAX) / 4);
    return static_cast<tmsize_t>(std::max(kFloor, twice));
}

int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

std::string format(const char* module, const char* fmt, va_list ap)
{
    // Whole: the library's messages start with the file's name, which may be long.
    const std::string text = util::formatString(fmt, ap);
    return module != nullptr && *module != '\0' ? std::string(module) + ": " + text : std::string(text);
}

} // namespace

TIFFHandle::TIFFHandle(std::FILE* stream, const std::string& name, const char* mode)
    : stream_(stream), name_(name), writing_(std::strchr(mode, 'w') != nullptr)
{
    if (!writing_)
        refuseCostlyTIFFDirectories(stream_, name_);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        error_ = "out of memory";
        return;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, errorHandler, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, warningHandler, this);
#ifdef TIFFLIB_AT_LEAST  // came with the limit in 4.5.0; without it the reader's own checks remain
    if (!writing_)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, readAllocationLimit(stream_));
#endif
    // "m": no memory mapping, the procedures above do all the input and output.
    const std::string libraryMode = std::string(mode) + "m";
    tif_ = TIFFClientOpenExt(name_.c_str(), libraryMode.c_str(), stream_, readProc, writeProc, seekProc, closeProc,
                             sizeProc, mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    if (tif_ == nullptr && error_.empty())
        error_ = "not a TIFF file";
}

TIFFHandle::~TIFFHandle()
{
    if (tif_ != nullptr)
        TIFFClose(tif_);
}

bool TIFFHandle::close()
{
    if (tif_ == nullptr)
        return !failed();
    const bool flushed = !writing_ || TIFFFlush(tif_) == 1;
    TIFFClose(tif_);
    tif_ = nullptr;
    if (!flushed && error_.empty())
        error_ = "cannot write the file";
    return flushed && !failed();
}

int TIFFHandle::errorHandler(TIFF*, void* handle, const char* module, const char* fmt, va_list ap)
{
    const std::string text = format(module, fmt, ap);
    HM_LOG(UTIL_EMERGENCY, text);
    auto* self = static_cast<TIFFHandle*>(handle);
    if (self != nullptr && self->error_.empty())
        self->error_ = text;
    return 1;
}

int TIFFHandle::warningHandler(TIFF*, void*, const char* module, const char* fmt, va_list ap)
{
    if (isLogged(UTIL_WARNING))
        HM_LOG(UTIL_WARNING, format(module, fmt, ap));
    return 1;
}

} // namespace hm
