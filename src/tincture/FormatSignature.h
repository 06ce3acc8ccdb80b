#pragma once
// The old file a writer carries metadata over from, when it is of the writer's format as
// its first bytes tell: a missing file, an empty one or one of another format has no
// metadata to keep and is simply replaced.  Any thread.

#include "tincture/StdioFile.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace hm {

// The file at `path`, open for reading at its start, when it begins with one of the
// signatures; null when there is no such file or it is of another format (logged, with
// `format` naming the writer's).  Throws std::system_error naming the path when a file
// is there but cannot be read.
std::unique_ptr<StdioFile> openFileOfFormat(const std::string& path, const char* format,
                                            std::initializer_list<std::string_view> signatures);

// The extension of the file's own name, upper-cased ("JPG" for "a/b.jpg"); empty when
// the name has none (a dot in a folder's name, "../x", or a name that starts with it).
std::string upperExtensionOf(const std::string& path);

} // namespace hm
