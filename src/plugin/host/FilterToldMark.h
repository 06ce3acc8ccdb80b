#pragma once
// Whether the filter plug-in has told the user why its last call failed.  The launcher
// panel plays the filter's event and gets back only the host's result code, the same
// whether the host refused to run the filter or the filter ran, failed and showed its own
// message; the two plug-ins are separate libraries, and the process they share is the
// one place both see.  The panel clears the mark before it plays the filter and tells
// the user of a failure itself unless the filter set it.  Host's main thread only.

namespace hm::ps {

struct FilterToldMark {
    static void clear();
    // The filter has shown the user why this call fails.
    static void set();
    static bool isSet();
};

} // namespace hm::ps
