/*
 * Runs the command named by the first argument on the remaining ones and exits with its result, or
 * with 1 on a usage error or standard exception.
 */
#include "Bench.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace hm::bench {

std::map<std::string, Command>& commands()
{
    // Built on the first call, so static initialisers in other files can use it in any order.
    static std::map<std::string, Command> all;
    return all;
}

void print(const std::string& name, double value, const std::string& unit)
{
    std::printf("%s: %.6g %s\n", name.c_str(), value, unit.c_str());
    std::fflush(stdout);
}

std::string option(const Args& args, const std::string& key, const std::string& fallback)
{
    // A key in last place has no value and yields the fallback; of duplicates, the first wins.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == key)
            return args[i + 1];
    return fallback;
}

} // namespace hm::bench

int main(int argc, char** argv)
{
    using namespace hm::bench;
    if (argc < 2 || !commands().count(argv[1])) {
        std::fprintf(stderr, "usage: %s COMMAND [options]\ncommands:", argv[0]);
        for (const auto& [name, command] : commands())
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 1;
    }
    try {
        return commands()[argv[1]](Args(argv + 2, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hm-bench: %s\n", e.what());
        return 1;
    }
}
