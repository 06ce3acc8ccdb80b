#pragma once
// The product version built into the programs: shown in the window titles and sent by
// the version check and the downloader.

namespace hm {

inline constexpr const char* clientVersion = "1.3.3";

} // namespace hm
