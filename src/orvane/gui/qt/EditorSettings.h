#pragma once
// The editor's Qt settings: every read and write opens them anew under the product's
// organisation and application names and closes them at once.  GUI thread.
//
// Qt drops what it does not parse when it writes the file back (comments, lines without
// "=", all but the last of a key given twice, bytes that are no UTF-8), and reads a file
// it cannot open as an empty one.  So the settings file is read once, through the
// product's checked open, before Qt touches it.  A file Qt keeps whole, or none, is Qt's
// as it always was.  One that holds what Qt would drop, or that cannot be read (a
// folder, a FIFO, another user's, larger than 1 MiB), is left as it is: the run keeps
// its settings in a private copy of what could be read, which goes with the run, and
// the user is told once (takeEditorSettingsNotice).  A settings file or the
// organisation's fallback file that is no regular file when asked for later is never
// opened: a FIFO would stop the editor.

#include <QSettings>
#include <QString>

#include <string_view>

namespace hm {

QSettings editorSettings();

// The sentence telling the user that the settings file is left as it is, why, and what
// to do; once per file and run, empty when there is nothing to tell.
QString takeEditorSettingsNotice();

// What of an ini file's text Qt would not write back, as "line 3 is a comment"; empty
// when Qt keeps all of it.
std::string whatQtWouldDrop(std::string_view text);

} // namespace hm
