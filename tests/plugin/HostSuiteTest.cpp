// The suite holders and the descriptor, list and reference owners over the test host:
// texts and codes of failed calls, and who frees which handle.

#include "hosttest/fakehost/FakeHost.h"
#include "plugin/host/ActionControlSuite.h"
#include "plugin/host/ActionDescriptor.h"
#include "plugin/host/ActionList.h"
#include "plugin/host/ActionReference.h"
#include "plugin/host/HostSuites.h"
#include "plugin/host/PSWrapperError.h"
#include "plugin/hostapi/HostCodes.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace hm {
namespace {

// The one key the cases below read and write. The strings test asks for another key when it wants
// a missing one.
constexpr DescriptorKeyID kKey = HOST_FOURCC('k', 'e', 'y', ' ');

// The holders are acquired in member order and released in reverse when the struct goes. Each test
// declares it before the descriptors, lists and references built from its procs, so that those are
// destroyed first and can still free their handles through the procs.
struct Suites {
    explicit Suites(fake::FakeHost& host)
        : descriptor(host.basic()), list(host.basic()), reference(host.basic()), control(host.basic())
    {
    }
    ActionDescriptorSuite descriptor;
    ActionListSuite list;
    ActionReferenceSuite reference;
    ActionControlSuite control;
};

// The error f raises, if it is a PSWrapperError.
std::optional<PSWrapperError> wrapperErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const PSWrapperError& e) {
        // Returned as a copy, because the caught object ends with the handler. An exception of
        // another type is not caught here and fails the test that called f.
        return e;
    }
    return std::nullopt;
}

