#pragma once
// The plug-ins' own log, shown by the test host.  A plug-in logs only where the user's
// hm.ini sends it, so for the run hmhost writes an hm.ini of its own that sends the log
// file into a private folder, and takes it away again at the end.  An hm.ini of the
// user's is never touched: with one present the run is refused.
//
// Host thread only; one per run.

#include <string>
#include <vector>

namespace hm::hmhost {

class PluginLog {
public:
    // level: the log.level.default value (Debug, Informational, ...).  Throws UsageError
    // when the user's product folder already holds an hm.ini.
    explicit PluginLog(const std::string& level);
    // Removes the folder, and hm.ini unless something else rewrote it meanwhile.
    ~PluginLog();
    PluginLog(const PluginLog&) = delete;
    PluginLog& operator=(const PluginLog&) = delete;

    // Every line the plug-ins logged so far, file by file, without the time and thread
    // ("PLUGIN.i  Panel: PANEL_DESTROYED").
    std::vector<std::string> lines() const;

private:
    std::string iniPath_;
    std::string iniText_;
    std::string folder_;
};

} // namespace hm::hmhost
