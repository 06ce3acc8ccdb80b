/*
 * Passes libpng's errors to the LibraryErrorTrap held as its error pointer, and its warnings to
 * the log, a null message as empty text.
 */
#include "tincture/PNGErrorCallbacks.h"

#include "tincture/LibraryErrorTrap.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm {

namespace {
}

void pngErrorCallback(png_structp png, png_const_charp message)
{
    static_cast<LibraryErrorTrap*>(png_get_error_ptr(png))->fail(message);
}

void pngWarningCallback(png_structp, png_const_charp message)
{
    HM_LOG(UTIL_WARNING, "PNG: ", message != nullptr ? message : "");
}

} // namespace hm
