#pragma once
// A colour cube: 33 x 33 x 33 RGB8 cells, indexed [r][g][b] with b varying fastest.
// Vertex k of an axis stands for the input level 8 k, so vertex 32 lies one step beyond
// 255 and the cube has 32 cells per axis.  A new cube is all zeros.  A plain value; a
// decoded cube is shared read-only by any number of threads.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hm {

struct ColorCube {
    static constexpr int kCells = 32;
    static constexpr int kVertices = kCells + 1;

    // The three output bytes of vertex (r, g, b), each 0 .. 32.
    const std::uint8_t* at(int r, int g, int b) const noexcept { return &cells[offset(r, g, b)]; }
    std::uint8_t* at(int r, int g, int b) noexcept { return &cells[offset(r, g, b)]; }

    // Distances, in bytes, from a vertex to its neighbour one step up each axis.
    static constexpr std::ptrdiff_t kRedStep = 3 * kVertices * kVertices;
    static constexpr std::ptrdiff_t kGreenStep = 3 * kVertices;
    static constexpr std::ptrdiff_t kBlueStep = 3;

    std::vector<std::uint8_t> cells = std::vector<std::uint8_t>(std::size_t(3) * kVertices * kVertices * kVertices);

private:
    static constexpr std::size_t offset(int r, int g, int b) noexcept
    {
        return std::size_t(r) * kRedStep + std::size_t(g) * kGreenStep + std::size_t(b) * kBlueStep;
    }
};

} // namespace hm
