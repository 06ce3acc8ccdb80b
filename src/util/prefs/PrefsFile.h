#pragma once
// The preferences files: the JSON file that the launcher panel, the editor's version
// check and the installer share (hm.prefs), and the panel's older INI file it replaces
// (settings.ini).  Numbers are written and parsed without the locale.
//
// Each program owns only its own members of hm.prefs.  updateTree is how a program
// changes them: under an advisory lock on a file beside it ("<name>.lock", held across
// one read and one write of a small file, so a waiter waits briefly), it re-reads the
// file, lets the caller change the tree and replaces the file, so that members another
// program wrote in the meantime survive.  A lock held longer than kLockWait fails the
// update.  Any thread; the lock also orders writers of
// one process, but is not re-entrant: edit must not call updateTree itself.

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace hm::prefs {

// A preferences file holds a few short settings; a larger file is no settings file (a
// broken or foreign one) and is treated as one that does not parse, without reading it
// whole.
constexpr std::size_t kMaxFileBytes = std::size_t(1) << 20;
// Nor does one hold more values than this (the members of its objects and the entries of
// its lists, at every level): within kMaxFileBytes a file of short values would still
// cost hundreds of bytes of tree per byte of text, so they are counted before any tree is
// built, and a file of more is read as a broken one.
constexpr std::size_t kMaxValues = 4096;
// How long updateTree waits for another writer's lock.
constexpr std::chrono::milliseconds kLockWait{5000};

// A decimal integer in the 32-bit range, nothing else around it; else `fallback`.
int32_t parseInt(const std::string& text, int32_t fallback);
std::string formatInt(int32_t value);

// Parses the JSON file into `tree`: false (and `tree` unchanged) when it cannot be read
// (also a link or a folder on the way that a writer of other rights would not follow),
// is larger than kMaxFileBytes, holds more than kMaxValues values, does not parse, nests deeper than any preferences file
// does or is not an object at its top level (a value or a list holds no program's members).
bool readTree(const std::filesystem::path& path, boost::property_tree::ptree& tree);
// The same for JSON text in memory (a server's reply).
bool parseTree(const std::string& text, boost::property_tree::ptree& tree);
// The INI file's entries ("[section]" lines, "key = value" lines under them); empty when
// it cannot be read or is larger than kMaxFileBytes.  A line that does not read is passed
// over (under a broken section line, the lines up to the next section), and of a key
// written twice the last value counts.
boost::property_tree::ptree readIni(const std::filesystem::path& path);
// A present file this user may not read is not a broken one: nothing reads, backs up or
// replaces it.  unreadableFileSentence tells the user so ("" when the file can be read
// or is not there); updateTree throws UnreadableFile with that sentence.
struct UnreadableFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};
std::string unreadableFileSentence(const std::filesystem::path& path);
// A writer with rights other than the folder's owner's (util/UserFolder.h) follows no
// link there: a settings file, a lock or a folder on the way that is a link is passed
// over; updateTree throws LinkedFile with a sentence naming it, the settings untouched.
// A lock that is a link is refused so by every writer.
struct LinkedFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Locks, reads the file once into a tree (empty when it is missing or readTree refuses
// it), runs edit(tree) and replaces the file with the tree in the JSON writer's indented
// form, each top-level member that edit left unchanged kept as the text it had in the
// file (the tree holds strings only, so null, true, numbers and {} keep their type),
// through a new file that takes its place only once complete; creates the file's folder
// when needed.  A present file that readTree refused is kept first as "<name>.bak" (a
// second name of that file where the folder allows, else a copy; a link at that name is
// replaced, never followed); the file itself stays until the new one replaces it.  A writer with the owner's rights
// replaces a linked file's target; another replaces the name, and what it creates it
// gives to the folder's owner.  Throws UnreadableFile for a file this user may not read,
// LinkedFile as said above; throws, with the old file untouched, when the lock, the
// folder, the read, the copy or the write fails, edit throws or the tree's text would be
// larger than kMaxFileBytes or hold more than kMaxValues values.  True when a present
// file was refused and kept as "<name>.bak".
bool updateTree(const std::filesystem::path& path, const std::function<void(boost::property_tree::ptree&)>& edit);

} // namespace hm::prefs
