// libFuzzer target: the stylet file reader on arbitrary bytes, each stylet rendered (FuzzBodies.h).
#include "FuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return hm::fuzz::styletFile(data, size);
}
