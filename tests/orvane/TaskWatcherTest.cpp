// The bridge from the engine's reports to glue steps on the GUI thread, over a real
// engine.

#include "orvane/gui/qt/HMQGlue.h"
#include "orvane/gui/qt/OrvaneApp.h"
#include "orvane/gui/qt/TaskWatcher.h"

#include "tincture/CountingPixelPool.h"
#include "tincture/GraphTestNode.h"

#include "tincture/Engine.h"
#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/nodes/GraphRunnerTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hm {
namespace {

// Records its steps into the test's list; a hook may be told to throw.
class RecordingGlue : public HMQGlue {
public:
    RecordingGlue(GraphRunnerTaskPtr task, std::vector<std::string>& steps, int& alive)
        : HMQGlue(std::move(task)), steps_(steps), alive_(alive)
    {
        ++alive_;
    }
    ~RecordingGlue() override { --alive_; }

    std::string throwIn;

protected:
    void doStart() override { step("start"); }
    void doDone() override { step("done"); }
    void doCancel() override { step("cancel"); }

private:
    void step(const std::string& name)
    {
        steps_.push_back(name);
        if (throwIn == name)
            throw std::runtime_error("hook " + name);
    }
    std::vector<std::string>& steps_;
    int& alive_;
};

// The receiving window: hands every report to the shared receiving steps.
struct Receiver : public QObject {
    TaskWatcher* watcher = nullptr;
    int queueEmptied = 0;
    void engineTaskStarted(QObject* glue) { HMQGlue::receiveStarted(glue); }
    void engineTaskDone(QObject* glue) { HMQGlue::receiveDone(glue, *watcher); }
    void engineTaskCancelled(QObject* glue) { HMQGlue::receiveCancelled(glue, *watcher); }
    void engineQueueEmptied()
    {
        ++queueEmptied;
        TaskWatcher::interruptEventWait();
    }
};

class TaskWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = boost::make_shared<Engine>(pixels, 2);
        watcher = boost::make_shared<TaskWatcher>();
        receiver.watcher = watcher.get();
        watcher->connectTo(&receiver);
        engine->setWatcher(watcher.get());
    }
    void TearDown() override
    {
        engine->clearWatcher();
        watcher->disconnectAll();
        engine->shutdownNow();
    }

    GraphRunnerTaskPtr job()
    {
        auto src = test::makeTestNode("source");
        src->image = Image::createAtOrigin(*pixels, {512, 64}, ColorModeRGB8());
        return boost::make_shared<GraphRunnerTask>(
            boost::make_shared<NodeGraph>("test", test::makeTestNode("work", {src})), engine->newGraphRunnerContext());
    }
    RecordingGlue* attachGlue(const GraphRunnerTaskPtr& task)
    {
        auto* glue = new RecordingGlue(task, steps, alive);
        task->setWatcherContext(static_cast<QObject*>(glue));
        return glue;
    }
    // Processes events until the watcher has nothing left to deliver (and, when asked,
    // the queue-emptied report, which may come from the worker after the engine is idle).
    bool deliverAll(int queueEmptied = 0)
    {
        QElapsedTimer clock;
        clock.start();
        while (watcher->outstanding() != 0 || engine->outstandingSubmissions() != 0 ||
               receiver.queueEmptied < queueEmptied) {
            if (clock.elapsed() > 10000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QCoreApplication::processEvents();
        return true;
    }

    boost::shared_ptr<test::CountingPixelPool> pixels = boost::make_shared<test::CountingPixelPool>();
    EnginePtr engine;
    boost::shared_ptr<TaskWatcher> watcher;
    Receiver receiver;
    std::vector<std::string> steps;
    int alive = 0;
};

// Faults caught: steps out of order or twice, a glue left alive, and the count lowered
// before the report reached the GUI thread (a closing wait would end with the glue
// still queued, and it would leak).
TEST_F(TaskWatcherTest, AFinishedJobRunsStartThenDoneAndItsGlueIsDeleted)
{
    const auto task = job();
    attachGlue(task);
    ASSERT_TRUE(engine->submit(task));
    engine->waitUntilIdle();
    EXPECT_EQ(watcher->outstanding(), 1) << "the report is still queued";
    EXPECT_EQ(alive, 1);

    ASSERT_TRUE(deliverAll(1));
    EXPECT_EQ(steps, (std::vector<std::string>{"start", "done"}));
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(watcher->outstanding(), 0);
    EXPECT_EQ(engine->outstandingSubmissions(), 0);
}

// Fault caught: a refused job that still runs its start step, or leaves its glue.
TEST_F(TaskWatcherTest, ARefusedJobRunsOnlyCancel)
{
    engine->rejectAllNewSubmissions(true);
    const auto task = job();
    attachGlue(task);
    EXPECT_FALSE(engine->submit(task));
    ASSERT_TRUE(deliverAll());
    EXPECT_EQ(steps, std::vector<std::string>{"cancel"});
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(watcher->outstanding(), 0);
}

// Fault caught: a job without a glue holds the closing wait for ever.
TEST_F(TaskWatcherTest, AJobWithoutGlueIsCountedAndReleasedByItsReport)
{
    ASSERT_TRUE(engine->submit(job()));
    engine->waitUntilIdle();
    EXPECT_EQ(watcher->outstanding(), 0);
}

// Faults caught: a glue whose hook throws is never deleted and keeps the count up; the
// error escapes the event loop instead of reaching the application object.
TEST_F(TaskWatcherTest, AThrowingHookStillDeletesItsGlue)
{
    OrvaneApp& app = OrvaneApp::running();
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "cancel" : "done");
        steps.clear();
        engine->rejectAllNewSubmissions(refused);
        const auto task = job();
        attachGlue(task)->throwIn = refused ? "cancel" : "done";
        QString message;
        const auto connection =
            QObject::connect(&app, &OrvaneApp::panicking, [&](QString m, ReturnCode) { message = m; });
        testing::internal::CaptureStderr();
        engine->submit(task);
        const bool delivered = deliverAll();
        testing::internal::GetCapturedStderr();
        QObject::disconnect(connection);
        ASSERT_TRUE(delivered);
        EXPECT_EQ(alive, 0);
        EXPECT_EQ(watcher->outstanding(), 0);
        EXPECT_EQ(message.toStdString(), refused ? "hook cancel" : "hook done");
    }
}

class TestGlue : public HMQGlue {
public:
    TestGlue() : HMQGlue(nullptr) {}

protected:
    void doStart() override {}
    void doDone() override {}
    void doCancel() override {}
};

// Fault caught: a report out of order is taken for a real one (a done step run twice,
// or after a cancel).
TEST(HMQGlueDeathTest, AReportOutOfOrderEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        std::function<void(TestGlue&)> reports;
        const char* expression;
    } cases[] = {
        {"start twice", [](TestGlue& g) { g.start(); g.start(); }, "state_.compareAndSet\\(S_BEGIN, S_STARTED\\)"},
        {"done without start", [](TestGlue& g) { g.done(); }, "state_.compareAndSet\\(S_STARTED, S_DONE\\)"},
        {"cancel after done", [](TestGlue& g) { g.start(); g.done(); g.cancel(); },
         "st == S_BEGIN \\|\\| st == S_STARTED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                TestGlue glue;
                c.reports(glue);
            },
            testing::ExitedWithCode(1), c.expression);
    }
    TestGlue glue;
    glue.start();
    glue.cancel();
    EXPECT_EQ(glue.state(), HMQGlue::S_CANCELLED);
}

} // namespace
} // namespace hm
