#pragma once
// Two small stylets for the item models' tests: "warm" (amount 0..100 at 50, tint
// -10..10 at 0) and "cool" (depth 0..10 at 3).

#include "tincture/stylet/StyletFixtures.h"

#include <string>

namespace hm::test {

inline std::string warmAndCoolStylets()
{
    return styletFile({stylet("warm", "Warm",
                              numberKnob("amount", "Amount", 0, 1, 0, 100, 50) +
                                  numberKnob("tint", "Tint", -1, 1, -10, 10, 0),
                              copyChain()),
                       stylet("cool", "Cool", numberKnob("depth", "Depth", 0, 1, 0, 10, 3), copyChain())});
}

} // namespace hm::test
