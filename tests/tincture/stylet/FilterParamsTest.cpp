/*
 * Pins what default-constructed filter parameter records hold, so that a changed default shows up
 * as a failing test. effective() turns chosen knobs of a record into pairs of name and number, and
 * one table sets these beside the expected pairs; defaults that are not numbers are checked singly
 * after it. Two further tests cover how records share their knobs when copied and how the gradient
 * enumerations print, including values outside them.
 */
#include "tincture/nodes/filter/AddGrainParams.h"
#include "tincture/nodes/filter/AutoLevelsParams.h"
#include "tincture/nodes/filter/BlendParams.h"
#include "tincture/nodes/filter/BlurParams.h"
#include "tincture/nodes/filter/ChannelMixParams.h"
#include "tincture/nodes/filter/ColorRangeParams.h"
#include "tincture/nodes/filter/CurvesParams.h"
#include "tincture/nodes/filter/GradientParams.h"
#include "tincture/nodes/filter/GradientType.h"
#include "tincture/nodes/filter/GreyMixerParams.h"
#include "tincture/nodes/filter/HighPassParams.h"
#include "tincture/nodes/filter/HueSatParams.h"
#include "tincture/nodes/filter/LevelsParams.h"
#include "tincture/nodes/filter/MedianBlurParams.h"
#include "tincture/nodes/filter/PhotoFilterParams.h"
#include "tincture/nodes/filter/RadialBlurParams.h"
#include "tincture/nodes/filter/ReduceNoiseParams.h"
#include "tincture/nodes/filter/SolidColorParams.h"
#include "tincture/nodes/filter/SurfaceBlurParams.h"
#include "tincture/nodes/filter/ThresholdParams.h"
#include "tincture/nodes/filter/UnsharpMaskParams.h"
#include "tincture/nodes/filter/VariableBlurParams.h"
#include "tincture/numberKnobValue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

