#include "tincture/JPEGErrorManager.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <jerror.h>

#include <cstddef>
#include <cstdio>

namespace hm {

namespace {

using namespace hm::logging;

JPEGErrorManager& managerOf(j_common_ptr cinfo) { return JPEGErrorManager::of(cinfo); }

[[noreturn]] void failWithMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    managerOf(cinfo).trap.fail(text);
}

void errorExit(j_common_ptr cinfo) { failWithMessage(cinfo); }

// Warnings after which the decoder would hand out invented pixels.
bool damagesPixels(int code)
{
    switch (code) {
    case JWRN_ARITH_BAD_CODE:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
        return true;
    default:
        return false;
    }
}

void emitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0) {
        if (damagesPixels(cinfo->err->msg_code))
            failWithMessage(cinfo);
        cinfo->err->num_warnings++;
    }
    if (level < 0 ? isLogged(UTIL_WARNING) : isLogged(UTIL_DEBUG)) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        HM_LOG(level < 0 ? UTIL_WARNING : UTIL_DEBUG, "JPEG: ", static_cast<const char*>(text));
    }
}

void outputMessage(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    HM_LOG(UTIL_WARNING, "JPEG: ", static_cast<const char*>(text));
}

std::uint64_t blocksOf(const jpeg_component_info& c) { return std::uint64_t(c.width_in_blocks) * c.height_in_blocks; }

// Called before each iMCU row is consumed: the scan in progress is known by then.
void progressMonitor(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    JPEGErrorManager& self = managerOf(cinfo);
    if (d->input_scan_number == self.countedScan || d->comps_in_scan <= 0)
        return;
    self.countedScan = d->input_scan_number;
    for (int i = 0; i < d->comps_in_scan; ++i)
        self.scanBlocks += blocksOf(*d->cur_comp_info[i]);
    std::uint64_t imageBlocks = 0;
    for (int i = 0; i < d->num_components; ++i)
        imageBlocks += blocksOf(d->comp_info[i]);
    if (self.scanBlocks > JPEGErrorManager::kMaxScanPasses * imageBlocks) {
        // fail() leaves by a jump: nothing may be left to destroy here.
        char text[160];
        std::snprintf(text, sizeof text, "%s", JPEGErrorManager::tooManyScans(d->input_scan_number).c_str());
        self.trap.fail(text);
    }
}

} // namespace

std::string JPEGErrorManager::tooManyScans(int scan)
{
    return "JPEG file has too many scans for its size: by scan " + std::to_string(scan) +
           " they decode its blocks more than " + std::to_string(kMaxScanPasses) + " times over";
}

JPEGErrorManager& JPEGErrorManager::of(j_common_ptr cinfo) noexcept
{
    static_assert(offsetof(JPEGErrorManager, manager) == 0);
    return *reinterpret_cast<JPEGErrorManager*>(cinfo->err);
}

jpeg_error_mgr* JPEGErrorManager::install(j_common_ptr cinfo) noexcept
{
    cinfo->err = jpeg_std_error(&manager);
    manager.error_exit = errorExit;
    manager.emit_message = emitMessage;
    manager.output_message = outputMessage;
    return &manager;
}

void JPEGErrorManager::installProgressLimit(j_decompress_ptr cinfo) noexcept
{
    progress = {};
    progress.progress_monitor = progressMonitor;
    countedScan = 0;
    scanBlocks = 0;
    cinfo->progress = &progress;
}

} // namespace hm
