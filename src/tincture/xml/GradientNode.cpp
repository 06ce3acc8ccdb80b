/*
 * Gathers a gradient's settings from two places. The type is an attribute, stored in params when
 * the element is read and printed back from there; the automatic angle and the colours come from
 * child elements and are worked out against a builder in resolveSettings, which writes to the
 * record it is handed.
 */
#include "tincture/xml/GradientNode.h"

#include "tincture/xml/GradientDefNode.h"
#include "tincture/xml/NumNode.h"
#include "tincture/xml/StrNode.h"
#include "tincture/xml/settingNamed.h"

namespace hm {

namespace {

constexpr SettingName kTypes[] = {{"linear", LINEAR}, {"radial", RADIAL}, {"reflected", REFLECTED}, {"diamond", DIAMOND}};
constexpr SettingName kAutoAngles[] = {{"corner", CORNER}, {"long", LONG}, {"short", SHORT}};

// The same grey ramp on every channel, from level `start` to level `end`.
GradientDef greyRamp(double start, double end)
{
    Curve ramp(0, GradientDef::kXScale, GradientDef::kYScale);
    // With rstart 50 and rend 200 the knots are 50 at position 0 and 200 at kXScale; a start above
    // the end gives a falling ramp.
    ramp.addKnot({0, start});
    ramp.addKnot({GradientDef::kXScale, end});
    GradientDef def;
    for (int c = 0; c < 3; ++c)
        def.setGradient(c, ramp);
    return def;
}

} // namespace

void GradientNode::printAttributes(std::ostream& os) const
{
    FilterElement::printAttributes(os);
    os << "  gradient_type=\"";
    printGradientType(os, params.gradientType);
    os << "\"";
}

void GradientNode::declareChildren(util::xml::NodeFactoryTable& t)
{
    t[GradientDefNode::kElementName] = util::xml::makeNode<GradientDefNode>;
    t["autoangle"] = util::xml::makeNode<StrNode>;
    t["rstart"] = util::xml::makeNode<NumNode>;
    t["rend"] = util::xml::makeNode<NumNode>;
}

void GradientNode::readAttributes(util::xml::XmlReader& reader)
{
    params.gradientType = settingNamed(reader.getAttribute("gradient_type"), kTypes, params.gradientType);
}

void GradientNode::resolveSettings(const NodeGraphBuilder& ngb, GradientParams& p) const
{
    p.autoAngle = settingNamed(StrNode::textOf(*this, "autoangle"), kAutoAngles, p.autoAngle);
    // A gradientdef wins even over a complete rstart and rend pair. One of the two alone counts
    // for nothing: rstart 50 without rend still gives 0 to kYScale.
    if (auto def = GradientDefNode::first(*this, ngb, describe(ngb)))
        p.gradientDef = std::move(*def);
    else if (firstNamed("rstart") != nullptr && firstNamed("rend") != nullptr)
        p.gradientDef = greyRamp(NumNode::valueOf(*this, "rstart", 0), NumNode::valueOf(*this, "rend", 0));
    else
        p.gradientDef = greyRamp(0, GradientDef::kYScale);
}

} // namespace hm