// Runs each wrapper call against a host that refuses it once, then checks the error's text and
// code and that unwinding left no handle or suite behind.
TEST(HostSuite, EveryCheckedCallReportsItsTextAndTheSignedCode)
{
    struct Case {
        const char* call;  // the host call that fails
        const char* text;  // what the wrapper says
        std::function<void(Suites&, ActionDescriptor&, ActionList&, ActionReference&)> run;
    };
    // A host call stands twice where two paths reach it: Make is used by the constructor and by
    // reset. reset calls Free before Make, so its Make case needs the Free to succeed, and its
    // Free case never gets as far as Make.
    const Case cases[] = {
        {"ActionDescriptor.Make", "ActionDescriptor::Make failed",
         [](Suites& s, auto&, auto&, auto&) { ActionDescriptor{s.descriptor.procs}; }},
        {"ActionDescriptor.Free", "ActionDescriptor::Free failed", [](auto&, auto& d, auto&, auto&) { d.reset(); }},
        {"ActionDescriptor.Make", "ActionDescriptor::Make failed", [](auto&, auto& d, auto&, auto&) { d.reset(); }},
        {"ActionDescriptor.AsHandle", "Descriptor AsHandle failed", [](auto&, auto& d, auto&, auto&) { d.AsHandle(); }},
        {"ActionDescriptor.PutString", "ActionDescriptor::PutString",
         [](auto&, auto& d, auto&, auto&) { d.PutString(kKey, "x"); }},
        {"ActionDescriptor.PutFloat", "ActionDescriptor::PutFloat",
         [](auto&, auto& d, auto&, auto&) { d.PutFloat(kKey, 1.0); }},
        {"ActionDescriptor.PutList", "ActionDescriptor::PutList",
         [](auto&, auto& d, auto& l, auto&) { d.PutList(kKey, l); }},
        {"ActionDescriptor.PutBoolean", "ActionDescriptor::PutBoolean",
         [](auto&, auto& d, auto&, auto&) { d.PutBoolean(kKey, true); }},
        {"ActionDescriptor.PutClass", "ActionDescriptor::PutClass",
         [](auto&, auto& d, auto&, auto&) { d.PutClass(kKey, HOST_CLASS_LAYER); }},
        {"ActionDescriptor.PutReference", "ActionDescriptor::PutReference",
         [](auto&, auto& d, auto&, auto& r) { d.PutReference(kKey, r); }},
        {"ActionDescriptor.PutEnumerated", "ActionDescriptor::PutEnumerated",
         [](auto&, auto& d, auto&, auto&) { d.PutEnumerated(kKey, HOST_ENUM_ORDINAL, HOST_ENUM_TARGET); }},
        {"ActionDescriptor.PutObject", "ActionDescriptor::PutObject",
         [](Suites& s, auto& d, auto&, auto&) { d.PutObject(kKey, HM_CLASS_RECIPE, ActionDescriptor(s.descriptor.procs)); }},
        {"ActionDescriptor.HasKey", "ActionDescriptor::HasKey", [](auto&, auto& d, auto&, auto&) { d.HasKey(kKey); }},
        {"ActionDescriptor.GetInteger", "ActionDescriptor::GetInteger",
         [](auto&, auto& d, auto&, auto&) { d.GetInteger(kKey); }},
        {"ActionDescriptor.GetEnumerated", "ActionDescriptor::GetEnumerated",
         [](auto&, auto& d, auto&, auto&) { d.GetEnumerated(kKey); }},
        {"ActionDescriptor.GetStringLength", "ActionDescriptor::GetStringLength fail",
         [](auto&, auto& d, auto&, auto&) { d.GetString(kKey); }},
        {"ActionDescriptor.GetString", "ActionDescriptor::GetString failed",
         [](auto&, auto& d, auto&, auto&) { d.GetString(kKey); }},
        {"ActionDescriptor.GetFloat", "ActionDescriptor::GetFloat", [](auto&, auto& d, auto&, auto&) { d.GetFloat(kKey); }},
        {"ActionDescriptor.GetList", "ActionDescriptor::GetList",
         [](Suites& s, auto& d, auto&, auto&) { d.GetList(kKey, s.list.procs); }},
        {"ActionList.Make", "ActionList::Make failed", [](Suites& s, auto&, auto&, auto&) { ActionList{s.list.procs}; }},
        {"ActionList.Free", "ActionList::Free failed", [](auto&, auto&, auto& l, auto&) { l.reset(); }},
        {"ActionList.Make", "ActionList::Make failed", [](auto&, auto&, auto& l, auto&) { l.reset(); }},
        {"ActionList.PutObject", "ActionList::PutObject",
         [](Suites& s, auto&, auto& l, auto&) { l.PutObject(HM_CLASS_RECIPE, ActionDescriptor(s.descriptor.procs)); }},
        {"ActionList.GetCount", "ActionList::GetCount", [](auto&, auto&, auto& l, auto&) { l.GetCount(); }},
        {"ActionList.GetObject", "ActionDescriptor::GetObject",
         [](Suites& s, auto&, auto& l, auto&) { l.GetObject(0, nullptr, s.descriptor.procs); }},
        {"ActionReference.Make", "ActionReference::Make failed",
         [](Suites& s, auto&, auto&, auto&) { ActionReference{s.reference.procs}; }},
        {"ActionReference.PutClass", "ActionReference::PutClass",
         [](auto&, auto&, auto&, auto& r) { r.PutClass(HOST_CLASS_LAYER); }},
        {"ActionReference.PutEnumerated", "ActionReference::PutEnumerated",
         [](auto&, auto&, auto&, auto& r) { r.PutEnumerated(HOST_CLASS_DOCUMENT, HOST_ENUM_ORDINAL, HOST_ENUM_TARGET); }},
        {"ActionControl.AddNotify", "ActionControlSuite::AddNotify",
         [](Suites& s, auto&, auto&, auto&) {
             // An empty handler is enough, since the registration itself is the call made to fail.
             s.control.AddNotify(nullptr, HOST_EVENT_NOTIFY, [](DescriptorEventID, PIActionDescriptor, int32_t, void*) {},
                                 nullptr);
         }},
        {"ActionControl.StringIDToTypeID", "stringIDToTypeID newPlacedLayer",
         [](Suites& s, auto&, auto&, auto&) { s.control.stringIDToTypeID("newPlacedLayer"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " -> " + c.text);
        // A new host for each case, so that use counts, injected failures and faults do not carry
        // over to the next one.
        fake::FakeHost host;
        {
            // The inner block ends the owners and the suites before the counts below are read;
            // checked inside it, live handles would be normal.
            Suites suites(host);
            ActionDescriptor descriptor(suites.descriptor.procs);
            ActionList list(suites.list.procs);
            ActionReference reference(suites.reference.procs);
            // Something to read, so that only the injected failure can fail a get.
            descriptor.PutString(kKey, "text");
            // The call's next use fails (GetString's first step is a call of its own).
            host.failCall(c.call, host.uses(c.call) + 1, HOST_USER_CANCELED);
            // For the first case the descriptor above was use 1 of Make, so use 2, the one inside
            // run, is refused. Owners that run builds itself are destroyed while the error
            // unwinds.
            const auto error = wrapperErrorOf([&] { c.run(suites, descriptor, list, reference); });
            // Must be an ASSERT: the lines below dereference the optional, which is undefined when
            // it is empty.
            ASSERT_TRUE(error.has_value());
            EXPECT_STREQ(error->what(), c.text);
            // The literal shows that the sign survives: the 16 bits of -128 read as an unsigned
            // number would give 65408.
            EXPECT_EQ(error->code, -128);
        }
        // This holds for the refused Free too: only that one use fails, so the destructor's later
        // Free goes through.
        EXPECT_EQ(host.liveHandles(), 0u);
        EXPECT_EQ(host.liveSuites(), 0);
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(host.faults().empty()) << host.faults().front();
    }
}

TEST(HostSuite, AFailedAcquisitionNamesSuiteVersionAndCodeAndReleasesNothing)
{
    fake::FakeHost host;
    host.withoutSuite(HOST_ACTION_DESCRIPTOR_SUITE);
    auto error = wrapperErrorOf([&] { ActionDescriptorSuite suite(host.basic()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(error->what(), "AcquireSuite \"df135115-c769-11d0-8079-00c04fd7ec47\" 2 failed: -1196");
    EXPECT_EQ(error->code, -1196);

    // The basic suite's 32-bit result is kept whole.
    host.failCall("Basic.AcquireSuite", host.uses("Basic.AcquireSuite") + 1, -70000);
    // Only the descriptor suite was taken away above, so this acquisition fails through the
    // injected code alone.
    error = wrapperErrorOf([&] { ActionControlSuite suite(host.basic()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(error->what(), "AcquireSuite \"bc1e4d70-f953-11d0-8d9f-00c04fd5f7ee\" 2 failed: -70000");
    // Too large for 16 bits: cut to them, -70000 would come out as -4464.
    EXPECT_EQ(error->code, -70000);
    // Both constructors threw, so no holder exists whose destructor could release a suite that was
    // not acquired.
    EXPECT_EQ(host.uses("Basic.ReleaseSuite"), 0);
    EXPECT_TRUE(host.faults().empty());
}

// The steps share one host and build on each other: each expected count includes the handles that
// earlier steps left alive.
TEST(HostSuite, OwnersFreeEachHandleExactlyOnce)
{
    fake::FakeHost host;
    {
        Suites s(host);
        ActionDescriptor made(s.descriptor.procs);
        EXPECT_EQ(host.liveHandles(), 1u);

        // Released: the owner is null and unowned, the handle is the caller's.
        PIActionDescriptor handle = made.release();
        EXPECT_EQ(made.handle(), nullptr);
        EXPECT_FALSE(made.owned());
        {
            // Built from an existing handle, the owner takes it over and makes none, so the count
            // stays at 1.
            ActionDescriptor adopted(s.descriptor.procs, handle);
            EXPECT_TRUE(adopted.owned());
            EXPECT_EQ(host.liveHandles(), 1u);
        }
        // made is still in scope but owns nothing, so it will not free this handle a second time.
        EXPECT_EQ(host.liveHandles(), 0u);

        // reset frees the old handle and makes a new one.
        ActionList list(s.list.procs);
        list.reset();
        // Only the list's new handle is left; had reset kept the old one, the count would be 2.
        EXPECT_EQ(host.liveHandles(), 1u);

        // A failed Make inside reset leaves the owner null and unowned.
        host.failCall("ActionList.Make", host.uses("ActionList.Make") + 1, HOST_MEM_FULL);
        EXPECT_THROW(list.reset(), PSWrapperError);
        EXPECT_EQ(list.handle(), nullptr);
        EXPECT_FALSE(list.owned());
        // reset had already freed the old handle when Make failed, so nothing is live.
        EXPECT_EQ(host.liveHandles(), 0u);

        // A failed Free keeps the handle owned, so the destructor still frees it.
        ActionDescriptor kept(s.descriptor.procs);
        host.failCall("ActionDescriptor.Free", host.uses("ActionDescriptor.Free") + 1, HOST_PARAM_ERR);
        // The refused Free ends reset before Make, so no second handle appears.
        EXPECT_THROW(kept.reset(), PSWrapperError);
        EXPECT_TRUE(kept.owned());

        // A move hands the handle over.
        ActionDescriptor moved(std::move(kept));
        // Reading kept after the move is intended: it must be left unowned, or both destructors
        // would free the same handle.
        EXPECT_FALSE(kept.owned());
        EXPECT_EQ(host.liveHandles(), 1u);
    }
    EXPECT_EQ(host.liveHandles(), 0u);
    EXPECT_EQ(host.liveSuites(), 0);
    EXPECT_TRUE(host.faults().empty()) << host.faults().front();
}

TEST(HostSuite, StringsReadWholeAndEmpty)
{
    fake::FakeHost host;
    Suites s(host);
    ActionDescriptor d(s.descriptor.procs);
    d.PutString(kKey, "");
    // A stored empty string is a normal result with length 0 and raises no error, unlike the
    // missing key below.
    EXPECT_EQ(d.GetString(kKey), "");
    // Put under the same key, the new text takes the place of the empty one.
    d.PutString(kKey, "Soft warm");
    EXPECT_EQ(d.GetString(kKey), "Soft warm");
    // A missing key is the host's error: GetStringOrEmpty turns it into "".
    EXPECT_EQ(d.GetStringOrEmpty(HOST_FOURCC('n', 'o', 'n', 'e')), "");
    EXPECT_THROW(d.GetString(HOST_FOURCC('n', 'o', 'n', 'e')), PSWrapperError);
}

TEST(HostSuite, GetStringOrEmptyLetsOtherErrorsThrough)
{
    fake::FakeHost host;
    Suites s(host);
    // A copy of the procs, so that one entry can be replaced while the rest still reach the host.
    // It is declared before d because d's destructor frees through it.
    ActionDescriptorProcs throwing = *s.descriptor.procs;
    throwing.GetStringLength = [](PIActionDescriptor, DescriptorKeyID, uint32_t*) -> HostErr {
        throw std::length_error("host ran out");
    };
    ActionDescriptor d(&throwing);
    // Only the host's own error may become an empty string. Any other exception has to reach the
    // caller, or a real failure would look like a missing key.
    EXPECT_THROW(d.GetStringOrEmpty(kKey), std::length_error);
}

} // namespace
} // namespace hm
