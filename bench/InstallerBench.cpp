/*
 * Picks an installer subcommand by its first argument and runs it, or lists the registered names
 * and returns 1.
 */
#include "InstallerBench.h"

#include <cstdio>
#include <stdexcept>

namespace hm::bench {

std::map<std::string, Command>& installerCommands()
{
    // Created on the first call, so static registrations in other files can run in any order.
    static std::map<std::string, Command> all;
    return all;
}

namespace {

Register installer("installer", [](const Args& args) {
    if (args.empty() || !installerCommands().count(args[0])) {
        std::fprintf(stderr, "usage: hm-bench installer WHAT [options]\nwhat:");
        for (const auto& [name, command] : installerCommands())
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 1;
    }
    return installerCommands()[args[0]](Args(args.begin() + 1, args.end()));
});

} // namespace
} // namespace hm::bench
