#pragma once
// Logging set-up from the settings file hm.ini (keys logging, log.file,
// log.level.default, log.facilities).  Called first by every program entry, on the
// thread that runs it; repeatable: the filter plug-in calls it at every call, and a
// call that finds the same settings as the last one changes nothing (no new files).

#include "util/log/FacilityGroup.h"

#include <string>

namespace hm::logging {

// Reads `iniFile` (no file, or a process with raised rights: logging off), sets the facility levels and the back ends,
// and names the log and dump files under the `log.file` folder, in which "{TMP}" stands
// for `tempFolder` (the system's temporary folder when empty).  A malformed settings
// line or a missing temporary folder throws; the levels are then left as far as the
// set-up got.  Verbose: the file and every setting are echoed on standard error.
void setupLogging(const std::string& iniFile, const std::string& tempFolder, bool verbose);
// What a settings file that does not parse is told as: a sentence naming the file, the
// parser's reason and what to do.  setupLogging throws std::runtime_error with it.
std::string malformedSettingsSentence(const std::string& iniFile, const std::string& reason);
// The same with the user's hm.ini and the system's temporary folder (PathHelper).
void setupLogging(bool verbose);

// Ceiling of every back-end row with that id (1 rings, 2 log file); -1 shuts the row.
void setBackEndSeverityCeiling(int backEndId, signed char ceiling);
// Opens the ring row up to the group's highest level and names the dump file.
void enableMemoryBackEnd(const FacilityGroup& group, const std::string& path);
// Local time "%m%d-%H%M%S-%f" (six digits of microseconds), as in log file names.
std::string logFileStamp();

} // namespace hm::logging
