#pragma once
// Linking the product into the host editor, the photo manager's external-editor preset,
// and their removal: the work behind Updater::installToPhotoshop, installToLightroom
// and developerUninstall, and the console updater's listing of the links.
//
// The host loads the product's plug-ins through a shortcut "Hollowmere.lnk" in every
// plug-ins folder of every installation: a symbolic link to plugins64Dir for a 64-bit
// installation, to pluginsDir for any other (createShortcut, made at a temporary name
// and renamed over an old one).  The photo manager finds the standalone editor through
// the preset file "Orvane.lrtemplate" in sysAppDataDir/Adobe/Lightroom/External Editor
// Presets, which it reads as a Lua table.
//
// Diagnostics go to standard output under the verbosity (paths as quotedPath).  Every
// function runs on the caller's thread; none follows a symbolic link when it removes.

#include "updater/impl/PhotoshopVersions.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace hm {

struct PathHelper;

// The names a link into the product may have in a plug-ins folder; only the last is
// written, all three are removed.
inline constexpr const char* kLinkNames[] = {"Hollowmere", "Hollowmere alias", "Hollowmere.lnk"};

// Links every installation, in list order.  An installation or plug-ins folder that
// vanished or is no folder is skipped.  Whatever keeps one plug-ins folder from being
// linked (SymlinkFailed: an old "Hollowmere" that cannot be removed, a folder at the
// shortcut's name, a folder that cannot be opened or written) leaves every other folder
// of every installation to be linked first; the step then throws std::runtime_error with
// each failure's linkFailureText.
void installIntoAllPhotoshops(int verbosity, const PathHelper& paths, const PhotoshopVersions& photoshops);
// Links every plug-ins folder of one installation, each as above.
void installIntoPhotoshop(int verbosity, const PhotoshopVersions::Installation& inst, const PathHelper& paths);
// Removes an old "Hollowmere" file or empty folder and the links a killed run left at
// the shortcut's temporary names, then writes "Hollowmere.lnk".  Throws
// SymlinkFailed with linkFailureText when either cannot be done, a filesystem_error when
// the folder is missing.
void installIntoPluginsFolder(int verbosity, const PhotoshopVersions::Installation& inst, const PathHelper& paths,
                              const std::filesystem::path& folder);

// "The plug-ins could not be linked into the plug-ins folder "<folder>": <why>."
std::string linkFailureText(const std::filesystem::path& folder, std::string why);

// Writes the preset with a fresh identifier when the photo manager's preset folder
// exists; nothing otherwise.  The file is replaced whole (a temporary file, synced,
// renamed over the old); a failed write leaves the old file and throws
// std::runtime_error: "The Lightroom preset "<file>" could not be written: <why>. Make its
// folder writable for this user, or remove what stands at its name, then run the
// installer again."
void installLightroomPreset(int verbosity, const PathHelper& paths);
// The preset's text for an identifier and the editor's path (escaped here).
std::string lightroomPreset(const std::string& id, const std::string& editorPath);
// hmAppDir + "64-bit/Orvane" on a 64-bit system, else + "32-bit/Orvane".
std::filesystem::path lightroomEditorPath(const PathHelper& paths);
// A random version-4 UUID, 36 characters, upper case.
std::string randomUuid();
// The text as the body of a Lua string in double quotes: "\" and '"' (and the line
// ends, which such a string cannot hold) after a backslash.
std::string escapeBackslashes(std::string_view text);

// Removes the links of every installation; the same installations are skipped as when
// linking.  An entry that cannot be removed leaves the others, in every folder of every
// installation, to be removed; the step then throws std::runtime_error with each one's
// unlinkFailureText.
void removeFromAllPhotoshops(int verbosity, const PhotoshopVersions& photoshops);
void removeFromPhotoshop(int verbosity, const PhotoshopVersions::Installation& inst);
// Removes each of kLinkNames that is a file, a link or an empty folder, and the links at
// the shortcut's temporary names.
void removeFromPluginsFolder(int verbosity, const std::filesystem::path& folder);

// "The plug-ins could not be unlinked from the plug-ins folder "<folder>": <why>; remove
// it by hand."
std::string unlinkFailureText(const std::filesystem::path& folder, std::string why);

// Removes the links, then hmDocDir and, unless
// keepAppDir, hmAppDir, each with everything in it; links inside are removed, never
// followed, and a product folder that is itself a link goes as a link, what it leads
// to untouched.  The user's folder hmUserDir stays: a folder that holds it is kept whole,
// and so is whatever a link in it leads to (a product folder that holds such a place
// keeps it and the folders on the way to it).
// All of it under the ApplyLock, whose file goes last (a run that holds the lock makes
// this throw before anything is removed).  A failed removal of a folder throws; a link
// that could not be removed throws removeFromAllPhotoshops's error once the folders are
// gone.
void developerUninstall(int verbosity, const PathHelper& paths, const PhotoshopVersions& photoshops,
                        bool keepAppDir);

// One line per plug-ins folder of every installation (without photo-manager folders):
// the quoted folder, then " [name]" for each of kLinkNames present there (a link even
// when its target is missing), or " [** NONE **]".
void showAdobeDirs(std::ostream& out);

} // namespace hm
