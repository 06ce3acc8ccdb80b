#pragma once
// The blueprint of one stylet of a stylet file.  It shares the ownership of the file's
// element tree, so it stays valid after its factory and the engine are gone (an undo
// entry or a recipe may hold it longer).  Its knobs are made once, from the stylet's
// knob definitions.
//
// Threads: immutable; knobGroups and buildGraph may run on any thread, several at once.

#include "tincture/Blueprint.h"
#include "tincture/KnobGroup.h"

#include <boost/shared_ptr.hpp>

namespace hm {

class StyletDocument;
class StyletNode;

class MyStyletBlueprint : public Blueprint {
public:
    // stylet lies in document.
    MyStyletBlueprint(boost::shared_ptr<const StyletDocument> document, const StyletNode& stylet);

    // One clone of the stylet's knobs.
    KnobGroupVector knobGroups() const override;
    // The stylet's graph over input (not null), with the knobs of groups[0]
    // (std::invalid_argument when groups is empty).  Throws what NodeGraphBuilder
    // refuses, "stylet \"<id>\" has no valid executable graph" included.  The stylet's
    // elements run on 16-bit samples between two ToDepth nodes; the root gives the
    // input's colour mode back.  An input that is such a root (the look before, in a
    // recipe) hands its 16-bit samples on; a stylet whose output is its input gives
    // the input as its root.
    NodeGraphPtr buildGraph(const KnobGroupVector& groups, const PixelNodePtr& input) const override;

    const KnobGroup knobs;

private:
    boost::shared_ptr<const StyletDocument> document_;
    const StyletNode* stylet_;
};

} // namespace hm
