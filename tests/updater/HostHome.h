#pragma once
// A private HM_HOME for one test: a fresh temporary folder that every PathHelper made
// meanwhile lives under, with helpers to lay out host installations and registry
// entries in it.  The old HM_HOME comes back, and the folder goes, with the object.

#include <filesystem>
#include <optional>
#include <string>

namespace hm::test {

class HostHome {
public:
    HostHome();
    ~HostHome();
    HostHome(const HostHome&) = delete;
    HostHome& operator=(const HostHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // HM_HOME/opt: the program folder of every word size.
    std::filesystem::path programDir() const { return root_ / "opt"; }

    // Creates root/rel and its parents; returns the full path.
    std::filesystem::path folder(const std::string& rel) const;
    // Writes root/rel (parents created); returns the full path.
    std::filesystem::path file(const std::string& rel, const std::string& content) const;
    // The default value of a registry key ("\"-separated, below the registry root).
    void registryValue(const std::string& key, const std::string& value) const;

private:
    std::filesystem::path root_;
    std::optional<std::string> oldHome_;
};

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& p);

} // namespace hm::test
