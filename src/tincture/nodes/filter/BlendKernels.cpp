/*
 * Finds the row kernel for a blend mode in tables filled at compile time. The formula list expands
 * into arrays of function pointers, and a lookup at run time checks the range and reads one entry.
 * An array position can stand for a mode because the static_assert ties the list's order to the
 * mode numbers. Callers must test the result for null before calling it.
 */
#include "tincture/nodes/filter/BlendKernels.h"

#include <array>
#include <type_traits>

namespace hm {
namespace {

template <class... F>
constexpr bool inModeOrder(blend::FormulaList<F...>)
{
    int i = 0;
    // The fold runs left to right, so the first formula must carry mode 0, the next 1 and so on; a
    // list of the wrong length fails before that.
    return sizeof...(F) == kBlendModeCount && ((static_cast<int>(F::kMode) == i++) && ...);
}
static_assert(inModeOrder(blend::AllFormulas{}), "the formula list must follow the mode numbers");

// The kernel of formula F, or null when it has none; W is void for the unmasked kernel.
template <class F, class Px, class W>
constexpr auto kernelOf() noexcept
{
    using Kernel = std::conditional_t<std::is_void_v<W>, BlendRowKernel<Px>, MaskedBlendRowKernel<Px>>;
    // A typed null fills the slot of a mode without a formula, so the modes after it keep their
    // positions.
    if constexpr (!blend::kHasFormula<F, Px>)
        return Kernel{};
    else if constexpr (std::is_void_v<W>)
        return Kernel{&blend::blendRow<F, Px>};
    else
        return Kernel{&blend::maskedBlendRow<F, Px, W>};
}

// One table per pixel kind and mask kind, indexed by mode number.
template <class Px, class W, class... F>
constexpr auto tableOf(blend::FormulaList<F...>) noexcept
{
    return std::array{kernelOf<F, Px, W>()...};
}

template <class Table>
constexpr auto entry(const Table& table, BlendMode mode) noexcept
{
    // A BlendMode can hold a number outside its enumerators, so both ends are checked: 21 reads
    // the last entry, 22 and -1 give null.
    const auto i = static_cast<std::int32_t>(mode);
    return i >= 0 && i < kBlendModeCount ? table[i] : nullptr;
}

} // namespace

template <class Px>
BlendRowKernel<Px> blendRowKernel(BlendMode mode) noexcept
{
    static constexpr auto kTable = tableOf<Px, void>(blend::AllFormulas{});
    return entry(kTable, mode);
}

template <class Px>
MaskedBlendRowKernel<Px> maskedBlendRowKernel(BlendMode mode, std::int32_t maskColorMode) noexcept
{
    static constexpr auto kRGB8 = tableOf<Px, blend::WeightOfRGB8>(blend::AllFormulas{});
    static constexpr auto kRGB16 = tableOf<Px, blend::WeightOfRGB16>(blend::AllFormulas{});
    static constexpr auto kMask = tableOf<Px, blend::WeightOfMask>(blend::AllFormulas{});
    switch (maskColorMode) {
    case ColorMode::RGB8:
        return entry(kRGB8, mode);
    case ColorMode::RGB16:
        return entry(kRGB16, mode);
    case ColorMode::Mask:
        return entry(kMask, mode);
    default:
        return nullptr;
    }
}

template BlendRowKernel<RGB8> blendRowKernel<RGB8>(BlendMode) noexcept;
template BlendRowKernel<RGB16> blendRowKernel<RGB16>(BlendMode) noexcept;
template MaskedBlendRowKernel<RGB8> maskedBlendRowKernel<RGB8>(BlendMode, std::int32_t) noexcept;
template MaskedBlendRowKernel<RGB16> maskedBlendRowKernel<RGB16>(BlendMode, std::int32_t) noexcept;

} // namespace hm
