#pragma once
// The editor's Qt settings: every read and write opens them anew under the product's
// organisation and application names and closes them at once.  Qt opens the file by
// name itself, so a settings file that is no regular file (a FIFO would stop the editor
// before its window) is passed over as a missing one: the settings then live in memory
// for this run and are not saved.  GUI thread.

#include <QSettings>

namespace hm {

QSettings editorSettings();

} // namespace hm
