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

// Warnings after which the decoder would hand out invented pixels.  Bytes left over
// before a restart marker or the next scan are what a Huffman stream knocked out of
// step leaves behind: its blocks ended early or late, so the picture is garbled.
// Before the first scan they sit between header segments, and before the end marker
// after scans that are all there, behind the last pixel: they cost none.
bool damagesPixels(j_common_ptr cinfo, int code)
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
    case JWRN_EXTRANEOUS_DATA: {
        if (!cinfo->is_decompressor)
            return false;
        const auto d = reinterpret_cast<j_decompress_ptr>(cinfo);
        return d->input_scan_number > 0 &&
               (cinfo->err->msg_parm.i[1] != JPEG_EOI || !JPEGErrorManager::of(cinfo).scansComplete(d));
    }
    default:
        return false;
    }
}

[[noreturn]] void failAsDamaged(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    char sentence[JMSG_LENGTH_MAX + 96];
    std::snprintf(sentence, sizeof sentence, "%s; the file is %s and its picture cannot be read whole", text,
                  cinfo->err->msg_code == JWRN_JPEG_EOF ? "cut off" : "damaged");
    managerOf(cinfo).trap.fail(sentence);
}

// The components of the scan being read, added to those read before.
void noteScanComponents(j_decompress_ptr d, JPEGErrorManager& self)
{
    for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
        if (d->cur_comp_info[i] != nullptr && d->cur_comp_info[i]->component_index < 32)
            self.scannedComponents |= 1u << d->cur_comp_info[i]->component_index;
}

void emitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0) {
        JPEGErrorManager& self = managerOf(cinfo);
        const int code = cinfo->err->msg_code;
        // The end of the file inside the scans: whole scans read so far may be all the
        // picture (a file without its end marker).  The library goes on as if it came;
        // missing data then draws a damage warning, told as the end of the file, and
        // missing scans are found by the reader at the end (scansComplete).
        if (code == JWRN_JPEG_EOF && cinfo->is_decompressor &&
            reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > 0) {
            self.endedEarly = true;
            noteScanComponents(reinterpret_cast<j_decompress_ptr>(cinfo), self);
        } else if (damagesPixels(cinfo, code)) {
            if (self.endedEarly)
                cinfo->err->msg_code = JWRN_JPEG_EOF;
            failAsDamaged(cinfo);
        }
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
    noteScanComponents(d, self);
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

bool JPEGErrorManager::scansComplete(j_decompress_ptr cinfo) const noexcept
{
    if (!cinfo->progressive_mode)
        return cinfo->num_components < 32 && scannedComponents == (1u << cinfo->num_components) - 1;
    // Every coefficient of every component refined down to its last bit.
    if (cinfo->coef_bits == nullptr)
        return false;
    for (int c = 0; c < cinfo->num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo->coef_bits[c][k] != 0)
                return false;
    return true;
}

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
    scannedComponents = 0;
    endedEarly = false;
    cinfo->progress = &progress;
}

} // namespace hm
