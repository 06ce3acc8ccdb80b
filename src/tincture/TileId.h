#pragma once
// Names one tile of one node's image in one graph run: bits 0-11 hold the node number,
// bits 12-31 the tile index in that node's grid.  A plain value; safe on any thread.

#include "util/Assert.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace hm {

class TileId {
public:
    static constexpr int kNodeBits = 12;
    static constexpr int kMaxNode = (1 << kNodeBits) - 1;          // 4095
    static constexpr int kMaxIndex = (1 << (32 - kNodeBits)) - 1;  // 1048575

    constexpr TileId() noexcept = default;

    // Throws (assertion) for a node or index that does not fit its bits: a truncated
    // field would silently name another tile.
    constexpr TileId(int node, int index) : value_(pack(node, index)) {}

    static constexpr TileId fromValue(std::uint32_t v) noexcept
    {
        TileId id;
        id.value_ = v;
        return id;
    }

    constexpr std::uint32_t value() const noexcept { return value_; }
    constexpr int node() const noexcept { return static_cast<int>(value_ & kMaxNode); }
    constexpr int index() const noexcept { return static_cast<int>(value_ >> kNodeBits); }

    friend constexpr bool operator==(TileId, TileId) = default;

private:
    static constexpr std::uint32_t pack(int node, int index)
    {
        HM_ASSERT(node >= 0 && node <= kMaxNode);
        HM_ASSERT(index >= 0 && index <= kMaxIndex);
        return static_cast<std::uint32_t>(node) | static_cast<std::uint32_t>(index) << kNodeBits;
    }

    std::uint32_t value_ = 0;
};

// "%d'%d" with node and index, for log lines.
std::string formatTileId(TileId id);
// "[" node "'" index "]", for lists of tiles.
std::ostream& formatTileIdBracketed(std::ostream& os, TileId id);
// Same text as formatTileId.
std::ostream& operator<<(std::ostream& os, TileId id);

} // namespace hm

// The engine's sets and maps hash a TileId as its 32-bit value.
template <>
struct std::hash<hm::TileId> {
    std::size_t operator()(hm::TileId id) const noexcept { return id.value(); }
};
