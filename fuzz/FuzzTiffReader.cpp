// libFuzzer target: readTIFF on arbitrary bytes.
#include "FuzzReader.h"

#include "tincture/nodes/TIFFReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return hm::fuzz::readOnce(data, size, static_cast<hm::ImagePtr (*)(hm::StdioFile&, hm::PixelPool&)>(hm::readTIFF));
}
