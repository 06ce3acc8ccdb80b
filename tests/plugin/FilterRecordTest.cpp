// The filter's accessors over the host's record, over the test host's record.

#include "hosttest/fakehost/FakeHost.h"
#include "plugin/host/EnhancedFilterRecord.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace hm {
namespace {

using fake::FakeHost;

// Checks which fields of the host's record the accessors read and write, and what they return when
// a part of the record is absent or a host call fails. The cast gives a typed view of the fake
// host's own record without copying it, so a test can set raw fields and read them back through
// the same pointer. The host must outlive that pointer.
ps::EnhancedFilterRecord* enhanced(FakeHost& host)
{
    return static_cast<ps::EnhancedFilterRecord*>(host.filterRecord());
}

TEST(FilterRecord, CoordinatesGoThroughTheBigDocumentBlockOnlyWhileItIsSwitchedOn)
{
    FakeHost host;
    ps::EnhancedFilterRecord* fr = enhanced(host);
    // The vertical size comes first. The two blocks hold different sizes, so each read below shows
    // which one it came from.
    fr->imageSize = {700, 1000};
    fr->bigDocumentData->imageSize32 = {70000, 100000};
    const HostRect32 wide{0, 0, 70000, 102400};

    fr->useBigDocument(true);
    EXPECT_EQ(fr->imageSize32().h, 100000);
    fr->setInRect(wide);
    fr->setOutRect(wide);
    EXPECT_EQ(fr->bigDocumentData->inRect32.right, 102400);
    EXPECT_EQ(fr->bigDocumentData->outRect32.bottom, 70000);
    EXPECT_EQ(fr->inRect.right, 0) << "the 16-bit fields are left alone";

    fr->useBigDocument(false);
    EXPECT_EQ(fr->imageSize32().h, 1000);
    EXPECT_EQ(fr->imageSize32().v, 700);
    fr->setInRect({0, 0, 700, 1024});
    fr->setMaskRect(wide);
    EXPECT_EQ(fr->inRect.right, 1024);
    EXPECT_EQ(fr->inRect.bottom, 700);
    // 102400 does not fit in 16 bits and wraps to 102400 - 131072 = -28672.
    EXPECT_EQ(fr->maskRect.right, std::int16_t(102400)) << "cut to 16 bits";
    // Still the value set while the block was on; the 16-bit call above did not reach it.
    EXPECT_EQ(fr->bigDocumentData->inRect32.right, 102400);

    fr->bigDocumentData = nullptr;
    try {
        fr->useBigDocument(true);
        FAIL() << "no block";
    } catch (const std::logic_error& e) {
        // The message has to name the absent field, not merely report a failure.
        EXPECT_NE(std::string(e.what()).find("bigDocumentData"), std::string::npos) << e.what();
    }
}

TEST(FilterRecord, TheTitleIsCutTo399BytesAndItsHandleDisposedOf)
{
    struct Case {
        std::string title;
        std::string expected;
    };
    for (const Case& c : {Case{std::string(500, 't'), std::string(399, 't')}, Case{"Untitled-1", "Untitled-1"},
                          Case{"", ""}}) {
        FakeHost host;
        host.document->title = c.title;
        EXPECT_EQ(enhanced(host)->documentTitle(), c.expected);
        EXPECT_EQ(host.liveHandles(), 0u);
    }
    FakeHost host;
    // A property call that fails yields an empty title and no exception.
    host.failAlways("Property.GetProperty", -1);
    EXPECT_EQ(enhanced(host)->documentTitle(), "");
}

TEST(FilterRecord, TheProfileIsCopiedAndAbsentWithoutADescription)
{
    FakeHost host;
    ps::EnhancedFilterRecord* fr = enhanced(host);
    EXPECT_TRUE(fr->documentIccProfile().empty());
    const std::uint8_t bytes[] = {1, 2, 3, 4};
    // The record holds only a pointer and a size, so the array has to stay alive while the profile
    // is read.
    fr->documentInfo->iccProfileData = bytes;
    fr->documentInfo->iccProfileSize = 4;
    EXPECT_EQ(fr->documentIccProfile(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
    fr->documentInfo = nullptr;
    EXPECT_TRUE(fr->documentIccProfile().empty());
}

} // namespace
} // namespace hm
