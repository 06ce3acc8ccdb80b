/*
 * Puts a temporary settings file where the plug-ins look for one, reads the log files that result,
 * and takes both away when the object dies. The constructor makes a private folder and then
 * publishes the settings text through a hard link, and lines can read the folder from then on. The
 * text kept in iniText_ is how the destructor recognises the file as its own.
 */
#include "hosttest/hmhost/PluginLog.h"

#include "hosttest/hmhost/PanelSession.h"
#include "util/PathHelper.h"
#include "util/readWholeFile.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace hm::hmhost {

namespace fs = std::filesystem;

PluginLog::PluginLog(const std::string& level) : iniPath_(PathHelper::narrow(PathHelper().iniFile))
{
    const auto inUse = [this] {
        return UsageError("--plugin-log switches the log on through " + iniPath_ +
                          ", which exists already: run without it");
    };
    std::error_code ec;
    // An early answer, before anything is created. The link further down settles the case of a
    // file that appears after this check.
    if (fs::exists(iniPath_, ec))
        throw inUse();
    std::string pattern = (fs::temp_directory_path() / "hmhost-log-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for the plug-ins' log in " + fs::temp_directory_path().string());
    folder_ = pattern;
    iniText_ = "logging = file\nlog.file = " + folder_ + "/hm_%%%%%%.log\nlog.level.default = " + level + "\n";
    // Written whole beside it, then linked in: a user's file that appeared meanwhile
    // stays, and a cut write leaves no half file where the plug-ins look.
    const std::string written = iniPath_ + ".hmhost";
    try {
        fs::create_directories(fs::path(iniPath_).parent_path());
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out << iniText_;
        // Closing flushes the buffer, so a write that fails late, as on a full disk, shows in the
        // stream's state tested next.
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + written);
        const int linked = ::link(written.c_str(), iniPath_.c_str());
        // Saved at once, because the remove that follows may change errno.
        const int err = errno;
        fs::remove(written, ec);
        if (linked != 0 && err == EEXIST)
            throw inUse();
        if (linked != 0)
            throw std::system_error(err, std::generic_category(), "cannot write " + iniPath_);
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the folder has to go here.
        fs::remove(written, ec);
        fs::remove_all(folder_, ec);
        throw;
    }
}

PluginLog::~PluginLog()
{
    std::error_code ec;
    try {
        if (util::readWholeFile(iniPath_) == iniText_)
            fs::remove(iniPath_, ec);
    } catch (const std::exception&) {
        // Gone already: nothing to take away.
    }
    fs::remove_all(folder_, ec);
}

std::vector<std::string> PluginLog::lines() const
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder_))
        files.push_back(entry.path());
    // A directory iterator gives no particular order; sorting keeps the output the same from call
    // to call.
    std::sort(files.begin(), files.end());
    std::vector<std::string> found;
    for (const fs::path& file : files) {
        std::istringstream in(util::readWholeFile(file.string()));
        for (std::string line; std::getline(in, line);) {
            // Cuts after the first "] ": "[12:00] PLUGIN.i  x" becomes "PLUGIN.i  x". A line
            // without that mark is kept whole.
            const auto cut = line.find("] ");
            found.push_back(cut == std::string::npos ? line : line.substr(cut + 2));
        }
    }
    return found;
}

} // namespace hm::hmhost
