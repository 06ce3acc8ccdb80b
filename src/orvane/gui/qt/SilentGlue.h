#pragma once
// The glue of the full-size render: its steps drive the render window (SilentWindow).
// Made by the window for its one job; the constructor hands the job to the window,
// which shows its progress dialog.  Done and cancel stop the window's polling and
// close it.  GUI thread only.

#include "orvane/gui/qt/HMQGlue.h"

namespace hm {

class SilentWindow;

class SilentGlue : public HMQGlue {
public:
    SilentGlue(GraphRunnerTaskPtr task, SilentWindow* window);
    ~SilentGlue() override;

protected:
    void doStart() override;
    void doDone() override;
    void doCancel() override;

private:
    SilentWindow* window_;
};

} // namespace hm
