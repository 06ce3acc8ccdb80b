#pragma once
// The test host's descriptors as text files, so that a recorded filter call can be
// replayed by a later one: hmhost's --descriptor-out writes one, --descriptor reads it.
//
//   hm-descriptor 1
//   D <count>                       a descriptor, then count times: K <key hex> <value>
//   T <bytes> <text>  F <number>  I <integer>  B <0|1>  C <class hex>
//   E <type hex> <value hex>  O <class hex> D ...  L <count> <values>
//
// Numbers in the C locale, keys and classes as eight hex digits.  References are not
// written (no filter descriptor holds one).  A file that does not read throws
// std::runtime_error; nesting beyond 64 levels and counts beyond the file's size are
// refused.

#include "hosttest/fakehost/FakeDescriptor.h"

#include <string>

namespace hm::fake {

std::string descriptorToText(const Descriptor& d);
Descriptor descriptorFromText(const std::string& text);

} // namespace hm::fake
