#pragma once
// How the installer and the updater write a path in their diagnostics: its bytes in
// double quotes, with "&" before every inner double quote or "&", and its control bytes
// and backslashes escaped (util/escapeControlChars.h), so that any name reads back
// unambiguously and none can steer the terminal.

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace hm {

std::string quotedText(std::string_view text);
std::string quotedPath(const std::filesystem::path& path);

// A reason made a clause of a longer sentence: its trailing full stops and spaces go.
std::string asClause(std::string reason);

// Writes line and a line end in one write, then flushes: lines that two threads print
// (the apply thread and the one polling it) never run into each other.
void writeLine(std::ostream& out, std::string line);

} // namespace hm
