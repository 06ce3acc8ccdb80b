#pragma once
// The editor's application object for a bench: on the offscreen platform unless the
// caller chose another, logging only Alert and worse so log lines do not weigh in.

#include "orvane/gui/qt/OrvaneApp.h"
#include "util/log/FacilityGroup.h"
#include "util/log/Severities.h"

#include <cstdlib>

namespace hm::bench {

class OffscreenApp {
public:
    OffscreenApp() : app_(argc_, argv_) {}
    OrvaneApp& operator*() noexcept { return app_; }

private:
    static int prepare()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        logging::FacilityGroup::instance().setDefault(logging::Alert);
        return 1;
    }

    // Before the application object, which keeps a reference to the count.
    int argc_ = prepare();
    char name_[9] = "hm-bench";
    char* argv_[2] = {name_, nullptr};
    OrvaneApp app_;
};

} // namespace hm::bench
