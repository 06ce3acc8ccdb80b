// libFuzzer target: the colour-cube decoder on arbitrary bytes (FuzzBodies.h).
#include "FuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return hm::fuzz::colorCube(data, size);
}
