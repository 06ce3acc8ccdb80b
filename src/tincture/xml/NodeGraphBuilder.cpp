/*
 * Turns a stylet's element tree into pixel nodes joined to one another, and hands the elements the
 * knobs for their parameters. A walk over the tree fills elements_ and pixelNodes_, two maps with
 * the same ids as keys; the output lookup, the source check and the plumb calls read them, so they
 * have to wait for the end of the walk. The check throws ahead of the first plumb call, so a
 * stylet it refuses is left unconnected. Parameter lookups go through boundKnob, which picks
 * between a stylet knob, a literal number and the default.
 */
#include "tincture/xml/NodeGraphBuilder.h"

#include "tincture/NumberVal.h"
#include "tincture/xml/NumNode.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace hm {

using logging::formatPointer;

NodeGraphBuilder::NodeGraphBuilder(PixelNodePtr input, std::string styletId, const KnobGroup& knobs,
                                   const StyletDocument* root)
    : input_(std::move(input)), styletId_(std::move(styletId)), knobs_(&knobs), root_(root)
{
}

PixelNodePtr NodeGraphBuilder::build(const util::xml::Node& stylet)
{
    createNodes(stylet);
    // A stylet without an output element skips this and keeps the null output_ it was constructed
    // with, so both kinds of failure meet in the test below.
    if (outputNamed_) {
        const auto i = pixelNodes_.find(outputId_);
        output_ = i != pixelNodes_.end() ? i->second : PixelNodePtr();
    }
    HM_LOG(XML_INFO, "setOutput ", outputId_, " ", formatPointer(output_.get()));
    if (!output_) {
        HM_LOG(XML_EMERGENCY, "stylet \"", styletId_, "\" has no valid executable graph");
        // The element at fault, so that the stylet's author knows what to mend.
        throw std::runtime_error("stylet \"" + styletId_ + "\" has no valid executable graph: " +
                                 (outputNamed_ ? "<out source=\"" + outputId_ + "\"> names no element"
                                               : std::string("it has no <out> element")));
    }
    checkSources();
    for (const auto& [id, element] : elements_)
        element->plumb(*this);
    return output_;
}

void NodeGraphBuilder::createNodes(const util::xml::Node& node)
{
    // An element of another class makes no node, but its children are still visited, so plumbed
    // elements are found at any depth.
    if (const auto* plumbed = dynamic_cast<const PlumbedNode*>(&node))
        plumbed->pixelNode(*this);
    for (const util::xml::Node& child : node.children)
        createNodes(child);
}

void NodeGraphBuilder::addNode(const std::string& id, const PlumbedNode& element, PixelNodePtr node)
{
    HM_LOG(XML_INFO, "addNode ", id, " ", formatPointer(&element), " ", formatPointer(node.get()));
    // Counts calls, not distinct ids, so a replaced element uses up a place too. With a limit of
    // 4096 the 4096th call passes and the 4097th throws before either map changes.
    if (++added_ > kMaxElements)
        throw std::runtime_error("stylet \"" + styletId_ + "\" has more than " + std::to_string(kMaxElements) +
                                 " elements");
    // Only the address is kept, so the element tree must outlive the build.
    const auto [i, added] = elements_.insert_or_assign(id, &element);
    if (!added)
        HM_LOG(XML_WARNING, "stylet \"", styletId_, "\": two elements have the id \"", id,
               "\"; the later one replaces the earlier");
    // Replaces under the same id as above; otherwise an element would be plumbed against the node
    // of the one it displaced.
    pixelNodes_[id] = std::move(node);
}

void NodeGraphBuilder::setOutput(const std::string& id)
{
    // A second call overwrites the first, so the last output element in the walk decides. The flag
    // is separate from the id because an empty id still counts as named and gets its own message.
    outputId_ = id;
    outputNamed_ = true;
}

PixelNodePtr NodeGraphBuilder::sourceNode(const std::string& id) const
{
    HM_LOG(XML_RIDICULOUS, "NGB::sourceNode(\"", id, "\")");
    const auto i = pixelNodes_.find(id);
    return i != pixelNodes_.end() ? i->second : PixelNodePtr();
}

std::string NodeGraphBuilder::describe(const std::string& tag, const std::string& id) const
{
    return "stylet \"" + styletId_ + "\": <" + tag + " id=\"" + id + "\">";
}

std::string NodeGraphBuilder::describe(const std::string& id) const
{
    // The question mark stands for the tag of an id that is not registered; checkSources passes
    // only registered ids.
    const auto i = elements_.find(id);
    return describe(i != elements_.end() ? i->second->elementName() : "?", id);
}

