#pragma once
// The front end of our logging layer: the calls through which the statement core asks
// whether a severity is logged.  Any thread; no locks.

namespace hm::logging {

// Resets the process-wide group to all levels 0 and hands it out as the token.
int pantheios_fe_init(void* reserved, void** token);
// Shuts every facility (the group itself lives as long as the process).
void pantheios_fe_uninit(void* token);
const char* pantheios_fe_getProcessIdentity(void* token);
// (severity & 15) <= level[severity >> 4] of the token's group (the process-wide
// group when the token is null); the back-end id plays no part.
int pantheios_fe_isSeverityLogged(void* token, int severity, int backEndId);

} // namespace hm::logging
