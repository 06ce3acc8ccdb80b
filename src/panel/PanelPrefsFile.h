#pragma once
// The panel's settings files: the JSON preferences file shared with the editor and the
// installer (hm.prefs) and the older INI file it replaces (settings.ini).  Numbers are
// written and parsed without the locale.  Any thread, one caller per file at a time.

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace hm::prefs {

// A decimal integer in the 32-bit range, nothing else around it; else `fallback`.
int32_t parseInt(const std::string& text, int32_t fallback);
std::string formatInt(int32_t value);

// Parses the JSON file into `tree`: false (and `tree` unchanged) when it cannot be read,
// does not parse or nests deeper than any preferences file does.
bool readTree(const std::filesystem::path& path, boost::property_tree::ptree& tree);
// The INI file's entries; empty when it cannot be read or does not parse.
boost::property_tree::ptree readIni(const std::filesystem::path& path);
// Replaces the file with the tree in the JSON writer's indented form, through a new file
// that takes its place only once complete.  A present file that does not parse is kept
// beside it as "<name>.bak" first.  Throws when either cannot be written; the old file
// is then untouched.
void writeTree(const std::filesystem::path& path, const boost::property_tree::ptree& tree);

} // namespace hm::prefs
