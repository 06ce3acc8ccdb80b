#include "tincture/Batch.h"

#include "tincture/Engine.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "util/Assert.h"
#include "util/fj/Submission.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

namespace hm {

using logging::formatPointer;

Batch::Batch(boost::shared_ptr<Engine> e) : engine(std::move(e))
{
    HM_ASSERT(engine);
    HM_LOG(ENG_NOTICE, "Batch::ctor ", formatPointer(this));
}

Batch::~Batch() { HM_LOG(ENG_NOTICE, "Batch::dtor ", formatPointer(this)); }

void Batch::start(const boost::shared_ptr<GraphRunnerTask>& job)
{
    HM_ASSERT(job);
    std::lock_guard<std::mutex> guard(mutex);
    const bool held = hold.load();
    HM_LOG(ENG_NOTICE, "Batch ", formatPointer(this), " start ", formatPointer(job.get()), " hold=", held);
    jobs.push_back(job);
    handedOver.push_back(false);
    if (!held)
        submitJob(jobs.size() - 1);
}

void Batch::unhold()
{
    std::lock_guard<std::mutex> guard(mutex);
    HM_LOG(ENG_NOTICE, "Batch ", formatPointer(this), " unhold");
    hold = false;
    if (cancelled)
        return;
    // Only the jobs not handed over yet: a second unhold, or one on a batch that was
    // never held, must not submit a job again (a task runs once).
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (!handedOver[i])
            submitJob(i);
}

void Batch::submitJob(std::size_t index)
{
    // Marked first: a job whose submission threw is not tried again by a later unhold.
    handedOver[index] = true;
    const boost::shared_ptr<GraphRunnerTask> job = std::move(jobs[index]);
    submissions_.push_back(engine->submit(job));
}

void Batch::forgetFinished()
{
    std::lock_guard<std::mutex> guard(mutex);
    std::erase_if(submissions_, [](const auto& s) { return s && s->isCompleted(); });
}

void Batch::cancel()
{
    HM_LOG(ENG_WARNING, "Batch ", formatPointer(this), " cancel");
    std::lock_guard<std::mutex> guard(mutex);
    cancelled = true;
    HM_LOG(ENG_WARNING, "Batch ", formatPointer(this), " done sleeping");
    for (const auto& s : submissions_)
        if (s)
            s->cancel();
}

bool Batch::isCancelled() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return cancelled;
}

std::size_t Batch::jobCount() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return jobs.size();
}

std::vector<boost::shared_ptr<util::fj::Submission>> Batch::submissions() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return submissions_;
}

} // namespace hm
