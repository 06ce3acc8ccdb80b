#pragma once
// One filter call as the host makes it: selectors sent to the plug-in's entry over the
// fake host's record and the document's pixels, the plug-in's data slot kept between
// them.  Shared by hmhost's filter mode and the panel mode's scripting event.

#include "hosttest/fakehost/FakeFilterDocument.h"
#include "plugin/hostapi/HostFilterRecord.h"

#include <iosfwd>
#include <vector>

namespace hm::hmhost {

struct FilterCallReport {
    // The result of each selector sent, in order.
    std::vector<std::pair<int, int>> results;
    // The first nonzero result, else 0.
    int result = 0;
    // The plug-in left an instance in its slot after the last selector.
    bool instanceLeft = false;
};

// Sends selectors in order.  stopOnError: as the host does, nothing more after a
// nonzero answer (an explicit list sends every selector).  Selector 0 gets the about
// record.  Each selector's line goes to out when given.
FilterCallReport runFilterCall(HostFilterEntry entry, fake::FakeFilterDocument& document,
                               const std::vector<int>& selectors, bool stopOnError, std::ostream* out);

// parameters (when the dialog is shown), prepare, start, continue, finish.
std::vector<int> defaultSelectors(bool showDialog);

} // namespace hm::hmhost
