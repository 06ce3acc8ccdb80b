#pragma once
// The progress display of a running preview job: every 250 ms it reads the job's
// progress and, from its 4th tick on, has the strip draw the fraction still to do, so
// short jobs never flash a display.  Ticks while the job has no tiles yet (a total of
// 0) are skipped: they neither count nor draw.
//
// GUI thread only.  The strip is not owned; the job is shared with the engine.

#include "tincture/nodes/GraphRunnerTask.h"

#include <QTimer>

#include <cstdint>

namespace hm {

class HMModuleHeaderFooter;

class HMProgressTimer : public QTimer {
    Q_OBJECT
public:
    explicit HMProgressTimer(QObject* parent = nullptr);
    ~HMProgressTimer() override;

    // A new job: the tick count starts again.
    void setTask(const GraphRunnerTaskPtr& task);
    void setProgressWidget(HMModuleHeaderFooter* widget);
    // Starts the ticks; without a job only says so on standard error.
    void startQuerying();
    // Stops the ticks and draws 0 at once.
    virtual void stopQuerying();

    int ticks() const noexcept { return ticks_; }

public slots:
    virtual void timerFired();

private:
    GraphRunnerTaskPtr task_;
    std::int32_t ticks_ = 0;
    HMModuleHeaderFooter* widget_ = nullptr;
};

} // namespace hm
