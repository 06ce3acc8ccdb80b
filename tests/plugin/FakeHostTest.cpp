// The test host itself: puts copy, bad handles and off-thread calls are caught, failures
// land on the use asked for, and the launch's events change the little document.

#include "hosttest/fakehost/FakeDescriptor.h"
#include "hosttest/fakehost/FakeHost.h"
#include "plugin/hostapi/HostCodes.h"

#include <gtest/gtest.h>

#include <thread>

namespace hm::fake {
namespace {

// Puts one descriptor into another, changes the original and reads the stored one back. The old
// text must still be there, because a put stores a copy. The second half frees a handle twice,
// which must give an error code and a recorded fault while the test goes on.
TEST(FakeHost, PutsCopyAndBadHandlesAreFaultsNotCrashes)
{
    FakeHost host;
    const ActionDescriptorProcs* d = host.descriptorProcs();
    PIActionDescriptor outer = nullptr, inner = nullptr;
    ASSERT_EQ(d->Make(&outer), 0);
    ASSERT_EQ(d->Make(&inner), 0);
    ASSERT_EQ(d->PutString(inner, HOST_KEY_NAME, "before"), 0);
    ASSERT_EQ(d->PutObject(outer, HOST_KEY_USING, HOST_CLASS_LAYER, inner), 0);
    // Must come after the put: this change would show up in the outer descriptor if that held the
    // handle itself.
    ASSERT_EQ(d->PutString(inner, HOST_KEY_NAME, "after"), 0);

    DescriptorClassID cls = 0;
    PIActionDescriptor got = nullptr;
    ASSERT_EQ(d->GetObject(outer, HOST_KEY_USING, &cls, &got), 0);
    char text[16];
    ASSERT_EQ(d->GetString(got, HOST_KEY_NAME, text, sizeof text), 0);
    EXPECT_STREQ(text, "before");
    EXPECT_EQ(cls, HOST_CLASS_LAYER);
    // Getting the object made a third handle beside the two created above, and the caller has to
    // free it as well.
    EXPECT_EQ(host.liveHandles(), 3u);

    for (PIActionDescriptor h : {outer, inner, got})
        EXPECT_EQ(d->Free(h), 0);
    EXPECT_EQ(host.liveHandles(), 0u);
    // Checked before the double free, so that the single fault found afterwards can only come from
    // that call.
    EXPECT_TRUE(host.faults().empty());
    EXPECT_EQ(d->Free(inner), HOST_BAD_HANDLE);
    ASSERT_EQ(host.faults().size(), 1u);
    EXPECT_EQ(host.faults()[0], "ActionDescriptor.Free: unknown handle");
}

TEST(FakeHost, FailsTheNthUseOnlyAndReportsCallsOffItsThread)
{
    FakeHost host;
    const ActionListProcs* l = host.listProcs();
    // Counts the uses of this one call: the first Make succeeds, the second gives the code, and
    // the third succeeds again. The failed one leaves its handle null, so two handles are alive.
    host.failCall("ActionList.Make", 2, HOST_USER_CANCELED);
    PIActionList a = nullptr, b = nullptr, c = nullptr;
    EXPECT_EQ(l->Make(&a), 0);
    EXPECT_EQ(l->Make(&b), HOST_USER_CANCELED);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(l->Make(&c), 0);
    EXPECT_EQ(host.liveHandles(), 2u);
    EXPECT_TRUE(host.offThreadCalls().empty());

    // Joined at once, so the call is over before the list of off-thread calls is read. Being on
    // another thread is what gets the call reported, even though the handle is valid.
    std::thread([&] { l->Free(a); }).join();
    ASSERT_EQ(host.offThreadCalls().size(), 1u);
    EXPECT_EQ(host.offThreadCalls()[0], "ActionList.Free");
    l->Free(c);
}

TEST(FakeHost, TheLaunchEventsChangeTheDocumentAndAreLogged)
{
    FakeHost host;
    const ActionDescriptorProcs* d = host.descriptorProcs();
    const ActionReferenceProcs* r = host.referenceProcs();
    const ActionControlProcs* control = host.controlProcs();
    // Frees any result descriptor the host hands out; otherwise the count of live handles at the
    // end would not be zero.
    auto play = [&](DescriptorEventID event, PIActionDescriptor what) {
        PIActionDescriptor result = nullptr;
        const HostErr e = control->Play(&result, event, what, HOST_PLAY_NO_DIALOG);
        if (result != nullptr)
            d->Free(result);
        return e;
    };

    // A new layer named "Orvane".
    PIActionReference layerRef = nullptr;
    PIActionDescriptor make = nullptr, layer = nullptr;
    r->Make(&layerRef);
    r->PutClass(layerRef, HOST_CLASS_LAYER);
    d->Make(&make);
    d->Make(&layer);
    d->PutReference(make, HOST_KEY_TARGET, layerRef);
    d->PutString(layer, HOST_KEY_NAME, "Orvane");
    // Stores a copy, so the layer descriptor still belongs to the test and is freed at the end
    // with the others.
    d->PutObject(make, HOST_KEY_USING, HOST_CLASS_LAYER, layer);
    EXPECT_EQ(play(HOST_EVENT_MAKE, make), 0);

    // This event has no constant here; its id is looked up by name at run time, and the log shows
    // it by that name.
    DescriptorTypeID placed = 0;
    ASSERT_EQ(control->StringIDToTypeID("newPlacedLayer", &placed), 0);
    EXPECT_EQ(play(placed, nullptr), 0);

    // A reveal-all mask.
    PIActionReference maskRef = nullptr;
    PIActionDescriptor mask = nullptr;
    r->Make(&maskRef);
    r->PutEnumerated(maskRef, HOST_CLASS_CHANNEL, HOST_CLASS_CHANNEL, HOST_ENUM_MASK);
    d->Make(&mask);
    d->PutClass(mask, HOST_KEY_NEW, HOST_CLASS_CHANNEL);
    d->PutReference(mask, HOST_KEY_AT, maskRef);
    d->PutEnumerated(mask, HOST_KEY_USING, HOST_ENUM_USER_MASK, HOST_ENUM_REVEAL_ALL);
    EXPECT_EQ(play(HOST_EVENT_MAKE, mask), 0);

    ASSERT_TRUE(host.document.has_value());
    // The document already had one layer, and only the first event adds another. The placed-layer
    // event and the mask change the current layer, so their effects are all found on the new one.
    ASSERT_EQ(host.document->layers.size(), 2u);
    const Layer& made = host.document->layers[host.document->current];
    EXPECT_EQ(made.name, "Orvane");
    EXPECT_TRUE(made.smartObject);
    EXPECT_TRUE(made.mask);
    EXPECT_FALSE(made.maskHidesAll);

    // The filter's event answers its scripted result and changes nothing.
    host.setPlayResult(HM_EVENT_FILTER, HOST_USER_CANCELED);
    EXPECT_EQ(play(HM_EVENT_FILTER, nullptr), HOST_USER_CANCELED);

    // Each of the four plays is logged, the cancelled one included, with its result after the
    // arrow. A play without a descriptor appears as empty braces.
    ASSERT_EQ(host.log().size(), 4u);
    EXPECT_EQ(host.log()[0], "Play 'Mk  ' dialog=0 {'null': ref('Lyr '), 'Usng': 'Lyr '{'Nm  ': \"Orvane\"}} -> 0");
    EXPECT_EQ(host.log()[1], "Play newPlacedLayer dialog=0 {} -> 0");
    EXPECT_EQ(host.log()[3], "Play 'orvN' dialog=0 {} -> -128");

    for (PIActionDescriptor h : {make, layer, mask})
        d->Free(h);
    r->Free(layerRef);
    r->Free(maskRef);
    EXPECT_EQ(host.liveHandles(), 0u);
    EXPECT_TRUE(host.faults().empty());
}

// A float keeps a decimal point or an exponent in its text, so 0.0 and the integer 0 stay apart
// when descriptors are compared as text. The value 0.1 must come out short, without the digits of
// its binary rounding.
TEST(FakeHost, DescribedFloatsNeverReadAsIntegers)
{
    const std::pair<Value, const char*> table[] = {
        {Value::ofFloat(0.0), "0.0"},       {Value::ofFloat(-3.0), "-3.0"},
        {Value::ofFloat(0.25), "0.25"},     {Value::ofFloat(0.1), "0.1"},
        {Value::ofFloat(1e20), "1e+20"},    {Value::ofInteger(0), "0"},
    };
    for (const auto& [value, text] : table)
        EXPECT_EQ(describe(value), text);
}

} // namespace
} // namespace hm::fake
