/*
 * Exercises the shared filter element base through a made-up gain element, from XML text to
 * connected filters. An element is first read into its parameter record, then pixelNode makes a
 * filter from a copy of that record, and plumb connects the filter's sources by id through the
 * graph builder. The same element can therefore build again without carrying anything over. The
 * remaining tests hold number parsing to one strict grammar, whatever the locale.
 */
#include "CommaLocale.h"
#include "MessageOf.h"
#include "tincture/NumberVal.h"
#include "tincture/nodes/SourceNamed.h"
#include "tincture/nodes/filter/SimpleFilter.h"
#include "tincture/numberKnobValue.h"
#include "tincture/xml/FilterElement.h"
#include "tincture/xml/parseNumber.h"

#include <gtest/gtest.h>

#include <ostream>

namespace hm {
namespace {

// An element with a parameter record, declared the way every filter element is.
struct GainParams {
    std::string name;
    // The default of 50 on the 0 to 100 scale is 1.0 in the range 0 to 2, the value an element
    // without an amount child must show.
    Knob amount{"amount", "", NumberVal(0, 2, 0, 100, 50)};
    Knob bias{"bias", "", NumberVal(-1, 1, -1, 1, 0)};
};

class Gain : public SimpleFilter<Gain, 1>, public HasSimpleNeeds {
public:
    Gain(GainParams p, ConstPixelNodePtr source) : SimpleFilter<Gain, 1>("Gain", {std::move(source)}), params(std::move(p))
    {
    }
    void print(std::ostream& os) const override { os << "Gain(\"" << params.name << "\")"; }
    GainParams params;
};

class GainNode : public FilterElement<GainNode, GainParams> {
public:
    using Filter = Gain;
    static constexpr const char* kElementName = "gain";
    static constexpr SourceAttribute kSources[] = {{"source", true}};
    static constexpr KnobField<GainParams> kKnobs[] = {&GainParams::amount, &GainParams::bias};
};

std::unique_ptr<GainNode> readGain(const std::string& text)
{
    util::xml::XmlReader reader("gain.xml", text.data(), static_cast<int>(text.size()));
    EXPECT_EQ(reader.read(), 1);
    auto node = std::make_unique<GainNode>();
    EXPECT_EQ(node->read(reader), 1);
    return node;
}

TEST(FilterElementTest, ARecordIsCopiedNamedAndBoundOnEveryBuild)
{
    const auto bound = readGain("<gain id=\"g\" source=\"in\"><amount source=\"strength\">7</amount></gain>");
    // The bias sits inside an element the reader does not know and is still found, so an unknown
    // wrapper does not hide the parameters in it.
    const auto literal = readGain("<gain id=\"h\" source=\"in\"><x><bias>0.25</bias></x><amount>1.5</amount></gain>");
    const auto plain = readGain("<gain id=\"p\" source=\"h\"/>");

    KnobGroup knobs("s");
    knobs.add(Knob("strength", "", NumberVal(0, 1, 0, 100, 40)));
    const PixelNodePtr input = makeSourceNamed("input");
    NodeGraphBuilder ngb(input, "s", knobs, nullptr);
    ngb.addNode("in", *bound, input);
    for (const GainNode* e : {bound.get(), literal.get(), plain.get()})
        e->pixelNode(ngb);
    // Plumbing waits until every filter exists, because a source is looked up by id: p can find h
    // whichever of them comes first.
    for (const GainNode* e : {bound.get(), literal.get(), plain.get()})
        e->plumb(ngb);

    const auto g = ngb.selfNode<Gain>("g");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->id(), "s/g");
    // The binding to "strength" wins over the literal 7 in the same child.
    EXPECT_EQ(g->params.amount.value, knobs.find("strength").value);
    EXPECT_EQ(g->source(0), input);

    const auto h = ngb.selfNode<Gain>("h");
    EXPECT_DOUBLE_EQ(numberKnobValue(h->params.amount), 1.5);
    EXPECT_DOUBLE_EQ(numberKnobValue(h->params.bias), 0.25);
    const auto p = ngb.selfNode<Gain>("p");
    EXPECT_DOUBLE_EQ(numberKnobValue(p->params.amount), 1.0);
    EXPECT_EQ(p->source(0), h);
    // The element's own record keeps its defaults for the next build.
    EXPECT_EQ(literal->params.name, "h");
    EXPECT_DOUBLE_EQ(numberKnobValue(literal->params.amount), 1.0);

    std::ostringstream attributes;
    bound->printAttributes(attributes);
    EXPECT_EQ(attributes.str(), " id=\"g\" source=\"in\"");
    EXPECT_EQ(test::messageOf([&] { ngb.selfNode<Gain>("nothing"); }).find("ASSERT at "), 0u);
}

// Shared by two tests so that the same texts are accepted and refused under the default and the
// comma locale.
void expectStrictNumbers()
{
    for (const char* good : {"1.5", "-2", "+3", "1e3", ".5", "0"})
        EXPECT_NO_THROW(parseNumber(good, "t")) << good;
    // These include spaces on either side, a decimal comma, hex, and 1e400, which is too large for
    // a double. The message quotes the text unchanged.
    for (const char* bad : {"", " 1", "1 ", "12,5", "nan", "NAN", "inf", "-infinity", "1e400", "0x10", "abc", "+-1"})
        EXPECT_EQ(test::messageOf([&] { parseNumber(bad, "<t>"); }), "bad number \"" + std::string(bad) + "\" in <t>");
    EXPECT_EQ(test::messageOf([] { readGain("<gain id=\"g\"><amount>INF</amount></gain>"); }),
              "bad number \"INF\" in <amount>");
}

TEST(FilterElementTest, NumbersAreStrictFiniteAndLocaleFree) { expectStrictNumbers(); }

TEST(FilterElementTest, NumbersAreReadTheSameUnderACommaLocale)
{
    HM_UNDER_COMMA_LOCALE();
    expectStrictNumbers();
    // The list above shows that good texts do not throw; this checks that the fraction is really
    // read and not dropped at the point.
    EXPECT_DOUBLE_EQ(parseNumber("0.25", "t"), 0.25);
}

} // namespace
} // namespace hm
