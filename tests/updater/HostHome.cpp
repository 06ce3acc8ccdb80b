/*
 * Points HM_HOME at a fresh temporary folder and fills it on request. The variable is
 * process-wide, so overlapping objects must be destroyed in reverse order of creation.
 */
#include "updater/HostHome.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

namespace fs = std::filesystem;

namespace hm::test {

HostHome::HostHome() {
    std::string pattern = (fs::temp_directory_path() / "hm-hosthome-XXXXXX").string();
    // mkdtemp fills in the X's inside pattern itself, so root_ is set only afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    // Copied before setenv, which may invalidate getenv's pointer.
    if (const char* old = std::getenv("HM_HOME"))
        oldHome_ = old;
    setenv("HM_HOME", root_.c_str(), 1);
}

HostHome::~HostHome() {
    if (oldHome_)
        setenv("HM_HOME", oldHome_->c_str(), 1);
    else
        unsetenv("HM_HOME");
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

fs::path HostHome::folder(const std::string& rel) const {
    fs::path p = root_ / rel;
    fs::create_directories(p);
    return p;
}

fs::path HostHome::file(const std::string& rel, const std::string& content) const {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    // The temporary stream closes when this statement ends, before the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

void HostHome::registryValue(const std::string& key, const std::string& value) const {
    std::string rel = "registry/" + key;
    // Key "A\B" ends up in registry/A/B/@.
    for (char& c : rel)
        if (c == '\\')
            c = '/';
    file(rel + "/@", value);
}

std::optional<std::string> readWholeFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in)
        return std::nullopt;
    // An empty file gives an empty string, not nullopt.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace hm::test