// Tests each reference by itself first, then looks for cycles among them. It changes no member, so
// a throw leaves the maps as they were.
void NodeGraphBuilder::checkSources() const
{
    for (const auto& [id, element] : elements_)
        for (const PlumbedNode::SourceRef& ref : element->sourceRefs()) {
            if (ref.id.empty() && ref.required)
                throw std::runtime_error(describe(id) + " has no " + ref.attribute);
            if (ref.id.empty())
                continue;
            const auto node = pixelNodes_.find(ref.id);
            if (node == pixelNodes_.end())
                throw std::runtime_error(describe(id) + " " + ref.attribute + "=\"" + ref.id +
                                         "\" names no element");
            // Without an accepts function any registered node will do. With one, a null node is
            // refused before it could be dereferenced.
            if (ref.kind.accepts != nullptr && (!node->second || !ref.kind.accepts(*node->second)))
                throw std::runtime_error(describe(id) + " " + ref.attribute + "=\"" + ref.id + "\" names no " +
                                         ref.kind.kind);
        }
    // Depth-first over the source references, without recursion: a file decides how
    // long a chain is.
    enum class Mark { Unseen, Open, Done };
    // A missing entry is created as Unseen, the enumerator with value zero.
    std::map<std::string, Mark> marks;
    for (const auto& [start, unused] : elements_) {
        if (marks[start] != Mark::Unseen)
            continue;
        // One element on the current path: its own copy of the references and the index of the
        // next one to follow.
        struct Frame {
            std::string id;
            std::vector<PlumbedNode::SourceRef> refs;
            std::size_t next;
        };
        std::vector<Frame> stack{{start, elements_.at(start)->sourceRefs(), 0}};
        marks[start] = Mark::Open;
        while (!stack.empty()) {
            // This reference points into the vector, so it must not be used after the push_back or
            // pop_back below.
            Frame& top = stack.back();
            if (top.next == top.refs.size()) {
                marks[top.id] = Mark::Done;
                stack.pop_back();
                continue;
            }
            // The index moves on before the descent, so the walk resumes with the following
            // reference when it comes back to this frame.
            const std::string next = top.refs[top.next++].id;
            const auto element = elements_.find(next);
            if (next.empty() || element == elements_.end())
                continue;
            Mark& mark = marks[next];
            // Open means the element is still on the stack. If a reads b and b reads a, then a and
            // b are both open when b's reference leads back to a, and the error names a. An
            // element reached again by a second path is Done and is skipped.
            if (mark == Mark::Open)
                throw std::runtime_error(describe(next) + " is part of a cycle of sources");
            if (mark == Mark::Unseen) {
                mark = Mark::Open;
                stack.push_back({next, element->second->sourceRefs(), 0});
            }
        }
    }
}

namespace {

// A stylet knob's value comes from a recipe or a host's recorded step and is kept as
// read; what the filters get is held to the knob's range.  In range, the knob itself.
Knob heldToRange(const Knob& knob)
{
    const auto number = boost::dynamic_pointer_cast<const NumberVal>(knob.value);
    if (!number)
        return knob;
    double held = number->clamped(number->value);
    // A one-point interface range hands the value over unchanged, in range units.
    if (number->uiMin == number->uiMax && number->min != number->max)
        held = std::clamp(held, std::min(number->min, number->max), std::max(number->min, number->max));
    // NaN compares unequal to everything, its clamp included.
    if (held == number->value)
        return knob;
    // The value is written into a clone because the knob found in the group shares its value with
    // the recipe. With a one-point interface range, limits 0 and 1 and a value of 1.5, the filter
    // gets a clone holding 1 and the recipe keeps 1.5.
    Knob copy = knob.clone();
    boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(copy))->value = held;
    return copy;
}

} // namespace

Knob NodeGraphBuilder::knobChild(const util::xml::Node& element, const Knob& dflt) const
{
    return boundKnob(element, dflt, false);
}

Knob NodeGraphBuilder::tableKnobChild(const util::xml::Node& element, const Knob& dflt) const
{
    return boundKnob(element, dflt, true);
}

Knob NodeGraphBuilder::boundKnob(const util::xml::Node& element, const Knob& dflt, bool clampLiteral) const
{
    const auto* num = dynamic_cast<const NumNode*>(element.firstNamed(dflt.name));
    if (num == nullptr)
        return dflt;
    // An empty source is a literal number, never a knob (even one without a name).
    if (!num->source.empty()) {
        // A source that names no knob is not an error: the element's own number is used instead,
        // as if it had no source.
        try {
            return heldToRange(knobs_->find(num->source));
        } catch (const Knob::NotFound&) {
        }
    }
    Knob literal = dflt.clone();
    const auto v = boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(literal));
    // The limits are put in order first, since std::clamp is undefined when the lower one exceeds
    // the upper. For a default with range 0 to 10, a written 12 becomes 10 when clampLiteral is
    // set and stays 12 otherwise.
    v->setFromRange(clampLiteral ? std::clamp(num->value, std::min(v->min, v->max), std::max(v->min, v->max))
                                 : num->value);
    return literal;
}

} // namespace hm
