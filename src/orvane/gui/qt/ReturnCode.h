#pragma once
// The result code an editing or render window writes for its creator, who owns it and
// reads it once the window's event loop has returned.

#include <cstdint>

namespace hm {

using ReturnCode = std::int32_t;

// The user accepted, or the render finished.
constexpr ReturnCode RC_DONE = 0;
// The user cancelled.
constexpr ReturnCode RC_CANCELLED = -128;
// Memory ran out.
constexpr ReturnCode RC_OUT_OF_MEMORY = -108;
// Any other failure of a render.
constexpr ReturnCode RC_RENDER_FAILED = -50;
// 'CANT': any other error that escaped an event handler.
constexpr ReturnCode RC_CANT = 0x43414E54;

} // namespace hm
