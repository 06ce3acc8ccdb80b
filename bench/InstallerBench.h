#pragma once
// "hm-bench installer WHAT [options]": the installer's figures, one WHAT per file
// (apply and extract, download), registered like the top-level subcommands.

#include "Bench.h"

#include <map>
#include <string>

namespace hm::bench {

std::map<std::string, Command>& installerCommands();

struct RegisterInstaller {
    RegisterInstaller(const std::string& name, Command command) { installerCommands()[name] = std::move(command); }
};

} // namespace hm::bench
