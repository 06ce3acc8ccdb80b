#include "util/prefs/PrefsFile.h"

#include "tincture/ReplacingFile.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace hm::prefs {

namespace {

namespace fs = std::filesystem;

// The JSON parser recurses once per level; a crafted file must not exhaust the stack.
constexpr int kMaxDepth = 64;

bool nestsTooDeep(const std::string& text)
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > kMaxDepth)
                return true;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return false;
}

bool readFile(const fs::path& path, std::string& out)
{
    // The stream buffer throws on a read error (a folder, a failing disk) whatever the
    // stream's exception mask says.  Only what a settings file may hold is read, so a
    // huge file costs no more than a broken one.
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        out.clear();
        char chunk[1 << 14];
        while (in) {
            in.read(chunk, sizeof chunk);
            out.append(chunk, static_cast<std::size_t>(in.gcount()));
            if (out.size() > kMaxFileBytes)
                return false;
        }
        return !in.bad();
    } catch (const std::exception&) {
        return false;
    }
}

// The advisory lock beside the preferences file, held for one object's life.
class FileLock {
public:
    explicit FileLock(const fs::path& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int err = errno;
                ::close(fd_);
                throw std::system_error(err, std::generic_category(), "cannot lock " + path.string());
            }
        }
    }
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

int32_t parseInt(const std::string& text, int32_t fallback)
{
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty() ? value : fallback;
}

std::string formatInt(int32_t value)
{
    char buffer[16];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ptr);
}

bool readTree(const fs::path& path, boost::property_tree::ptree& tree)
{
    std::string text;
    if (!readFile(path, text))
        return false;
    // The parsed tree cannot tell an empty list from an empty object, the text can (past
    // the byte order mark the parser skips).
    const std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    const auto first = text.find_first_not_of(" \t\r\n", start);
    return first != std::string::npos && text[first] == '{' && parseTree(text, tree);
}

bool parseTree(const std::string& text, boost::property_tree::ptree& tree)
{
    if (nestsTooDeep(text))
        return false;
    try {
        std::istringstream in(text);
        boost::property_tree::ptree parsed;
        boost::property_tree::read_json(in, parsed);
        tree.swap(parsed);
        return true;
    } catch (const boost::property_tree::ptree_error&) {
        return false;
    }
}

boost::property_tree::ptree readIni(const fs::path& path)
{
    boost::property_tree::ptree tree;
    std::string text;
    if (!readFile(path, text))
        return tree;
    try {
        std::istringstream in(text);
        boost::property_tree::read_ini(in, tree);
    } catch (const boost::property_tree::ptree_error&) {
        tree.clear();
    }
    return tree;
}

void updateTree(const fs::path& path, const std::function<void(boost::property_tree::ptree&)>& edit)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    fs::path lockPath = path;
    lockPath += ".lock";
    const FileLock lock(lockPath);
    // One read per update: what it found decides whether the old file is set aside.
    std::error_code ec;
    const bool present = fs::is_regular_file(path, ec);
    boost::property_tree::ptree tree;
    const bool broken = present && !readTree(path, tree);
    if (broken)
        tree.clear();
    edit(tree);

    std::ostringstream out;
    out.imbue(std::locale::classic());
    boost::property_tree::write_json(out, tree, true);
    const std::string text = out.str();
    // What is written must read back: a larger file would be set aside by the next reader.
    if (text.size() > kMaxFileBytes)
        throw std::runtime_error("cannot write " + path.string() + ": the settings would be larger than " +
                                 std::to_string(kMaxFileBytes) + " bytes");
    if (broken) {
        fs::path bak = path;
        bak += ".bak";
        fs::copy_file(path, bak, fs::copy_options::overwrite_existing);
    }
    ReplacingFile file(path.string());
    file.fill([&] {
        if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size())
            throw std::runtime_error("cannot write " + path.string());
    });
    file.commit();
}

} // namespace hm::prefs
