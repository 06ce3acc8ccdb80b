/*
 * Parses the updater's command line and runs one action. consoleUpdaterMain is the outer layer: it
 * refuses raised rights, calls runUpdater and turns whatever escapes into exit code 1. runUpdater
 * handles a bad command line and the help first, then either works on the package database, prints
 * the Adobe folders, or creates an Updater for the setup steps, the uninstall or the full update.
 */
#include "updater/impl/ConsoleUpdater.h"

#include "updater/impl/HostIntegration.h"
#include "updater/impl/PackageDb.h"
#include "updater/impl/RaisedRights.h"
#include "updater/impl/Updater.h"
#include "util/PathHelper.h"
#include "util/escapeControlChars.h"
#include "util/log/LoggingSetup.h"

#include <boost/program_options.hpp>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace hm {

namespace po = boost::program_options;

namespace {

// Digits only: the option parser's own conversion takes "-1" for 65535.
uint16_t parseSchemaVersion(const std::string& text) {
    uint16_t version = 0;
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, version);
    // For an unsigned type from_chars takes no minus sign, so "-1" fails; "65536" is out of range,
    // and "3x" stops before the end.
    if (ec != std::errc() || at != end) {
        // This type derives from po::error, so the handler in runUpdater prints it and returns 2,
        // as for any other bad option.
        po::invalid_option_value error(text);
        error.set_option_name("--upgrade-schema");
        throw error;
    }
    return version;
}

} // namespace

int runUpdater(int argc, char** argv) {
    logging::setupLogging(false);

    po::options_description general("usage: updater [options]", 80, 40);
    general.add_options()
        ("help,h", "produce help message")
        ("silent", "run without producing any output")
        ("verbose", "produce more verbose output")
        ("progress", "print progress to standard output")
        ("setuid-root", "elevate privileges of selected binaries")
        ("self-install-ps", "install symlinks and startup scripts in current photoshop installs");
    po::options_description developer("Developer options", 80, 40);
    // A bare --upgrade-schema means the latest version. The value stays text here so that
    // parseSchemaVersion, not the option parser, converts it.
    developer.add_options()
        ("packages", "list package db")
        ("show-adobe-dirs", "dump Adobe paths info and exit")
        ("developer-uninstall", "uninstall EVERYTHING!")
        ("upgrade-schema",
         po::value<std::string>()->implicit_value(std::to_string(PackageDb::latestSchemaVersion)),
         "upgrade schema version ");
    po::options_description all;
    all.add(general).add(developer);

    po::variables_map vm;
    uint16_t schemaVersion = 0;
    try {
        // No positional arguments: a stray word is a bad command line too.
        po::store(po::command_line_parser(argc, argv).options(all).positional({}).run(), vm);
        po::notify(vm);
        // Converted inside the try, before any action starts, so a bad number ends with code 2 and
        // the database is not opened.
        if (vm.count("upgrade-schema"))
            schemaVersion = parseSchemaVersion(vm["upgrade-schema"].as<std::string>());
    } catch (const po::error& e) {
        std::cerr << e.what() << std::endl;
        return 2;
    }

    if (vm.count("help")) {
        std::cout << all << std::endl;
        return 1;
    }
    // 0 is silent, 1 the default and 2 verbose. With both options given, --verbose wins because it
    // is tested last.
    int verbosity = 1;
    if (vm.count("silent"))
        verbosity = 0;
    if (vm.count("verbose"))
        verbosity = 2;

    // The options are tested in a fixed order and the first match runs alone: --packages together
    // with --upgrade-schema only lists the packages.
    const PathHelper paths;
    // With these two a missing database is created, and the folder it lives in with it.
    if (vm.count("packages")) {
        std::filesystem::create_directories(PathHelper::toPath(paths.hmDocDir));
        auto db = openPackageRecords(paths, true);
        const auto rows = db->allPackages();
        // The texts came from a server: none may steer the terminal.
        for (const auto& row : *rows) {
            std::cout << util::escapeEveryControlChar(row.download_path) << ' ';
            packageStateName(std::cout, row.ready);
            std::cout << ' ' << row.batch_id << ' ' << row.seq << ' ' << util::escapeEveryControlChar(row.client_path)
                      << '\n';
        }
        std::cout.flush();
    } else if (vm.count("upgrade-schema")) {
        std::filesystem::create_directories(PathHelper::toPath(paths.hmDocDir));
        openPackageRecords(paths, true)->upgradeSchema(schemaVersion);
    } else if (vm.count("show-adobe-dirs")) {
        showAdobeDirs(std::cout);
    } else {
        Updater updater;
        updater.setVerbosity(verbosity);
        if (vm.count("setuid-root")) {
            updater.setupHelpers(paths);
        } else if (vm.count("self-install-ps")) {
            // A link that fails does not keep the preset from being written: both are
            // tried, then the run fails naming what failed.
            std::string failed;
            // Both steps share one signature, so a loop over member pointers gives each its own
            // try; a failure of the first is noted and the second still runs.
            for (auto step : {&Updater::installToPhotoshop, &Updater::installToLightroom}) {
                try {
                    (updater.*step)(paths);
                } catch (const std::exception& e) {
                    failed += (failed.empty() ? "" : " ") + std::string(e.what());
                }
            }
            // Thrown after both steps have run; consoleUpdaterMain reports the joined texts and
            // returns 1.
            if (!failed.empty())
                throw std::runtime_error(failed);
        } else if (vm.count("developer-uninstall")) {
            updater.developerUninstall(paths, false);
        } else {
            // --silent suppresses the progress even when --progress is given, unless --verbose has
            // raised the level again. The stream is set before the update starts.
            if (vm.count("progress") && verbosity > 0)
                updater.printProgress(std::cout);
            updater.startUpdatingEverything(paths);
            // updater is local to this block, so the started work is waited for before it goes out
            // of scope.
            updater.wait();
        }
    }
    return 0;
}

int consoleUpdaterMain(int argc, char** argv) {
    // Comes before any parsing, so with raised rights even --help is refused.
    if (refuseRaisedRights(std::cerr, "updater"))
        return 1;
    try {
        return runUpdater(argc, argv);
    } catch (const std::exception& e) {
        // Errors go to both streams whatever the verbosity, --silent included.
        std::cout << "error: " << e.what() << std::endl;
        std::cerr << "caught " << e.what() << std::endl;
    } catch (...) {
        // Catches what does not derive from std::exception, which has no text to print.
        std::cout << "error: unhandled exception" << std::endl;
        std::cerr << "unhandled exception" << std::endl;
    }
    return 1;
}

} // namespace hm
