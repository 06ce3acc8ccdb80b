/*
 * Turns the command line into a help text, a notice or an installation, and the outcome into an
 * exit code. Arguments the parser does not know mark a launch that should install; with none of
 * them the program shows a notice and ends. installerMain is the outer guard, which can refuse to
 * start and turns an escaping exception into exit code 1, while run owns the workers and the
 * window for the length of the event loop.
 */
#include "installer/InstallerMain.h"

#include "installer/HMStyle.h"
#include "installer/InstallerGui.h"
#include "installer/InstallerWorkers.h"
#include "updater/impl/QuotedPath.h"
#include "updater/impl/RaisedRights.h"
#include "util/PathHelper.h"
#include "util/log/LoggingSetup.h"
#include "util/qt/DialogLayer.h"

#include <boost/program_options.hpp>

#include <QApplication>

#include <iostream>

namespace hm {

namespace po = boost::program_options;

namespace {

int run(int argc, char** argv) {
    logging::setupLogging(false);

    po::options_description options("Available options");
    options.add_options()
        ("help", "produce help message")
        ("test", "run some unit tests")
        ("version,V", "print the version number")
        ("verbosity", po::value<int>()->default_value(2)->implicit_value(4), "verbosity level");
    po::variables_map vm;
    std::vector<std::string> unrecognised;
    try {
        const po::parsed_options parsed = po::command_line_parser(argc, argv).options(options).allow_unregistered().run();
        // Positional arguments count as unrecognised too: "--verbosity=3 pkg" leaves "pkg" here
        // and leads to an installation, while "--verbosity=3" alone leaves nothing and leads to
        // the notice.
        unrecognised = po::collect_unrecognized(parsed.options, po::include_positional);
        po::store(parsed, vm);
        po::notify(vm);
    } catch (const po::error& e) {
        std::cerr << "installer: " << e.what() << std::endl;
        return 1;
    }
    if (vm.count("help")) {
        std::cout << "This program is designed to be run only from the Orvane installer:" << std::endl;
        return 0;
    }
    const int verbosity = vm["verbosity"].as<int>();
    // The default of 2 already prints the folders; a bare --verbosity means 4, and 1 or less keeps
    // this quiet.
    if (verbosity > 1) {
        const PathHelper paths;
        std::cout << "sysAppDir: " << quotedPath(PathHelper::toPath(paths.sysAppDir)) << '\n'
                  << "sysDocDir: " << quotedPath(PathHelper::toPath(paths.sysDocDir)) << '\n'
                  << "hmAppDir: " << quotedPath(PathHelper::toPath(paths.hmAppDir)) << '\n'
                  << "sysUserDir: " << quotedPath(PathHelper::toPath(paths.sysUserDir)) << std::endl;
    }

    // Made after the help and error answers, which therefore need no display.
    QApplication app(argc, argv);
    // The application takes ownership of the style.
    QApplication::setStyle(new util::HMStyle);
    QApplication::setFont(QFont(QStringLiteral("Verdana"), 10));
    if (vm.count("test")) {
        std::cout << "re-compile with dotests=1 to run the unit tests" << std::endl;
        return 0;
    }
    if (unrecognised.empty()) {
        util::DialogLayer::current().information(QStringLiteral(
            "This program is designed to be run only from the Orvane installer.  It will now close."));
        return 0;
    }

    // Declared before the window so that it is destroyed after it, also when an exception unwinds.
    InstallerWorkers workers;
    // A bad installer.ini is shown in the window, which then starts nothing.
    auto gui = std::make_unique<InstallerGui>(workers);
    gui->setVerbosity(verbosity);
    // The window fixed its size in its constructor, so the centring is right before it is ever
    // shown.
    centreOnScreen(gui.get());
    gui->raise();
    QApplication::exec();
    // Read before the window is destroyed, because exitCode asks the window's steps whether they
    // failed.
    const int code = gui->exitCode();
    std::cout << "installer exiting: " << code << std::endl;
    gui.reset();
    return code;
}

} // namespace

int installerMain(int argc, char** argv) {
    if (refuseRaisedRights(std::cerr, "installer"))
        return 1;
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "installer: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "installer: unhandled exception" << std::endl;
    }
    return 1;
}

} // namespace hm
