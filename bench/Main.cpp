#include "Bench.h"

#include "util/fj/ForkJoinPool.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace hm::bench {

std::map<std::string, Command>& commands()
{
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
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == key)
            return args[i + 1];
    return fallback;
}

int workerCount(const std::string& text, const char* usage)
{
    constexpr int most = util::fj::ForkJoinPool::kMaxParallelism;
    std::size_t used = 0;
    long long count = 0;
    try {
        count = std::stoll(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || count < 1 || count > most)
        throw std::runtime_error("--workers wants a count from 1 to " + std::to_string(most) + ", not \"" + text +
                                 "\"" + (usage != nullptr ? std::string("\n") + usage : std::string()));
    return static_cast<int>(count);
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
