#pragma once
// Subcommands of hm-bench. Each figure is printed as one line "name: value unit".

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hm::bench {

using Args = std::vector<std::string>;
using Command = std::function<int(const Args&)>;

std::map<std::string, Command>& commands();

struct Register {
    Register(const std::string& name, Command command) { commands()[name] = std::move(command); }
};

void print(const std::string& name, double value, const std::string& unit);

// Value of "--key V" in args, or fallback.
std::string option(const Args& args, const std::string& key, const std::string& fallback);

} // namespace hm::bench
