// The recipe in the filter's scripting descriptor: written from recipe text and read back
// over the test host, with what a hostile host could store refused.

#include "CommaLocale.h"
#include "MessageOf.h"
#include "hosttest/fakehost/FakeHost.h"
#include "plugin/host/EnhancedFilterRecord.h"
#include "plugin/host/PSWrapperError.h"
#include "plugin/hostapi/HostCodes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

namespace hm {
namespace {

using fake::Descriptor;
using fake::FakeHost;
using fake::List;
using fake::Value;

ps::EnhancedFilterRecord& recordOf(FakeHost& host)
{
    return *static_cast<ps::EnhancedFilterRecord*>(host.filterRecord());
}

// Writes text and reads it back, as the next run of the recorded step would.
std::string roundTrip(FakeHost& host, const std::string& text)
{
    recordOf(host).writeRecipeDescriptor(text);
    return recordOf(host).readRecipeDescriptor();
}

const Value& at(const Descriptor& d, DescriptorKeyID key)
{
    const Value* v = d.find(key);
    if (v == nullptr)
        throw std::runtime_error("missing " + fake::fourCC(key));
    return *v;
}

const std::string kWarm = "photoshop saved\n"
                          "Warm:Soft warm\n"
                          "\\currentStylet\n"
                          "\\shown\n"
                          "\tAmount\t0.25\n"
                          "\tRadius\t3\n"
                          "\\currentKnob\n";

TEST(RecipeDescriptor, ARecipeGoesIntoTheDescriptorAndComesBackWhateverTheLocale)
{
    HM_UNDER_COMMA_LOCALE();
    FakeHost host;
    recordOf(host).writeRecipeDescriptor(kWarm);

    const auto stored = host.recordDescriptor();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(at(*stored, HM_KEY_STYLET_TEXT_FIRST).text, " Soft warm");
    const Value& recipe = at(*stored, HM_KEY_RECIPE);
    EXPECT_EQ(recipe.cls, HM_CLASS_RECIPE);
    const List& stylets = *at(*recipe.object, HM_KEY_LIST).list;
    ASSERT_EQ(stylets.items.size(), 1u);
    const Descriptor& warm = *stylets.items[0].object;
    EXPECT_EQ(at(warm, HM_KEY_STYLET_NAME).text, "Warm");
    EXPECT_EQ(at(warm, HM_KEY_STYLET_CURRENT).text, "\\currentStylet");
    EXPECT_EQ(at(warm, HM_KEY_STYLET_SHOWN).text, "\\shown");
    EXPECT_EQ(warm.find(HM_KEY_STYLET_EXPANDED), nullptr);
    const List& knobs = *at(warm, HM_KEY_LIST).list;
    ASSERT_EQ(knobs.items.size(), 2u);
    EXPECT_EQ(at(*knobs.items[0].object, HM_KEY_KNOB_NAME).text, "Amount");
    EXPECT_EQ(at(*knobs.items[0].object, HM_KEY_KNOB_VALUE).number, 0.25);
    EXPECT_EQ(knobs.items[0].object->find(HM_KEY_KNOB_CURRENT), nullptr);
    EXPECT_EQ(at(*knobs.items[1].object, HM_KEY_KNOB_VALUE).number, 3.0);
    EXPECT_EQ(at(*knobs.items[1].object, HM_KEY_KNOB_CURRENT).text, "\\currentKnob");

    std::string expected = kWarm;
    expected.replace(expected.find("Soft warm"), 9, "Warm");
    EXPECT_EQ(recordOf(host).readRecipeDescriptor(), expected);
    // Reading leaves the step: the record keeps its descriptor, and nothing else is live.
    EXPECT_EQ(fake::describe(host.recordDescriptor().value()), fake::describe(*stored));
    EXPECT_EQ(host.liveHandles(), 1u);
    EXPECT_EQ(host.liveSuites(), 0);
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
}

// A replay renders what the recorded call rendered: every value reads back as the
// float that was recorded, whatever the locale.
TEST(RecipeDescriptor, ValuesAreKeptAsFloatsAndReadBackAsTheSameFloats)
{
    HM_UNDER_COMMA_LOCALE();
    const struct {
        const char* written;
        const char* read;
    } cases[] = {{"0.123456789", "0.12345679"}, {"33.3333333", "33.333332"}, {"3", "3"},     {"-0.5", "-0.5"},
                 {"1e-7", "1e-07"},             {"250000000", "2.5e+08"},   {"1e-40", "1e-40"}, {"3.4028235e38", "3.4028235e+38"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        FakeHost host;
        EXPECT_EQ(roundTrip(host, std::string("h\nTone:Tone\n\tamount\t") + c.written + "\n"),
                  std::string("photoshop saved\nTone:Tone\n\tamount\t") + c.read + "\n");
    }
}

TEST(RecipeDescriptor, TwelveStyletsAllListedOnlyTenVisible)
{
    FakeHost host;
    std::string text = "photoshop saved\n";
    std::string back = text;
    for (int i = 1; i <= 12; ++i) {
        const std::string name = "s" + std::to_string(i);
        text += name + ":Look " + std::to_string(i) + "\n\tk\t" + std::to_string(i) + "\n";
        back += name + ":" + name + "\n\tk\t" + std::to_string(i) + "\n";
    }
    recordOf(host).writeRecipeDescriptor(text);
    const auto stored = host.recordDescriptor();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(at(*at(*stored, HM_KEY_RECIPE).object, HM_KEY_LIST).list->items.size(), 12u);
    EXPECT_EQ(at(*stored, HM_KEY_STYLET_TEXT_FIRST + 9).text, " Look 10");
    EXPECT_EQ(stored->find(HM_KEY_STYLET_TEXT_FIRST + 10), nullptr);
    EXPECT_EQ(stored->entries.size(), 11u); // ten visible texts and the recipe object
    EXPECT_EQ(recordOf(host).readRecipeDescriptor(), back);
}

// A name longer than the host's 255 bytes is cut before the character that does not fit.
TEST(RecipeDescriptor, ALongVisibleNameIsCutWholeCharacters)
{
    FakeHost host;
    std::string name;
    for (int i = 0; i < 100; ++i)
        name += "\xE2\x82\xAC";  // the euro sign, three bytes
    recordOf(host).writeRecipeDescriptor("photoshop saved\ns1:" + name + "\n");
    const auto stored = host.recordDescriptor();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(at(*stored, HM_KEY_STYLET_TEXT_FIRST).text, " " + name.substr(0, 84 * 3));
}

TEST(RecipeDescriptor, AHeaderAloneIsAnEmptyRecipeAndReadsAsNothing)
{
    FakeHost host;
    recordOf(host).writeRecipeDescriptor("photoshop saved\n");
    const auto stored = host.recordDescriptor();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->entries.size(), 1u);
    EXPECT_TRUE(at(*at(*stored, HM_KEY_RECIPE).object, HM_KEY_LIST).list->items.empty());
    EXPECT_EQ(recordOf(host).readRecipeDescriptor(), "");
    EXPECT_EQ(host.liveHandles(), 1u);
}

// The writer reads the text as the engine's recipe reader does: the text ends where
// that reader ends it, and the whole of it is recorded.
TEST(RecipeDescriptor, TheWriterRecordsTheTextAsTheRecipeReaderReadsIt)
{
    const struct {
        const char* name;
        std::string text;
        std::string read;
    } cases[] = {
        {"empty line", "h\nA:A\n\tk\t1\n\nB:B\n\tk\t2\n", "photoshop saved\nA:A\n\tk\t1\n"},
        {"CRLF", "h\r\nA:Soft\r\n\\shown\r\n\tk\t0.5\r\n\\currentKnob\r\n", "photoshop saved\nA:A\n\\shown\n\tk\t0.5\n\\currentKnob\n"},
        {"a plus sign", "h\nA:A\n\\shown\n\tk\t+40\nB:B\n\\shown\n", "photoshop saved\nA:A\n\\shown\n\tk\t40\nB:B\n\\shown\n"},
        {"blanks around the value", "h\nA:A\n\t k \t 2 \nB:B\n", "photoshop saved\nA:A\n\tk\t2\nB:B\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        EXPECT_EQ(roundTrip(host, c.text), c.read);
        EXPECT_EQ(host.liveHandles(), 1u);
    }
}

// What the recipe reader refuses is no step: the writer refuses it with the reader's
// sentence instead of recording the recipe up to that line, and the step stays.
TEST(RecipeDescriptor, WhatTheRecipeReaderRefusesIsNotRecorded)
{
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"unknown flag", "h\nA:A\n\\bogus\tline\n\tk\t1\n", "unknown line in save file: \"\\\\bogus\\tline\""},
        {"non-number", "h\nA:A\n\tk\t1\n\tj\tx2\nB:B\n",
         "recipe line 4: knob value is not a finite number: \"\\tj\\tx2\""},
        {"out of range", "h\nA:A\n\tk\t1e39\n",
         "recipe line 3: knob value 1e39 is out of the range of a knob value: \"\\tk\\t1e39\""},
        {"not a number", "h\nA:A\n\tk\tnan\n", "recipe line 3: knob value is not a finite number: \"\\tk\\tnan\""},
        {"hexadecimal", "h\nA:A\n\tk\t0x10\n", "recipe line 3: knob value is not a finite number: \"\\tk\\t0x10\""},
        {"a decimal comma", "h\nA:A\n\tk\t40,5\n", "recipe line 3: knob value is not a finite number: \"\\tk\\t40,5\""},
        {"a second word", "h\nA:A\n\tk\t40 5\n", "recipe line 3: extra words after the knob value: \"\\tk\\t40 5\""},
        {"a knob before any stylet", "h\n\tk\t1\nA:A\n", "recipe line 2: knob line before the first stylet: \"\\tk\\t1\""},
        {"a flag before any stylet", "h\n\\shown\nA:A\n", "recipe line 2: keyword before the first stylet: \"\\\\shown\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        recordOf(host).writeRecipeDescriptor(kWarm);
        const std::string before = fake::describe(host.recordDescriptor().value());
        testing::internal::CaptureStderr();
        EXPECT_EQ(test::messageOf([&] { recordOf(host).writeRecipeDescriptor(c.text); }), c.error);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(fake::describe(host.recordDescriptor().value()), before);
        EXPECT_EQ(host.liveHandles(), 1u);
        EXPECT_EQ(host.liveSuites(), 0);
        EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    }
}

TEST(RecipeDescriptor, AVisibleTextIsCutToTheLengthByte)
{
    FakeHost host;
    recordOf(host).writeRecipeDescriptor("h\nLong:" + std::string(300, 'x') + "\n");
    const auto stored = host.recordDescriptor();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(at(*stored, HM_KEY_STYLET_TEXT_FIRST).text, " " + std::string(254, 'x'));
}

TEST(RecipeDescriptor, NothingToReadAndNowhereToWrite)
{
    FakeHost host;
    // No descriptor yet (the first run from the menu): nothing to read, and the writer
    // still records.
    EXPECT_EQ(recordOf(host).readRecipeDescriptor(), "");
    EXPECT_EQ(roundTrip(host, "h\nA:A\n"), "photoshop saved\nA:A\n");

    // A recipe object under another key is not the recipe.
    recordOf(host).writeRecipeDescriptor("h\nA:A\n");
    Descriptor other;
    other.put(HM_KEY_STYLET_NAME, at(host.recordDescriptor().value(), HM_KEY_RECIPE));
    host.setRecordDescriptor(other);
    EXPECT_EQ(recordOf(host).readRecipeDescriptor(), "");

    // A descriptor without the recipe stays as it was.
    EXPECT_EQ(fake::describe(host.recordDescriptor().value()), fake::describe(other));
    EXPECT_EQ(host.liveHandles(), 1u);

    // No write procedures: nothing is written, the record is left as it was.
    host.filterRecord()->descriptorParameters->writeDescriptorProcs = nullptr;
    recordOf(host).writeRecipeDescriptor("h\nA:A\n");
    EXPECT_EQ(fake::describe(host.recordDescriptor().value()), fake::describe(other));
    EXPECT_EQ(host.liveHandles(), 1u);
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
}

TEST(RecipeDescriptor, AHostRefusalMidWayLeavesNothingOpen)
{
    for (const char* call : {"WriteDescriptor.OpenWriteDescriptor", "ActionDescriptor.PutFloat", "ActionList.PutObject",
                             "WriteDescriptor.PutObject",
                             "ActionDescriptor.AsHandle", "WriteDescriptor.CloseWriteDescriptor"}) {
        SCOPED_TRACE(call);
        FakeHost host;
        host.failAlways(call, HOST_USER_CANCELED);
        const std::string message = test::messageOf([&] { recordOf(host).writeRecipeDescriptor(kWarm); });
        EXPECT_NE(message, "(no exception)");
        EXPECT_EQ(host.liveHandles(), 0u);
        EXPECT_EQ(host.liveSuites(), 0);
        EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    }
}

// A new step the host would not close leaves the step recorded before, and no token.
TEST(RecipeDescriptor, AWriteTheHostDoesNotCloseKeepsTheRecordedStep)
{
    FakeHost host;
    recordOf(host).writeRecipeDescriptor(kWarm);
    const std::string before = fake::describe(host.recordDescriptor().value());
    host.failCall("WriteDescriptor.CloseWriteDescriptor", host.uses("WriteDescriptor.CloseWriteDescriptor") + 1,
                  HOST_PARAM_ERR);
    EXPECT_EQ(test::messageOf([&] { recordOf(host).writeRecipeDescriptor("h\nOther:Other\n"); }),
              "WriteDescriptor::CloseWriteDescriptor");
    ASSERT_TRUE(host.recordDescriptor().has_value());
    EXPECT_EQ(fake::describe(*host.recordDescriptor()), before);
    EXPECT_EQ(host.liveHandles(), 1u);
    EXPECT_EQ(host.liveSuites(), 0);
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
}

// A recipe object with one stylet whose parts the case may spoil.
Descriptor hostile(const std::string& styletName, const std::string& knobName, const Value& knobValue,
                   std::size_t stylets = 1, const std::pair<DescriptorKeyID, std::string>& flag = {})
{
    Descriptor knob;
    knob.put(HM_KEY_KNOB_NAME, Value::ofText(knobName));
    knob.put(HM_KEY_KNOB_VALUE, knobValue);
    List knobs;
    knobs.items.push_back(Value::ofObject(HM_CLASS_RECIPE, knob));
    Descriptor stylet;
    stylet.put(HM_KEY_STYLET_NAME, Value::ofText(styletName));
    if (flag.first != 0)
        stylet.put(flag.first, Value::ofText(flag.second));
    stylet.put(HM_KEY_LIST, Value::ofList(knobs));
    List list;
    list.items.assign(stylets, Value::ofObject(HM_CLASS_RECIPE, stylet));
    Descriptor recipe;
    recipe.put(HM_KEY_LIST, Value::ofList(std::move(list)));
    Descriptor top;
    top.put(HM_KEY_RECIPE, Value::ofObject(HM_CLASS_RECIPE, recipe));
    return top;
}

// The sound recipe of hostile with one of its stylet's flags set to text.
Descriptor withFlag(DescriptorKeyID flag, const std::string& text)
{
    return hostile("Warm", "Amount", Value::ofFloat(0.5), 1, {flag, text});
}

TEST(RecipeDescriptor, WhatNoRecipeHoldsIsRefusedNamingTheKey)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        Descriptor descriptor;
        std::string error;
    } cases[] = {
        {"sound", hostile("Warm", "Amount", Value::ofFloat(0.5)), ""},
        {"newline in a stylet name", hostile("Warm\n\tAmount\t9", "Amount", Value::ofFloat(0.5)),
         "recipe descriptor: \"ovsN\" holds a control character"},
        {"tab in a knob name", hostile("Warm", "Amount\t9", Value::ofFloat(0.5)),
         "recipe descriptor: \"ovpN\" holds a knob name with white space or a control character"},
        {"blank in a knob name", hostile("Warm", "Am ount", Value::ofFloat(0.5)),
         "recipe descriptor: \"ovpN\" holds a knob name with white space or a control character"},
        // Written "Warm:Cool:Warm:Cool", it would be read back as the stylet Warm.
        {"colon in a stylet id", hostile("Warm:Cool", "Amount", Value::ofFloat(0.5)),
         "recipe descriptor: \"ovsN\" holds a stylet id with a colon"},
        {"empty knob name", hostile("Warm", "", Value::ofFloat(0.5)), "recipe descriptor: \"ovpN\" holds an empty knob name"},
        {"a flag that is another line", withFlag(HM_KEY_STYLET_SHOWN, "Cool:Cool"),
         "recipe descriptor: \"ovsS\" holds \"Cool:Cool\", not \"\\shown\""},
        {"a flag that is another flag", withFlag(HM_KEY_STYLET_EXPANDED, "\\currentStylet"),
         "recipe descriptor: \"ovsE\" holds \"\\currentStylet\", not \"\\expanded\""},
        {"NaN", hostile("Warm", "Amount", Value::ofFloat(nan)), "recipe descriptor: \"ovpV\" holds a value that is not finite"},
        {"infinity", hostile("Warm", "Amount", Value::ofFloat(-std::numeric_limits<double>::infinity())),
         "recipe descriptor: \"ovpV\" holds a value that is not finite"},
        {"beyond a float", hostile("Warm", "Amount", Value::ofFloat(-1e308)),
         "recipe descriptor: \"ovpV\" holds -1e+308, out of the range of a knob value"},
        {"wrong type", hostile("Warm", "Amount", Value::ofText("0.5")), "ActionDescriptor::GetFloat"},
        {"100000 entries", hostile("Warm", "Amount", Value::ofFloat(0.5), 100000),
         "recipe descriptor: \"ovlT\" holds 100000 entries, more than 32768"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.setRecordDescriptor(c.descriptor);
        std::string text;
        const std::string error = test::messageOf([&] { text = recordOf(host).readRecipeDescriptor(); });
        if (c.error.empty()) {
            EXPECT_EQ(text, "photoshop saved\nWarm:Warm\n\tAmount\t0.5\n");
        } else {
            EXPECT_EQ(error, c.error);
            // The record still holds the descriptor; nothing else is live.
            EXPECT_EQ(host.liveHandles(), 1u);
        }
        EXPECT_EQ(host.liveSuites(), 0);
        EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    }
}

// A recipe the host does not hand over whole, or one of the wrong shape, is no recipe:
// the read fails, and the record keeps the descriptor it holds, so that the recorded
// step is not replaced by an empty one.
TEST(RecipeDescriptor, ARecipeThatDoesNotReadFailsAndTheRecordKeepsIt)
{
    Descriptor textRecipe;
    textRecipe.put(HM_KEY_STYLET_TEXT_FIRST, Value::ofText(" Warm"));
    textRecipe.put(HM_KEY_RECIPE, Value::ofText("Warm:Warm"));
    const struct {
        const char* name;
        const char* call; // refused on its nth use while reading
        int nth;
        std::string message;
        const Descriptor* stored = nullptr; // else kWarm as the writer records it
    } cases[] = {
        {"no reading token", "ReadDescriptor.OpenReadDescriptor", 1,
         "ReadDescriptor::OpenReadDescriptor gave no reading token"},
        // The visible text comes first, so the recipe's key is the one refused.
        {"a key refused mid-way", "ReadDescriptor.GetKey", 2, "ReadDescriptor::CloseReadDescriptor"},
        {"the reading's close refused", "ReadDescriptor.CloseReadDescriptor", 1, "ReadDescriptor::CloseReadDescriptor"},
        {"the recipe object refused", "ReadDescriptor.GetObject", 1, "ReadDescriptor::GetObject"},
        {"the stylet list refused", "ActionDescriptor.GetList", 1, "ActionDescriptor::GetList"},
        {"a stylet refused", "ActionList.GetObject", 1, "ActionDescriptor::GetObject"},
        {"a flag's presence refused", "ActionDescriptor.HasKey", 1, "ActionDescriptor::HasKey"},
        // The stylet's name is the first string, its "\currentStylet" the second.
        {"a flag that is there refused", "ActionDescriptor.GetString", 2, "ActionDescriptor::GetString failed"},
        {"the recipe key holding text", "", 0,
         "recipe descriptor: \"ovoB\" holds a value of type \"TEXT\", not a recipe object", &textRecipe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        if (c.stored != nullptr)
            host.setRecordDescriptor(*c.stored);
        else
            recordOf(host).writeRecipeDescriptor(kWarm);
        const std::string before = fake::describe(host.recordDescriptor().value());
        if (c.nth > 0)
            host.failCall(c.call, host.uses(c.call) + c.nth, HOST_USER_CANCELED);
        EXPECT_EQ(test::messageOf([&] { recordOf(host).readRecipeDescriptor(); }), c.message);
        ASSERT_TRUE(host.recordDescriptor().has_value());
        EXPECT_EQ(fake::describe(*host.recordDescriptor()), before);
        EXPECT_EQ(host.liveHandles(), 1u);
        EXPECT_EQ(host.liveSuites(), 0);
        EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    }
}

} // namespace
} // namespace hm
