/*
 * Builds an engine and registers one blueprint factory for each stylet file that could be read, at
 * least in part. makeEngine runs loadAllStylets on the shared folder; the same call can load a
 * further folder into an existing engine. An entry must pass the extension test, then the check
 * that its real path lies in the folder, before it is parsed. A file that fails is logged and
 * reported, and the loop goes on with the next.
 */
#include "tincture/OrvaneEngineFactory.h"

#include "tincture/XmlBlueprintFactory.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <system_error>

namespace hm {

namespace fs = std::filesystem;

namespace {

// Changes A to Z only, whatever the locale, so the other bytes of a UTF-8 name stay as they are.
std::string lowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The folder's own entries, sorted by path; none when it cannot be listed.
std::vector<fs::path> sortedEntries(const std::string& folder)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    // With the error_code forms a listing error ends the loop instead of throwing, and the entries
    // gathered so far are kept.
    for (fs::directory_iterator i(folder, ec), end; !ec && i != end; i.increment(ec))
        entries.push_back(i->path());
    // Directory order is unspecified; sorting makes the load order repeatable.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Real path of an existing entry, "" when it has none.
std::string realPath(const fs::path& path)
{
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return ec ? std::string() : real.string();
}

// Compares text only, so both paths must already be real ones. The separator test keeps /a/bc/x
// out of /a/b, whose text it begins with. An empty folder, one that did not resolve, contains
// nothing.
bool isInside(const std::string& file, const std::string& folder)
{
    return !folder.empty() && file.size() > folder.size() + 1 && file.compare(0, folder.size(), folder) == 0 &&
           (folder.back() == '/' || file[folder.size()] == '/');
}

} // namespace

EnginePtr OrvaneEngineFactory::makeEngine(const std::string& sharedFolder, boost::shared_ptr<PixelPool> pool,
                                          int parallelism, std::vector<FailedStyletFile>* failed)
{
    auto engine = boost::make_shared<Engine>(std::move(pool), parallelism);
    std::vector<FailedStyletFile> f = loadAllStylets(*engine, sharedFolder, Folder::Shared, 0);
    if (failed != nullptr)
        *failed = std::move(f);
    return engine;
}

std::string OrvaneEngineFactory::registryKey(Folder kind, const std::string& path)
{
    // The prefix keeps the two kinds apart even for equal paths; the same kind and path give the
    // same key, so a reload replaces the earlier factory.
    return (kind == Folder::Shared ? "shared:" : "user:") + path;
}

std::vector<FailedStyletFile> OrvaneEngineFactory::loadAllStylets(Engine& engine, const std::string& folder,
                                                                  Folder kind, int verbosity)
{
    HM_LOG(ENG_NOTICE, "OrvaneEngineFactory::loadAllStylets");
    std::vector<FailedStyletFile> failed;
    bool registered = false;
    const std::string realFolder = realPath(folder);
    for (const fs::path& entry : sortedEntries(folder)) {
        const std::string path = entry.string();
        if (verbosity > 4)
            std::cout << "considering " << std::quoted(path, '"', '&') << "\n";
        HM_LOG(ENG_INFO, "OrvaneEngineFactory::loadAllStylets ", path);
        std::error_code ec;
        if (lowerAscii(entry.extension().string()) != ".stylet" || fs::is_directory(entry, ec)) {
            HM_LOG(ENG_NOTICE, "OrvaneEngineFactory::loadAllStylets skipping ", path);
            continue;
        }
        // A link to a file elsewhere is refused as an include leading out would be.
        if (const std::string real = realPath(entry); !real.empty() && !isInside(real, realFolder)) {
            const std::string why = path + " resolves to " + real + ", outside the folder " + realFolder;
            HM_LOG(ENG_ALERT, "stylet file skipped: ", why);
            failed.push_back({path, why});
            continue;
        }
        if (verbosity > 3)
            std::cout << "reading stylets: " << std::quoted(path, '"', '&') << "\n";
        HM_LOG(ENG_INFO, "OrvaneEngineFactory::loadAllStylets XML ", lowerAscii(entry.stem().string()));
        // Each file gets a fresh factory that the engine sees only after reading. When addFile
        // throws, a factory registered earlier under the same key stays in place.
        auto factory = boost::make_shared<XmlBlueprintFactory>();
        try {
            factory->addFile(path);
        } catch (const std::exception& e) {
            HM_LOG(ENG_ALERT, "stylet file skipped: ", e.what());
            failed.push_back({path, e.what()});
            continue;
        }
        // There is no continue here: a file read in part is reported as failed and still
        // registered with what was read.
        if (!factory->readFailure().empty()) {
            HM_LOG(ENG_ALERT, "stylet file read in part: ", factory->readFailure());
            failed.push_back({path, factory->readFailure()});
        }
        // A file read again (a stylet imported over its old version) serves its new text.
        engine.replaceBlueprintFactory(registryKey(kind, path), factory);
        registered = true;
    }
    // One clearing after the last replacement serves the whole folder; when no file was registered
    // the caches are left alone.
    if (registered)
        engine.clearCaches();
    return failed;
}

} // namespace hm
