#pragma once
// Where the monitor's colour profile comes from on this platform, in this order: the
// file named by HM_MONITOR_ICC; the _ICC_PROFILE property of the X11 root window (on
// the xcb platform, when built with xcb); the library's built-in sRGB.  A profile
// that cannot be opened is replaced by sRGB with a log line; a named file that is not
// used (missing, no regular file, no profile) is also said on standard error, once.
//
// Threads: GUI thread (the X11 query uses the application's connection).

#include <lcms2.h>

namespace hm {

// A profile the caller closes; null only when the library cannot make sRGB.
cmsHPROFILE getMonitorICCProfile();

} // namespace hm
