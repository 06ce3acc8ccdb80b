/*
 * Turns the engine's job reports into carrier signals while keeping two atomic counts per window.
 * A submitted job raises both; reportEnd, shared by done and cancelled, lowers unended_ at once,
 * but outstanding_ only when the job has no glue. For the other jobs outstanding_ waits for
 * reportDelivered, so it can still be above 0 when queueEmptied finds unended_ at 0.
 */
#include "orvane/gui/qt/TaskWatcher.h"

#include "tincture/nodes/GraphRunnerTask.h"
#include "util/log/Severities.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

namespace hm {

using logging::formatPointer;

namespace {

// Gives null for a null task as well as for a job without a context. The context must have been
// stored as a QObject pointer, since the cast back does not adjust a pointer to a derived glue
// type.
QObject* glueOf(const Engine::TaskPtr& task)
{
    return task ? static_cast<QObject*>(task->watcherContext()) : nullptr;
}

} // namespace

TaskWatcher::TaskWatcher() : carrier_(std::make_unique<WatcherQObject>())
{
    HM_LOG(ENG_NOTICE, "TaskWatcher::ctor ", formatPointer(this));
}

TaskWatcher::~TaskWatcher()
{
    HM_LOG(ENG_NOTICE, "TaskWatcher::dtor ", formatPointer(this), " (", outstanding(), " outstanding)");
}

void TaskWatcher::taskSubmitted(Engine::TaskPtr task)
{
    unended_.fetch_add(1, std::memory_order_acq_rel);
    const int n = outstanding_.fetch_add(1, std::memory_order_acq_rel) + 1;
    HM_LOG(ENG_NOTICE, "TaskWatcher::taskSubmitted ", formatPointer(this), " task ", formatPointer(task.get()), ", ", n,
           " outstanding");
}

void TaskWatcher::taskStarted(Engine::TaskPtr task)
{
    HM_LOG(ENG_NOTICE, "TaskWatcher::taskStarted ", formatPointer(this), " task ", formatPointer(task.get()));
    QObject* glue = glueOf(task);
    if (glue) {
        HM_LOG(ENG_NOTICE, "emitTaskStarted ", formatPointer(glue));
        emit carrier_->engineTaskStarted(glue);
    }
    HM_LOG(ENG_NOTICE, "TaskWatcher::taskStarted ", formatPointer(this), " task ", formatPointer(task.get()), " glue ",
           formatPointer(glue), " done");
}

void TaskWatcher::taskDone(Engine::TaskPtr task)
{
    reportEnd("TaskWatcher::taskDone ", "emitTaskDone ", task, &WatcherQObject::engineTaskDone);
}

void TaskWatcher::taskCancelled(Engine::TaskPtr task)
{
    reportEnd("TaskWatcher::taskCancelled ", "emitTaskCancelled ", task, &WatcherQObject::engineTaskCancelled);
}

void TaskWatcher::reportEnd(const char* what, const char* emitText, const Engine::TaskPtr& task,
                            void (WatcherQObject::*signal)(QObject*))
{
    QObject* glue = glueOf(task);
    // Lowered before the signal goes out: with two finished jobs whose glues are still queued,
    // unended_ is 0 and outstanding_ is 2, which queueEmptied accepts.
    unended_.fetch_sub(1, std::memory_order_acq_rel);
    // With a glue the count drops once the window has handled the report.
    const int n = glue ? outstanding() : outstanding_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    HM_LOG(ENG_NOTICE, what, formatPointer(this), " task ", formatPointer(task.get()), ", ", n, " outstanding");
    if (glue) {
        HM_LOG(ENG_NOTICE, emitText, formatPointer(glue));
        emit(carrier_.get()->*signal)(glue);
    }
    // Prints the glue's address without reading the object, because the GUI thread may already
    // have handled the report.
    HM_LOG(ENG_NOTICE, what, formatPointer(this), " task ", formatPointer(task.get()), " glue ", formatPointer(glue),
           " done");
}

void TaskWatcher::queueEmptied()
{
    HM_LOG(ENG_NOTICE, "TaskWatcher::queueEmptied ", formatPointer(this), " (", outstanding(), " outstanding)");
    // Reports still queued for the window are expected here; jobs the engine has not
    // ended are not.
    const int n = unended_.load(std::memory_order_acquire);
    if (n != 0)
        HM_LOG(ENG_EMERGENCY, "TaskWatcher::queueEmptied BUT HAS ", n, " OUTSTANDING TASKS");
    HM_LOG(ENG_WARNING, "emitQueueEmptied");
    emit carrier_->engineQueueEmptied();
    HM_LOG(ENG_NOTICE, "TaskWatcher::queueEmptied ", formatPointer(this), " done");
}

void TaskWatcher::disconnectAll()
{
    // Calls that were already queued for the window are still delivered after this.
    carrier_->disconnect();
}

void TaskWatcher::reportDelivered() noexcept
{
    // Must run once for each ended job that had a glue. For a job without one reportEnd has
    // already lowered the count, and a second decrement would take it below 0.
    outstanding_.fetch_sub(1, std::memory_order_acq_rel);
}

void TaskWatcher::interruptEventWait()
{
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QCoreApplication::instance()
                                                                                      ? QCoreApplication::instance()->thread()
                                                                                      : nullptr))
        dispatcher->interrupt();
}

} // namespace hm
