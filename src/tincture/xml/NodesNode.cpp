/*
 * Fills the table that decides which class reads each element inside the container, keyed by
 * element name. Most classes supply their own name through addElements, while a few entries are
 * written by hand. A new filter element needs its include and a place in one of the lists.
 */
#include "tincture/xml/NodesNode.h"

#include "tincture/xml/AddGrainNode.h"
#include "tincture/xml/AutoLevelsNode.h"
#include "tincture/xml/BlendNode.h"
#include "tincture/xml/BlurNode.h"
#include "tincture/xml/ChannelMixNode.h"
#include "tincture/xml/ColorRangeNode.h"
#include "tincture/xml/CopyNode.h"
#include "tincture/xml/CurvesNode.h"
#include "tincture/xml/FindEdgesNode.h"
#include "tincture/xml/GradientMapNode.h"
#include "tincture/xml/GradientNode.h"
#include "tincture/xml/GreyMixerNode.h"
#include "tincture/xml/GreyThroughLabNode.h"
#include "tincture/xml/HighPassNode.h"
#include "tincture/xml/HistogramNode.h"
#include "tincture/xml/HueSatNode.h"
#include "tincture/xml/InNode.h"
#include "tincture/xml/InvertNode.h"
#include "tincture/xml/LevelsNode.h"
#include "tincture/xml/Lut3Node.h"
#include "tincture/xml/LutNode.h"
#include "tincture/xml/MedianBlurNode.h"
#include "tincture/xml/OutNode.h"
#include "tincture/xml/PhotoFilterNode.h"
#include "tincture/xml/RadialBlurNode.h"
#include "tincture/xml/ReduceNoiseNode.h"
#include "tincture/xml/SolidColorNode.h"
#include "tincture/xml/SurfaceBlurNode.h"
#include "tincture/xml/ThresholdNode.h"
#include "tincture/xml/UnsharpMaskNode.h"
#include "tincture/xml/VariableBlurNode.h"

namespace hm {

namespace {

// The fold over the comma operator makes one assignment per class, in the order listed. Being
// assignments, two classes with the same name would not clash: the later one would take the entry.
template <class... Element>
void addElements(util::xml::NodeFactoryTable& t)
{
    ((t[Element::kElementName] = util::xml::makeNode<Element>), ...);
}

} // namespace

NodesNode::NodesNode()
{
    initFactories([](util::xml::NodeFactoryTable& t) {
        t["in"] = util::xml::makeNode<InNode>;
        // The name is spelled out because OutNode itself declares no kElementName for addElements
        // to read.
        t["out"] = util::xml::makeNode<OutNode>;
        addElements<AddGrainNode, AutoLevelsNode, BlendNode, ChannelMixNode, ColorRangeNode, CopyNode, GreyMixerNode,
                    GreyThroughLabNode, HistogramNode, HueSatNode, InvertNode, Lut3Node, LutNode, PhotoFilterNode,
                    SolidColorNode>(t);
        addElements<CurvesNode, GradientNode, GradientMapNode, LevelsNode>(t);
        addElements<BlurNode, FindEdgesNode, HighPassNode, MedianBlurNode, RadialBlurNode, ReduceNoiseNode,
                    SurfaceBlurNode, ThresholdNode, UnsharpMaskNode, VariableBlurNode>(t);
        // A second name for the same class, so elements written either way are read by
        // SurfaceBlurNode.
        t[SurfaceBlurNode::kOtherName] = util::xml::makeNode<SurfaceBlurNode>;
    });
}

} // namespace hm
