#include "util/log/LoggingSetup.h"

#include "util/PathHelper.h"
#include "util/RegularFile.h"
#include "util/escapeControlChars.h"
#include "util/readWholeFile.h"

#include "util/log/BackEndTable.h"
#include "util/log/FileBackEnd.h"
#include "util/log/Log.h"
#include "util/log/MyBackEnd.h"
#include "util/log/SecureFile.h"
#include "util/log/Severities.h"

#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace hm::logging {

namespace po = boost::program_options;
namespace fs = boost::filesystem;

namespace {

// What the last completed set-up was made from; a repeat with the same input keeps
// the files it opened.
struct Applied {
    std::optional<std::string> content; // nullopt: no settings file, or none that could be read
    std::string tempFolder;
    std::string unreadable; // why a present settings file could not be read
};

std::mutex setupLock;
std::optional<Applied> lastApplied;

// A settings file that is not there is no settings; one that is there and cannot be read
// (another user's, larger than any settings file, a folder or FIFO, which would stop the
// program's start if waited on) leaves logging off, with the reason and the advice that
// fits it in `unreadable`.
std::optional<std::string> readSettings(const std::string& iniFile, std::string& unreadable)
{
    constexpr std::size_t kMaxSettingsBytes = std::size_t(1) << 20;
    const auto cannotRead = [&](const std::string& why, const char* advice) {
        unreadable = "The logging settings file \"" + iniFile + "\" cannot be read (" + why + "), so nothing is logged. " +
                     advice;
    };
    try {
        const std::vector<char> bytes = util::readRegularFile(iniFile, kMaxSettingsBytes);
        return std::string(bytes.begin(), bytes.end());
    } catch (const util::FileTooLarge&) {
        cannotRead("larger than 1 MiB", "Correct it, or remove it.");
    } catch (const std::system_error& e) {
        if (e.code() == util::RegularFileError::notRegular)
            cannotRead(e.code().message(), "Remove what stands there, or put a settings file in its place.");
        else if (!util::missingOrNotRegular(e.code()))
            cannotRead(e.code().message(), "Give your user the right to read it, or remove it.");
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

std::string newLogFilePath(const std::string& folderSetting, const std::string& tempFolder)
{
    std::string folder = folderSetting;
    boost::algorithm::replace_all(folder, "{TMP}", tempFolder);
    // The about box's form writes a file-name pattern ("{TMP}/hm_%%%%%%.log"), older
    // settings a folder: a last element with a % is the pattern itself.
    fs::path pattern = fs::path(folder);
    if (pattern.filename().string().find('%') == std::string::npos)
        pattern /= "hm-" + logFileStamp() + "-%%%%%%.log";
    return (pattern.parent_path() / SecureFile::uniqueName(pattern.filename().string())).string();
}

} // namespace

void setBackEndSeverityCeiling(int backEndId, signed char ceiling)
{
    BackEndTable::setCeiling(backEndId, ceiling);
}

void enableMemoryBackEnd(const FacilityGroup& group, const std::string& path)
{
    BackEndTable::setCeiling(BackEndTable::kMemoryId, group.maxLevel());
    MyBackEnd::attach().setDumpPath(path);
}

std::string logFileStamp()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::localtime_r(&ts.tv_sec, &tm);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%m%d-%H%M%S", &tm);
    std::snprintf(buf + n, sizeof buf - n, "-%06ld", static_cast<long>(ts.tv_nsec / 1000));
    return buf;
}

std::string malformedSettingsSentence(const std::string& iniFile, const std::string& reason)
{
    // The parser quotes the line whole: what the file holds may neither steer the
    // terminal nor fill it.
    constexpr std::size_t kShown = 200;
    std::size_t n = std::min(reason.size(), kShown);
    while (n > 0 && n < reason.size() && (static_cast<unsigned char>(reason[n]) & 0xC0) == 0x80)
        --n;
    const std::string shown = util::escapeEveryControlChar(reason.substr(0, n)) + (n < reason.size() ? "..." : "");
    return "The logging settings file \"" + iniFile + "\" cannot be read (" + shown +
           "). Correct the line, or remove the file to log nothing.";
}

void setupLogging(const std::string& iniFile, const std::string& tempFolderIn, bool verbose)
{
    std::lock_guard<std::mutex> guard(setupLock);
    // The caller of a process with raised rights owns the settings file: it could
    // switch logging on and name where files go, so such a process logs nothing.
    std::string unreadable;
    const std::optional<std::string> content =
        SecureFile::raisedRights() ? std::nullopt : readSettings(iniFile, unreadable);
    if (!verbose && lastApplied && lastApplied->content == content && lastApplied->tempFolder == tempFolderIn &&
        lastApplied->unreadable == unreadable)
        return;
    // Told once for each state of the file: a repeat with the same file ends above.
    if (!unreadable.empty())
        std::cerr << unreadable << std::endl;

    po::options_description options;
    options.add_options()
        ("logging", po::value<std::string>()->default_value("off"), "targets: memory, file or off")
        ("log.file", po::value<std::string>()->default_value("{TMP}"), "folder of the log and dump files")
        ("log.level.default", po::value<std::string>()->default_value("Alert"), "level of unnamed facilities")
        ("log.facilities", po::value<std::string>()->default_value(""), "FACILITY.level tokens");

    po::variables_map map;
    if (content) {
        if (verbose)
            std::cerr << "Reading logging setup file: " << iniFile << std::endl;
        std::istringstream in{std::string(util::withoutByteOrderMark(*content))};
        try {
            po::store(po::parse_config_file(in, options, true), map);
            po::notify(map);
        } catch (const po::error& e) {
            throw std::runtime_error(malformedSettingsSentence(iniFile, e.what()));
        }
        if (verbose)
            for (const auto& [name, value] : map)
                std::cerr << name << " = \"" << value.as<std::string>() << '"' << std::endl;
    }

    BackEndTable::setAllCeilings(-1);

    if (!map.count("logging") || map["logging"].as<std::string>() == "off") {
        FacilityGroup::instance().setDefault(-1);
        FileBackEnd::instance().close();
        lastApplied = Applied{content, tempFolderIn, unreadable};
        return;
    }

    const std::string defaultText = boost::algorithm::to_lower_copy(map["log.level.default"].as<std::string>());
    const int defaultLevel = defaultText == "off" ? -1 : levelFromName(defaultText);

    FacilityGroup group(0);
    group.setDefault(defaultLevel);
    group.set(map["log.facilities"].as<std::string>());

    const std::string folderSetting = map["log.file"].as<std::string>();

    std::vector<std::string> pieces;
    const std::string targets = map["logging"].as<std::string>();
    boost::algorithm::split(pieces, targets, [](char c) { return c == ',' || c == ' '; });
    bool fileWanted = false;
    for (const std::string& piece : pieces) {
        const std::string tempFolder = tempFolderIn.empty() ? SecureFile::tempFolder()
                                                            : (tempFolderIn.back() == '/' ? tempFolderIn : tempFolderIn + '/');
        const std::string path = newLogFilePath(folderSetting, tempFolder);
        if (piece == "file") {
            // Asked for and not possible: said once, with this state of the settings.
            if (!FileBackEnd::instance().open(path)) {
                const int error = errno;
                std::cerr << "The log file cannot be made in \"" << fs::path(path).parent_path().string() << "\" ("
                          << std::strerror(error) << "), so nothing is logged to a file. Make the folder, or choose "
                          << "another log.file in \"" << iniFile << "\"." << std::endl;
            }
            setBackEndSeverityCeiling(BackEndTable::kFileId, static_cast<signed char>(group.maxLevel()));
            fileWanted = true;
        } else if (piece == "memory") {
            enableMemoryBackEnd(group, path);
        }
    }
    if (!fileWanted)
        FileBackEnd::instance().close();

    FacilityGroup::instance() = group;
    lastApplied = Applied{content, tempFolderIn, unreadable};

    std::ostringstream groupText;
    groupText << group;
    HM_LOG(LOG_ALWAYS, "setup logging ", defaultText, " ", groupText.str());
}

void setupLogging(bool verbose)
{
    const PathHelper paths;
    setupLogging(PathHelper::narrow(paths.iniFile), PathHelper::narrow(PathHelper::getTempDir()), verbose);
}

} // namespace hm::logging
