#pragma once
// The destinations a package row may name.  A row's `client_path` comes from the download
// server, so both the downloader (before it stores a reply) and the applier (before it
// writes) check it here.  Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace hm {

// Why clientPath is refused, or nothing when it is allowed.  Allowed: one of
// "{APPDIR}", "{DOCDIR}", "{STYLETSDIR}", then "/" or "\" and a relative path that
// stays strictly inside that folder: components separated by "/" or "\", empty and "."
// ones ignored, no "..", no further "{" (an unknown or second placeholder), no NUL byte,
// and at least one real component.  "{SYSLIBDIR}" names no folder here and is refused,
// and so are the installer's own records under "{DOCDIR}": package.db, its "-journal",
// "-wal" and "-shm" files and its ".lock", and "Downloader" or anything in
// "Downloader/incoming", and the installer's configuration "{APPDIR}/installer.ini" (or
// anything under that name); these names in any ASCII case.  So is every path through a
// working name of the applier's (isWorkingName).
std::optional<std::string> destinationProblem(std::string_view clientPath);

// The hidden names the applier gives its own files beside a destination and removes once
// a batch is recorded: ".<name>.hm-copy", ".<name>.hm-old" (either with "-N"), and the
// unpacking folders ".hm-unzip-...".  A package's file or archive entry of such a name
// would be removed with them.
bool isWorkingName(std::string_view name);

} // namespace hm
