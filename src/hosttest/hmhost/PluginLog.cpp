#include "hosttest/hmhost/PluginLog.h"

#include "hosttest/hmhost/PanelSession.h"
#include "util/PathHelper.h"
#include "util/readWholeFile.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hm::hmhost {

namespace fs = std::filesystem;

PluginLog::PluginLog(const std::string& level) : iniPath_(PathHelper::narrow(PathHelper().iniFile))
{
    std::error_code ec;
    if (fs::exists(iniPath_, ec))
        throw UsageError("--plugin-log switches the log on through " + iniPath_ +
                         ", which exists already: run without it");
    std::string pattern = (fs::temp_directory_path() / "hmhost-log-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for the plug-ins' log in " + fs::temp_directory_path().string());
    folder_ = pattern;
    iniText_ = "logging = file\nlog.file = " + folder_ + "/hm_%%%%%%.log\nlog.level.default = " + level + "\n";
    fs::create_directories(fs::path(iniPath_).parent_path());
    std::ofstream(iniPath_, std::ios::binary) << iniText_;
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
    std::sort(files.begin(), files.end());
    std::vector<std::string> found;
    for (const fs::path& file : files) {
        std::istringstream in(util::readWholeFile(file.string()));
        for (std::string line; std::getline(in, line);) {
            const auto cut = line.find("] ");
            found.push_back(cut == std::string::npos ? line : line.substr(cut + 2));
        }
    }
    return found;
}

} // namespace hm::hmhost
