// The filter's entry over a factory of test instances: the life of an instance across
// the selectors and the codes that reach the host.

#include "hosttest/fakehost/FakeHost.h"
#include "plugin/hostapi/HostCodes.h"
#include "plugin/ps/FilterPlugin.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace hm::ps {
namespace {

// Drives filterEntry one selector at a time and checks the returned code, the data slot and the
// number of live instances. The factory registered in SetUp makes plugins that are scripted
// through static members, because the tests never hold the instance the entry creates. Constructor
// and destructor keep this count, so a leaked instance shows as a number above 0. The slot data_
// carries the instance from one call to the next, so the order of calls within a test matters.
int theLiving = 0;

// Answers each selector from a table; throws what the test asks for.
class Scripted : public FilterPlugin {
public:
    Scripted() : FilterPlugin("scripted") { ++theLiving; }
    ~Scripted() override { --theLiving; }
    std::int16_t prepare(HostFilterRecord*) override { return answer(HOST_FILTER_PREPARE); }
    std::int16_t parameters(HostFilterRecord*) override { return answer(HOST_FILTER_PARAMETERS); }
    std::int16_t start(HostFilterRecord*) override { return answer(HOST_FILTER_START); }
    std::int16_t continueFilter(HostFilterRecord*) override { return answer(HOST_FILTER_CONTINUE); }
    std::int16_t finish(HostFilterRecord*) override { return answer(HOST_FILTER_FINISH); }

    // The selector whose handler fails; -1 means that no handler does, and the handlers then
    // answer 0.
    static inline int failing = -1;
    static inline int failWith = 0; // 1 bad_alloc, 2 runtime_error, 3 an int, else the code
    static inline std::int32_t code = 0;

private:
    std::int16_t answer(int selector)
    {
        if (selector != failing)
            return 0;
        if (failWith == 1)
            throw std::bad_alloc();
        if (failWith == 2)
            throw std::runtime_error("prepare went wrong");
        if (failWith == 3)
            throw 7;
        // Keeps the low 16 bits only: 0x43414E54 reaches the entry as 0x4E54, which is 20052.
        return static_cast<std::int16_t>(code);
    }
};

class ScriptedFactory : public FilterPluginFactory {
public:
    FilterPlugin* create(HostFilterRecord*) override
    {
        if (failCreate)
            throw std::bad_alloc();
        return new Scripted;
    }
    std::int16_t about(HostAboutRecord*) override { return 0; }
    static inline bool failCreate = false;
};

class FilterDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FilterPluginFactory::registerFactory(new ScriptedFactory);
        Scripted::failing = -1;
        ScriptedFactory::failCreate = false;
        record_ = host_.filterRecord();
    }

    std::int16_t call(int selector)
    {
        // Starts at 1, which no test expects, so an entry that returned without writing a result
        // would be noticed.
        std::int16_t result = 1;
        filterEntry(static_cast<std::int16_t>(selector), record_, &data_, &result);
        return result;
    }

    fake::FakeHost host_;
    HostFilterRecord* record_ = nullptr;
    intptr_t data_ = 0;
};

TEST_F(FilterDispatchTest, ErrorsBecomeHostCodesAndTheInstanceGoes)
{
    struct Case {
        int selector;
        int failWith;
        std::int32_t code;
        std::int16_t expected;
    };
    for (const Case& c : {Case{HOST_FILTER_PREPARE, 1, 0, HOST_MEM_FULL}, Case{HOST_FILTER_PREPARE, 2, 0, HOST_PARAM_ERR},
                          Case{HOST_FILTER_START, 3, 0, HOST_PARAM_ERR},
                          // The panic code 'CANT' as a window leaves it, and a host code the
                          // filter has no business passing on.
                          Case{HOST_FILTER_START, 0, 0x43414E54, HOST_PARAM_ERR},
                          Case{HOST_FILTER_START, 0, HOST_USER_CANCELED, HOST_USER_CANCELED},
                          Case{HOST_FILTER_START, 0, HOST_MEM_FULL, HOST_MEM_FULL},
                          Case{HOST_FILTER_START, 0, -1715, HOST_PARAM_ERR}}) {
        SCOPED_TRACE(c.expected);
        Scripted::failing = c.selector;
        Scripted::failWith = c.failWith;
        Scripted::code = c.code;
        // A case that fails in start needs a prepare that succeeds first. Here that call returns 0
        // and leaves an instance for the start call to fail on.
        EXPECT_EQ(call(HOST_FILTER_PREPARE), c.selector == HOST_FILTER_PREPARE ? c.expected : 0);
        if (c.selector == HOST_FILTER_START) {
            EXPECT_EQ(call(HOST_FILTER_START), c.expected);
        }
        // A cancel by the user ends the instance just as an error does: the slot is zeroed and the
        // count is back at 0.
        EXPECT_EQ(data_, 0);
        EXPECT_EQ(theLiving, 0);
    }
}

TEST_F(FilterDispatchTest, AConstructorOutOfMemoryLeavesTheSlotEmpty)
{
    ScriptedFactory::failCreate = true;
    // The exception comes from the factory, before there is an instance, and still has to turn
    // into a host code.
    EXPECT_EQ(call(HOST_FILTER_PARAMETERS), HOST_MEM_FULL);
    EXPECT_EQ(data_, 0);
}

TEST_F(FilterDispatchTest, OneInstanceLivesFromTheFirstSelectorToFinish)
{
    for (const int selector : {HOST_FILTER_PARAMETERS, HOST_FILTER_PREPARE, HOST_FILTER_START, HOST_FILTER_CONTINUE}) {
        EXPECT_EQ(call(selector), 0);
        // The first selector makes the instance and the later ones find it through the slot. A
        // second one made along the way would raise the count to 2.
        EXPECT_EQ(theLiving, 1);
    }
    const intptr_t kept = data_;
    EXPECT_NE(kept, 0);
    EXPECT_EQ(call(HOST_FILTER_FINISH), 0);
    EXPECT_EQ(data_, 0);
    EXPECT_EQ(theLiving, 0);

    // A refused document neither makes nor touches an instance.
    record_->planes = 2;
    // Finish has emptied the slot, so an instance made before the mode check would show in the
    // count.
    EXPECT_EQ(call(HOST_FILTER_PREPARE), HOST_BAD_MODE);
    EXPECT_EQ(theLiving, 0);
}

} // namespace
} // namespace hm::ps
