#pragma once
// The names of the user's recipe files and of the history entries, as the main window's
// recipe library uses them.
//
// A recipe named N is the file RecipePackage::fileStemFor(N) + ".ovs" in the recipe
// folder: the extension is appended to the whole escaped name, so "v1.2" is "v1.2.ovs"
// and never "v1.ovs".  The file's recipe line gives N back (RecipePackage::save).
//
// Pure functions, any thread.

#include <QDateTime>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace hm {

inline constexpr const char* kRecipeExtension = ".ovs";

// The file name of the recipe named name (UTF-8).
std::string recipeFileName(const std::string& name);
// The recipe name a recipe file name stands for: the name without ".ovs", decoded.
std::string recipeNameOfFile(const std::string& fileName);
// Whether an entry of the recipe folder is listed: its extension is exactly ".ovs"
// (".OVS" is not).
bool isRecipeFileName(const std::filesystem::path& fileName);
// False for the names no recipe may take: empty, ".", ".." and any name holding a NUL
// (the file name would end there).
bool usableRecipeName(const std::string& name);

// The file fileName directly in folder, or nothing when fileName is not one plain file
// name (empty, ".", "..", a separator, a NUL) or the file's resolved parent is not
// folder itself.  With followLink the file's own link is resolved too: a write through
// a link replaces the link's target, a removal only the link.
std::optional<std::filesystem::path> fileInFolder(const std::filesystem::path& folder, const std::string& fileName,
                                                  bool followLink);

// A name as a message shows it: every control character as \xHH, so no name can break
// a message's lines.  (The message box shows markup as written.)
QString nameForMessage(const QString& name);

// The history's time text of a local time: ISO 8601 basic, "20261216T142501".
QString historyTimeText(const QDateTime& moment);
// The local time of such a text; nothing for any other text.
std::optional<QDateTime> parseHistoryTimeText(const QString& text);

} // namespace hm
