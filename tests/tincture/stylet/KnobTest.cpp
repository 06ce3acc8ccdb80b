/*
 * Checks knob values on their own, without rendering: their printed form, the mapping between a
 * knob's range and its interface units, the reads as double, int and float, and what copies share.
 * A number knob is built from its range, its interface range and a value held in interface units;
 * the readers map that value back onto the range. Failed casts and lookups are checked by the text
 * or type of what they throw.
 */
#include "MessageOf.h"
#include "tincture/KnobGroupVector.h"
#include "tincture/NumberVal.h"
#include "tincture/PointListVal.h"
#include "tincture/numberKnobValue.h"

#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <sstream>
#include <typeinfo>

namespace hm {
namespace {

Knob number(const std::string& name, double min, double max, double uiMin, double uiMax, double value)
{
    return Knob(name, "", NumberVal(min, max, uiMin, uiMax, value));
}

std::string printed(const Knob& k)
{
    std::ostringstream s;
    printKnob(s, k);
    return s.str();
}

double valueOf(const Knob& k) { return knob_cast<NumberVal>(k)->value; }

TEST(KnobTest, NumberValuesPrintAssignAndCloneAllFiveMembers)
{
    EXPECT_EQ(printed(number("amount", 0, 1, 0, 100, 25)), "\"amount\":{0:1,0:100=25}");

    NumberVal a(0, 1, 0, 100, 25);
    a.assign(NumberVal(-5, 5, 1, 2, 1.5));
    std::ostringstream s;
    a.print(s);
    EXPECT_EQ(s.str(), "{-5:5,1:2=1.5}");
    // The mismatched assignment throws before it changes the target, so the 1.5 from the earlier
    // assignment survives and is what the clone below copies.
    EXPECT_EQ(test::messageOf([&] { a.assign(PointListVal()); }), "Attempted bad Knob-to-Val<double> assignment");
    EXPECT_EQ(a.value, 1.5);

    const KnobValuePtr copy = a.clone();
    a.value = 9;
    EXPECT_EQ(dynamic_cast<NumberVal&>(*copy).value, 1.5);
}

TEST(KnobTest, SetFromRangeStoresUserInterfaceUnits)
{
    struct Case {
        double min, max, uiMin, uiMax, x, stored;
    };
    // The stored value is uiMin plus x's fraction of the range times the interface width: 50 in
    // 0..100 is half, stored as 0.5 in 0..1. Nothing is clamped, so 2 in 0..1 stores 200. An empty
    // range, 3..3, has no fraction to take and stores uiMin, 7.
    for (const Case& c : {Case{0, 1, 0, 100, 0.5, 50}, Case{0, 100, 0, 1, 50, 0.5}, Case{0, 1, 0, 100, 2, 200},
                          Case{3, 3, 7, 9, 42, 7}, Case{0, 1, 5, 5, 0.25, 5}}) {
        NumberVal v(c.min, c.max, c.uiMin, c.uiMax, 0);
        v.setFromRange(c.x);
        EXPECT_DOUBLE_EQ(v.value, c.stored) << c.min << ".." << c.max << " x=" << c.x;
    }
}

TEST(KnobTest, KnobReadersMapOntoTheRange)
{
    struct Case {
        Knob knob;
        double number;
        int asInt;
        float asFloat;
    };
    const double huge = 1e300;
    // With interface range 5..5 there is nothing to scale by, so the value passes through. Int
    // reads cut toward zero (-1.5 gives -1), and values too large for int or float stop at that
    // type's limits.
    const Case cases[] = {
        {number("k", 0, 100, 0, 1, 0.25), 25, 25, 25.0f},
        {number("k", 0, 1, 0, 100, 150), 1.5, 1, 1.5f},
        {number("k", 0, 1, 5, 5, 2.7), 2.7, 2, 2.7f},
        {number("k", 0, 1, 5, 5, -1.5), -1.5, -1, -1.5f},
        {number("k", 0, 1, 0, 1, 0.1), 0.1, 0, 0.1f},
        {number("k", 0, 1, 5, 5, huge), huge, std::numeric_limits<int>::max(), std::numeric_limits<float>::max()},
        {number("k", 0, 1, 5, 5, -huge), -huge, std::numeric_limits<int>::min(), -std::numeric_limits<float>::max()},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(numberKnobValue(c.knob), c.number) << printed(c.knob);
        EXPECT_EQ(knobInt(c.knob), c.asInt) << printed(c.knob);
        EXPECT_EQ(numberKnobValueInt(c.knob), c.asInt) << printed(c.knob);
        EXPECT_EQ(knobFloat(c.knob), c.asFloat) << printed(c.knob);
    }
    EXPECT_EQ(knobInt(number("k", 0, 1, 5, 5, std::numeric_limits<double>::quiet_NaN())), 0);
}

TEST(KnobTest, CastsAndLookupsReportWhatIsMissing)
{
    const Knob points("rgb", "", PointListVal({{0, 0}, {128, 140}}));
    EXPECT_EQ(printed(points), "\"rgb\":[(0, 0), (128, 140)]");
    EXPECT_EQ(test::messageOf([&] { knob_cast<NumberVal>(points); }), "knob_cast<hm::NumberVal> failed");
    EXPECT_EQ(test::messageOf([&] { printKnob(std::cout, Knob("x", "", KnobValuePtr())); }),
              "knob_cast<hm::KnobValue> failed");
    EXPECT_THROW(PointListVal().assign(NumberVal()), std::bad_cast);
    EXPECT_THROW(numberKnobValue(points), KnobCastFailed);

    const KnobGroup empty("g");
    EXPECT_EQ(test::messageOf([&] { empty.find("amount"); }), "KnobGroup not found: amount");
    EXPECT_EQ(test::messageOf([&] { empty.find(""); }), "KnobGroup not found: ");
}

TEST(KnobTest, GroupsShareOnCopyAndNotOnClone)
{
    KnobGroup g("warm");
    g.add(number("amount", 0, 1, 0, 100, 10));
    g.add(Knob("tint", "Tint", NumberVal(0, 1, 0, 100, 1)));
    // Setting an existing name swaps its value in place: position, count and the old empty label
    // stay.
    g.set("amount", "ignored", NumberVal(0, 1, 0, 100, 20).clone());
    ASSERT_EQ(g.knobs.size(), 2u);
    EXPECT_EQ(g.knobs[0].name, "amount");
    EXPECT_EQ(g.knobs[0].label, "");
    EXPECT_EQ(valueOf(g.find("amount")), 20);

    KnobGroupVector groups{g};
    const KnobGroupVector deep = groups.deepCopy();
    const KnobGroupVector plain = groups;
    // The cast drops const to write through the shared pointer. The plain copy and g itself see
    // 77, so a clone of g taken afterwards does too; the deep copy made earlier keeps 1.
    boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(groups[0].find("tint")))->value = 77;
    EXPECT_EQ(valueOf(plain[0].find("tint")), 77);
    EXPECT_EQ(valueOf(deep[0].find("tint")), 1);
    EXPECT_EQ(valueOf(g.clone().find("tint")), 77);
    EXPECT_EQ(deep[0].name, "warm");
}

} // namespace
} // namespace hm
