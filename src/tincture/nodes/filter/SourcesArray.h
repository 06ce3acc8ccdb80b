#pragma once
// The source nodes of a filter, source 1 first; a slot may be empty.  Filled by the
// constructor or, while a graph is being built, by setSource; read-only once the graph
// is handed to a run.

#include "tincture/PixelNode.h"

#include <array>

namespace hm {

template <int N>
class SourcesArray {
public:
    using Array = std::array<ConstPixelNodePtr, N>;

    // Slot k counts from 0 (source 1 is slot 0).
    const ConstPixelNodePtr& source(int k) const { return sources_.at(k); }
    const Array& sources() const noexcept { return sources_; }
    // Graph building only (the element builders connect sources after construction).
    void setSource(int k, ConstPixelNodePtr node) { sources_.at(k) = std::move(node); }

protected:
    explicit SourcesArray(Array sources) : sources_(std::move(sources)) {}

    Array sources_;
};

} // namespace hm
