#include "InstallerBench.h"

#include <cstdio>
#include <stdexcept>

namespace hm::bench {

std::map<std::string, Command>& installerCommands()
{
    static std::map<std::string, Command> all;
    return all;
}

std::uint64_t parseByteSize(const std::string& text)
{
    std::size_t used = 0;
    const unsigned long long n = std::stoull(text, &used);
    const std::string unit = text.substr(used);
    if (unit.empty())
        return n;
    if (unit == "K" || unit == "k")
        return n << 10;
    if (unit == "M" || unit == "m")
        return n << 20;
    if (unit == "G" || unit == "g")
        return n << 30;
    throw std::invalid_argument("bad size " + text);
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
