#pragma once
// The 8-bit form of a per-channel lookup: dst sample c of each of `width` RGB8 pixels is
// tables[c][src sample c].  With AVX-512 VBMI, 64 pixels at a time through byte
// permutes over the tables held in registers; elsewhere eight pixels at a time as three
// 64-bit words read and written whole.  src and dst may be the same row but must not
// overlap otherwise; each table has 256 entries.
//
// Threads: pure; any worker, many at once.

#include <array>
#include <cstdint>

namespace hm {

using ChannelTables8 = std::array<const std::uint8_t*, 3>;

void mapChannels8(const ChannelTables8& tables, const std::uint8_t* src, std::uint8_t* dst, int width) noexcept;

} // namespace hm
