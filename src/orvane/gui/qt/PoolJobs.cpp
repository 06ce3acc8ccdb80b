#include "orvane/gui/qt/PoolJobs.h"

#include "util/fj/ForkJoinPool.h"
#include "util/fj/RecursiveAction.h"
#include "util/fj/Submission.h"
#include "util/log/Severities.h"

#include <QMetaObject>
#include <QObject>

#include <boost/make_shared.hpp>
#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace hm {

struct PoolJobs::Shared {
    std::mutex lock;
    std::condition_variable idle;
    QObject* receiver = nullptr;  // null once the owner is going
    int running = 0;
};

namespace {

class PoolJob : public util::fj::RecursiveAction {
public:
    PoolJob(std::shared_ptr<PoolJobs::Shared> shared, PoolJobs::Work work, PoolJobs::Done done)
        : shared_(std::move(shared)), work_(std::move(work)), done_(std::move(done))
    {
    }

    void stop() { stop_.store(true); }

protected:
    void compute() override
    {
        if (claimed_.exchange(true))
            return;
        {
            std::lock_guard<std::mutex> hold(shared_->lock);
            if (!shared_->receiver)
                return;
            ++shared_->running;
        }
        bool completed = false;
        // What the work holds (images, pictures) goes as soon as it has run.
        const PoolJobs::Work work = std::move(work_);
        work_ = nullptr;
        try {
            work(stop_);
            completed = !stop_.load();
        } catch (const boost::thread_interrupted&) {
            finish(false);
            throw;
        } catch (const std::exception& e) {
            HM_LOG(GUI_ALERT, "PoolJobs: a job failed: ", e.what());
        } catch (...) {
            HM_LOG(GUI_ALERT, "PoolJobs: a job failed");
        }
        finish(completed);
    }

    // A job dropped before it ran hears of it here (on the cancelling thread); one
    // that runs is asked to stop.
    void onCancel() override
    {
        stop_.store(true);
        if (!claimed_.exchange(true)) {
            work_ = nullptr;
            std::lock_guard<std::mutex> hold(shared_->lock);
            post(false);
        }
    }

private:
    void finish(bool completed)
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        post(completed);
        if (--shared_->running == 0)
            shared_->idle.notify_all();
    }

    // Under the shared lock: the receiver cannot go while a call is posted to it, and Qt
    // drops the calls still queued when it goes.
    void post(bool completed)
    {
        PoolJobs::Done done = std::move(done_);
        done_ = nullptr;
        if (!shared_->receiver)
            return;
        QMetaObject::invokeMethod(
            shared_->receiver, [done = std::move(done), completed] { done(completed); }, Qt::QueuedConnection);
    }

    std::shared_ptr<PoolJobs::Shared> shared_;
    PoolJobs::Work work_;
    PoolJobs::Done done_;
    std::atomic<bool> claimed_{false};
    std::atomic<bool> stop_{false};
};

} // namespace

PoolJobs::PoolJobs(util::fj::ForkJoinPool* pool, QObject* receiver) : pool_(pool), shared_(std::make_shared<Shared>())
{
    shared_->receiver = receiver;
}

PoolJobs::~PoolJobs()
{
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->receiver = nullptr;
    }
    for (const auto& s : submitted_) {
        if (s->isCompleted())
            continue;
        static_cast<PoolJob&>(*s->task()).stop();
        s->cancel();
    }
    std::unique_lock<std::mutex> hold(shared_->lock);
    shared_->idle.wait(hold, [&] { return shared_->running == 0; });
}

void PoolJobs::run(Work work, Done done)
{
    if (!pool_) {
        const std::atomic<bool> never{false};
        try {
            work(never);
        } catch (const std::exception& e) {
            HM_LOG(GUI_ALERT, "PoolJobs: a job failed: ", e.what());
            done(false);
            return;
        }
        done(true);
        return;
    }
    submitted_.erase(std::remove_if(submitted_.begin(), submitted_.end(), [](const auto& s) { return s->isCompleted(); }),
                     submitted_.end());
    auto job = boost::make_shared<PoolJob>(shared_, std::move(work), std::move(done));
    try {
        submitted_.push_back(pool_->submit(job));
    } catch (const std::logic_error& e) {
        // Only a pool that is shutting down refuses work: the window is going too.
        HM_LOG(GUI_WARNING, "PoolJobs: the pool refused a job: ", e.what());
    }
}

} // namespace hm