namespace hm {
namespace {

using Effective = std::vector<std::pair<std::string, double>>;

// Every number knob of a record, by name, with the number a filter reads from it.
template <class P, class... K>
Effective effective(const P& p, K P::*... knobs)
{
    // The pack expands in argument order, so the expected list must name its knobs in the same
    // order. Names and numbers are copied out, which lets callers pass a temporary record whose
    // knobs are gone by the time the result is compared.
    return {{(p.*knobs).name, numberKnobValue(p.*knobs)}...};
}

TEST(FilterParamsTest, DefaultsReadAsTheFiltersExpect)
{
    // Each entry holds what was read first and what is expected second. The numbers are those that
    // numberKnobValue() returns, which need not equal the value stored in the knob: a stored 50 in
    // BlurParams' radius reads as 0.25, as the sharing test below shows.
    const std::vector<std::pair<Effective, Effective>> cases = {
        {effective(AddGrainParams(), &AddGrainParams::percent, &AddGrainParams::range, &AddGrainParams::background),
         {{"percent", 0.01}, {"range", 255}, {"background", -1}}},
        {effective(AutoLevelsParams(), &AutoLevelsParams::shadows, &AutoLevelsParams::highlights),
         {{"shadows", 0.001}, {"highlights", 0.001}}},
        {effective(BlendParams(), &BlendParams::amount), {{"amount", 0}}},
        {effective(BlurParams(), &BlurParams::radius, &BlurParams::bluriters), {{"radius", 0}, {"bluriters", 3}}},
        {effective(ColorRangeParams(), &ColorRangeParams::red, &ColorRangeParams::b, &ColorRangeParams::threshval,
                   &ColorRangeParams::fuzzy),
         {{"red", 240}, {"b", 240}, {"threshval", 38.25}, {"fuzzy", 35}}},
        {effective(CurvesParams(), &CurvesParams::amount), {{"amount", 1}}},
        {effective(GradientParams(), &GradientParams::centerx, &GradientParams::centery, &GradientParams::angle,
                   &GradientParams::scale, &GradientParams::aspectfit),
         {{"centerx", 0.5}, {"centery", 0.5}, {"angle", 45}, {"scale", 1}, {"aspectfit", 0}}},
        {effective(GreyMixerParams(), &GreyMixerParams::red, &GreyMixerParams::constant),
         {{"red", 0}, {"constant", 0}}},
        {effective(HighPassParams(), &HighPassParams::brightness), {{"brightness", 127}}},
        {effective(HueSatParams(), &HueSatParams::amount), {{"amount", 1}}},
        {effective(LevelsParams(), &LevelsParams::amount), {{"amount", 1}}},
        {effective(MedianBlurParams(), &MedianBlurParams::radius, &MedianBlurParams::threshval,
                   &MedianBlurParams::levelstep),
         {{"radius", 0.1}, {"threshval", 0}, {"levelstep", 1}}},
        {effective(PhotoFilterParams(), &PhotoFilterParams::red, &PhotoFilterParams::amount),
         {{"red", 255}, {"amount", 1}}},
        {effective(RadialBlurParams(), &RadialBlurParams::amount, &RadialBlurParams::centerx),
         {{"amount", 10}, {"centerx", 0.5}}},
        {effective(ReduceNoiseParams(), &ReduceNoiseParams::amount), {{"amount", 1}}},
        {effective(SolidColorParams(), &SolidColorParams::blue), {{"blue", 0}}},
        {effective(SurfaceBlurParams(), &SurfaceBlurParams::radius, &SurfaceBlurParams::levelstep),
         {{"radius", 0}, {"levelstep", 1}}},
        {effective(ThresholdParams(), &ThresholdParams::threshval), {{"threshval", 127}}},
        {effective(UnsharpMaskParams(), &UnsharpMaskParams::threshval, &UnsharpMaskParams::amount),
         {{"threshval", 0}, {"amount", 0}}},
        {effective(VariableBlurParams(), &VariableBlurParams::radius), {{"radius", 0.03}}},
    };
    for (const auto& [got, expected] : cases) {
        // Fatal on purpose: the loop indexes both lists by the size of the first, so a shorter
        // expected list would be read past its end.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Comparing names as well catches two knobs listed in the wrong order when their
            // defaults agree, as centerx and centery do at 0.5.
            EXPECT_EQ(got[i].first, expected[i].first);
            // Allows a few units in the last place, since scaling a stored value can leave a
            // fraction such as 0.01 slightly off. The name is printed because the table's entries
            // carry no other label.
            EXPECT_DOUBLE_EQ(got[i].second, expected[i].second) << got[i].first;
        }
    }
    EXPECT_EQ(ColorRangeParams().outputMode.mode, ColorMode::RGB8);
    EXPECT_EQ(SolidColorParams().outputMode.mode, ColorMode::RGB8);
    EXPECT_TRUE(ChannelMixParams().channels.empty());
    // Even without points the knob must hold a PointListVal, as the result of the cast is
    // dereferenced at once.
    EXPECT_EQ(knob_cast<PointListVal>(CurvesParams().rgb)->points.size(), 0u);
    // Tested on a definition made by itself, because a default ChannelMixParams has no channels to
    // take one from.
    EXPECT_DOUBLE_EQ(numberKnobValue(MixerChannelDef().constant), 0);
    EXPECT_EQ(GradientParams().gradientType, RADIAL);
    EXPECT_EQ(GradientParams().autoAngle, ANGLE_NULL);
    EXPECT_TRUE(GradientParams().gradientDef.curves[0].getKnots().empty());
}

TEST(FilterParamsTest, RecordsMadeApartShareNothingAndCopiesShareKnobs)
{
    // The order matters: the copy is taken before the change, so it can show the new number only
    // if it shares a's knob object and not just its value.
    BlurParams a;
    const BlurParams b;
    const BlurParams copy = a;
    // Writes into the NumberVal that the knob refers to. The cast removes const because knob_cast
    // gives read-only access, and the change shows in every record that holds this same object.
    boost::const_pointer_cast<NumberVal>(knob_cast<NumberVal>(a.radius))->value = 50;
    EXPECT_DOUBLE_EQ(numberKnobValue(copy.radius), 0.25);
    // b was built by the default constructor, not copied. Were the default knob one object common
    // to all records, this would read 0.25 as well.
    EXPECT_DOUBLE_EQ(numberKnobValue(b.radius), 0);
}

// Values that match no enumerator must still print, as a marker naming the enumeration, so that
// odd data stays readable in output.
TEST(FilterParamsTest, GradientEnumerationsPrintTheirNames)
{
    std::ostringstream s;
    printGradientType(s, RADIAL);
    printGradientType(s, 4);
    printAutoAngleType(s, SHORT);
    printAutoAngleType(s, 7);
    // All four go into one stream with nothing between them, so the comparison also shows that no
    // printer adds a space or line break.
    EXPECT_EQ(s.str(), "RADIAL<unknown-GradientType>SHORT<unknown-AutoAngleType>");
}

} // namespace
} // namespace hm
