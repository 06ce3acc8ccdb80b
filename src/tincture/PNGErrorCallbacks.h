#pragma once
// libpng's error and warning callbacks for our reader and writer.  The error pointer
// given to png_create_*_struct is the LibraryErrorTrap of the caller: an error ends its
// current run with libpng's message (libpng's own jump buffer is never used), a
// warning goes to the log.  PNGReadStructs frees a reader's structs on every path.

#include <png.h>

namespace hm {

void pngErrorCallback(png_structp png, png_const_charp message);
void pngWarningCallback(png_structp png, png_const_charp message);

struct PNGReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PNGReadStructs() = default;
    PNGReadStructs(const PNGReadStructs&) = delete;
    PNGReadStructs& operator=(const PNGReadStructs&) = delete;
    ~PNGReadStructs()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

} // namespace hm
