#include "util/prefs/PrefsFile.h"

#include "util/RegularFile.h"
#include "util/ReplacingFile.h"
#include "util/UserFolder.h"
#include "util/readWholeFile.h"

#include <boost/property_tree/json_parser.hpp>

#include <cerrno>
#include <chrono>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <locale>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hm::prefs {

namespace {

namespace fs = std::filesystem;

// The JSON parser recurses once per level; a crafted file must not exhaust the stack.
constexpr int kMaxDepth = 64;

// Calls each(i) for every character of text outside its strings, in order, until each
// returns false.
template <class Each>
void forEachOutsideStrings(const std::string& text, Each&& each)
{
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
        } else if (!each(i)) {
            return;
        }
    }
}

bool nestsTooDeep(const std::string& text)
{
    int depth = 0;
    forEachOutsideStrings(text, [&](std::size_t i) {
        if (text[i] == '{' || text[i] == '[')
            ++depth;
        else if (text[i] == '}' || text[i] == ']')
            --depth;
        return depth <= kMaxDepth;
    });
    return depth > kMaxDepth;
}

// Where the file lives and how it is reached.  A writer with rights other than the
// folder's owner's (root run with the user's HOME) reaches the folder through a
// descriptor opened without the user's links and opens nothing in it through a link:
// the user may point a link anywhere.  Its new files are given to the folder's owner.
struct Place {
    fs::path shown;               // the path as the caller gave it, for messages
    util::FileDescriptor folder;  // empty: the path as it is, links followed
    std::optional<ReplacingFile::Owner> owner;  // of the folder, when not this process

    bool guarded() const { return bool(folder); }
    // The name to open for the file, or for the file beside it with suffix.
    std::string at(const char* suffix = "") const
    {
        if (!folder)
            return shown.string() + suffix;
        return util::pathOfDescriptor(folder.get()) + "/" + shown.filename().string() + suffix;
    }
    int noFollow() const { return guarded() ? O_NOFOLLOW : 0; }
    // text with the open folder's name turned back into the folder's path.
    std::string named(std::string text) const
    {
        if (!folder)
            return text;
        const std::string from = util::pathOfDescriptor(folder.get());
        const std::string to = shown.parent_path().string();
        for (std::size_t i = text.find(from); i != std::string::npos; i = text.find(from, i + to.size()))
            text.replace(i, from.size(), to);
        return text;
    }
};

std::string folderLinkSentence(const fs::path& link, const fs::path& file)
{
    return "The settings file \"" + file.string() + "\" lies behind the symbolic link \"" + link.string() +
           "\", which a program running with other rights than its owner's does not follow; the settings were "
           "left as they are. Replace the link with the folder it leads to, or run this as its owner.";
}

Place placeOf(const fs::path& path, bool create)
{
    Place place{path, {}, {}};
    std::error_code ec;
    const fs::path parent = fs::absolute(path, ec).parent_path();
    // A path that cannot be resolved is no proof of owning it.
    if (ec)
        throw std::system_error(ec, "cannot resolve " + path.string());
    if (util::writesAsOwnerOf(parent)) {
        if (create && path.has_parent_path())
            fs::create_directories(path.parent_path());
        return place;
    }
    try {
        place.folder = util::openFolderFollowingNoUserLink(parent, create);
    } catch (const util::LinkInTheWay& e) {
        throw LinkedFile(folderLinkSentence(e.link(), path));
    }
    struct stat st {};
    if (::fstat(place.folder.get(), &st) == 0 && st.st_uid != ::geteuid())
        place.owner = {st.st_uid, st.st_gid};
    return place;
}

bool readFile(const fs::path& path, std::string& out)
{
    // Only what a settings file may hold is read, so a huge file costs no more than a
    // broken one; a FIFO or a folder is not waited on.
    try {
        const Place place = placeOf(path, false);
        const std::vector<char> bytes = util::readRegularFile(
            util::openRegularFile(place.at(), O_RDONLY | place.noFollow()), path.string(), kMaxFileBytes);
        out.assign(bytes.begin(), bytes.end());
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

// How many members and list entries the parser would make of text, without building any:
// one per comma outside strings and one more per object or list that is not empty.
std::size_t valueCount(const std::string& text)
{
    std::size_t count = 0;
    forEachOutsideStrings(text, [&](std::size_t i) {
        if (text[i] == ',') {
            ++count;
        } else if (text[i] == '{' || text[i] == '[') {
            const std::size_t next = text.find_first_not_of(" \t\r\n", i + 1);
            if (next != std::string::npos && text[next] != '}' && text[next] != ']')
                ++count;
        }
        return true;
    });
    return count;
}

std::size_t skipSpace(const std::string& text, std::size_t i)
{
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    return i;
}

// Past the string that opens at `i`, or npos.
std::size_t skipString(const std::string& text, std::size_t i)
{
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string::npos;
}

// Past the value that starts at `i`, or npos.
std::size_t skipValue(const std::string& text, std::size_t i)
{
    if (i >= text.size())
        return std::string::npos;
    if (text[i] == '"')
        return skipString(text, i);
    if (text[i] == '{' || text[i] == '[') {
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                i = skipString(text, i);
                if (i == std::string::npos)
                    return i;
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return std::string::npos;
    }
    while (i < text.size() && std::strchr(",}] \t\r\n", text[i]) == nullptr)
        ++i;
    return i;
}

// A top-level member as it stands in the file: its key and its value, both as written.
struct RawMember {
    std::string key;
    std::string value;
};

// The tree keeps no JSON types (a number, true, null and {} all come back as strings), so
// members this writer did not change are written back as their own text.  The text has
// parsed already; anything unexpected gives up (empty) and the tree is written whole.
std::vector<RawMember> rawMembers(const std::string& text)
{
    std::vector<RawMember> members;
    std::size_t i = skipSpace(text, text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0);
    if (i >= text.size() || text[i] != '{')
        return {};
    i = skipSpace(text, i + 1);
    if (i < text.size() && text[i] == '}')
        return members;
    while (i < text.size() && text[i] == '"') {
        const std::size_t keyEnd = skipString(text, i);
        if (keyEnd == std::string::npos)
            return {};
        RawMember member{text.substr(i, keyEnd - i), {}};
        i = skipSpace(text, keyEnd);
        if (i >= text.size() || text[i] != ':')
            return {};
        i = skipSpace(text, i + 1);
        const std::size_t valueEnd = skipValue(text, i);
        if (valueEnd == std::string::npos || valueEnd == i)
            return {};
        member.value = text.substr(i, valueEnd - i);
        members.push_back(std::move(member));
        i = skipSpace(text, valueEnd);
        if (i < text.size() && text[i] == '}')
            return members;
        if (i >= text.size() || text[i] != ',')
            return {};
        i = skipSpace(text, i + 1);
    }
    return {};
}

// One member in the tree writer's form, as it stands inside the writer's indented object.
std::string writtenMember(const std::string& key, const boost::property_tree::ptree& value)
{
    boost::property_tree::ptree wrapper;
    wrapper.push_back({key, value});
    std::ostringstream out;
    out.imbue(std::locale::classic());
    boost::property_tree::write_json(out, wrapper, true);
    const std::string text = out.str();
    const std::size_t begin = text.find('\n') + 1;
    const std::size_t end = text.rfind('}');
    std::string member = text.substr(begin, end - begin);
    while (!member.empty() && (member.back() == '\n' || member.back() == ' '))
        member.pop_back();
    return member;
}

// The edited tree as JSON: each top-level member the edit left as it was keeps its text
// from the file, the others go through the tree writer.
std::string treeText(const boost::property_tree::ptree& before, const std::vector<RawMember>& raw,
                     const boost::property_tree::ptree& after)
{
    // The old members by key, in file order, so that each edited member is matched
    // without a walk over the whole file.
    std::unordered_map<std::string, std::vector<std::pair<const boost::property_tree::ptree*, std::size_t>>> byKey;
    if (!raw.empty()) {
        std::size_t index = 0;
        for (auto it = before.begin(); it != before.end() && index < raw.size(); ++it, ++index)
            byKey[it->first].push_back({&it->second, index});
    }
    std::vector<bool> used(raw.size(), false);
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : after) {
        std::string member;
        if (const auto found = byKey.find(key); found != byKey.end())
            for (const auto& [old, index] : found->second)
                if (!used[index] && *old == value) {
                    used[index] = true;
                    member = "    " + raw[index].key + ": " + raw[index].value;
                    break;
                }
        if (member.empty())
            member = writtenMember(key, value);
        text += first ? "\n" : ",\n";
        text += member;
        first = false;
    }
    text += first ? "}\n" : "\n}\n";
    return text;
}

std::string lockLinkSentence(const fs::path& lock)
{
    return "The settings lock \"" + lock.string() +
           "\" is a symbolic link, not the lock file the programs keep beside the settings; the settings were left "
           "as they are. Remove the link: the next save makes the lock file anew.";
}

// The advisory lock beside the preferences file, held for one object's life.
class FileLock {
public:
    explicit FileLock(const Place& place)
    {
        fs::path shown = place.shown;
        shown += ".lock";
        fd_ = util::FileDescriptor(::open(place.at(".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd_ && errno == ELOOP)
            throw LinkedFile(lockLinkSentence(shown));
        if (!fd_)
            throw std::system_error(errno, std::generic_category(), "cannot open " + shown.string());
        // The owner's own programs must be able to take it after this one.
        if (place.owner && ::fchown(fd_.get(), place.owner->user, place.owner->group) != 0)
            throw std::system_error(errno, std::generic_category(), "cannot give " + shown.string() +
                                                                        " to the owner of its folder");
        // Polled, not waited on: a holder that is stopped must not stop the host's window.
        const auto deadline = std::chrono::steady_clock::now() + kLockWait;
        while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err == EWOULDBLOCK && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (err == EINTR)
                continue;
            if (err == EWOULDBLOCK)
                throw std::system_error(err, std::generic_category(),
                                        "cannot lock " + shown.string() + ": another program has held it for " +
                                            std::to_string(kLockWait.count() / 1000) + " s");
            throw std::system_error(err, std::generic_category(), "cannot lock " + shown.string());
        }
    }

private:
    util::FileDescriptor fd_;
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

// The text as a settings file's tree: an object at its top level, within kMaxValues.
static bool parseSettings(const std::string& text, boost::property_tree::ptree& tree)
{
    // The parsed tree cannot tell an empty list from an empty object, the text can (past
    // the byte order mark the parser skips).
    const std::size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    const auto first = text.find_first_not_of(" \t\r\n", start);
    return first != std::string::npos && text[first] == '{' && valueCount(text) <= kMaxValues && parseTree(text, tree);
}

bool readTree(const fs::path& path, boost::property_tree::ptree& tree)
{
    std::string text;
    return readFile(path, text) && parseSettings(text, tree);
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
    text = std::string(util::withoutByteOrderMark(text));
    // The parser gives up on the whole file at one odd line (a key written twice, a line
    // without "="); the conversion keeps every entry that reads, the last of a repeated key.
    const auto trim = [](std::string t) {
        const auto first = t.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            return std::string();
        return t.substr(first, t.find_last_not_of(" \t\r") - first + 1);
    };
    const auto entry = [](boost::property_tree::ptree& parent, const std::string& name) -> boost::property_tree::ptree& {
        const auto found = parent.find(name);
        if (found != parent.not_found())
            return found->second;
        return parent.push_back({name, boost::property_tree::ptree()})->second;
    };
    boost::property_tree::ptree* section = &tree;
    std::istringstream in(text);
    for (std::string raw; std::getline(in, raw);) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            section = line.back() == ']' && line.size() > 2 ? &entry(tree, trim(line.substr(1, line.size() - 2))) : nullptr;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (section == nullptr || eq == std::string::npos || trim(line.substr(0, eq)).empty())
            continue;
        entry(*section, trim(line.substr(0, eq))).data() = trim(line.substr(eq + 1));
    }
    return tree;
}

namespace {

std::string unreadableSentence(const std::string& at, const fs::path& shown)
{
    std::error_code ec;
    if (!fs::is_regular_file(at, ec) || ::faccessat(AT_FDCWD, at.c_str(), R_OK, AT_EACCESS) == 0)
        return {};
    return "The settings file \"" + shown.string() + "\" cannot be read (" + std::strerror(errno) +
           "), so the settings cannot be saved; the file is left as it is. Give your user the right to read and "
           "write it, or remove it.";
}

// The broken file's bytes (open at `in`) as a file of their own at "<name>.bak", which
// replaces that name.
void copyAside(const util::FileDescriptor& in, const Place& place)
{
    fs::path bak = place.shown;
    bak += ".bak";
    const std::string cannotRead = "cannot read " + place.shown.string() + " to keep it as " + bak.string();
    if (::lseek(in.get(), 0, SEEK_SET) != 0)
        throw std::system_error(errno, std::generic_category(), cannotRead);
    ReplacingFile copy = place.owner ? ReplacingFile(place.at(".bak"), ReplacingFile::Link::ReplaceName, *place.owner)
                                     : ReplacingFile(place.at(".bak"), ReplacingFile::Link::ReplaceName);
    copy.fill([&] {
        char chunk[1 << 16];
        for (;;) {
            const ssize_t got = ::read(in.get(), chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw std::system_error(errno, std::generic_category(), cannotRead);
            if (got == 0)
                break;
            if (std::fwrite(chunk, 1, std::size_t(got), copy.stream()) != std::size_t(got))
                throw std::runtime_error("cannot write " + bak.string());
        }
    });
    copy.commit();
}

// The broken file (open at `in`) kept as "<name>.bak": where the folder allows, a second
// name of the very file that was read, at no cost whatever its size; else a copy.
void keepAside(const util::FileDescriptor& in, const Place& place)
{
    const std::string bak = place.at(".bak");
    const std::string self = util::pathOfDescriptor(in.get());
    // The second name is made beside the old backup and then takes its place, so that a
    // failure leaves the old backup.
    const std::string fresh = place.at(".bak.hm-link");
    ::unlink(fresh.c_str());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, fresh.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (::rename(fresh.c_str(), bak.c_str()) == 0)
            return;
        ::unlink(fresh.c_str());
    }
    copyAside(in, place);
}

std::string fileLinkSentence(const fs::path& file)
{
    return "The settings file \"" + file.string() +
           "\" is a symbolic link, which a program running with other rights than its owner's does not write "
           "through; the settings were left as they are. Replace the link with the file it leads to, or run this "
           "as its owner.";
}

bool update(const Place& place, const std::function<void(boost::property_tree::ptree&)>& edit)
{
    const fs::path& path = place.shown;
    const FileLock lock(place);
    const std::string at = place.at();
    if (const std::string unreadable = unreadableSentence(at, path); !unreadable.empty())
        throw UnreadableFile(unreadable);
    // One open per update: what it read decides whether that file is set aside.
    std::error_code error;
    const util::FileDescriptor file = util::openRegularFile(at, O_RDONLY | place.noFollow(), error);
    if (error == std::errc::too_many_symbolic_link_levels && place.guarded())
        throw LinkedFile(fileLinkSentence(path));
    if (error && !util::missingOrNotRegular(error))
        throw std::system_error(error, "cannot read " + path.string());
    const bool present = !error;
    boost::property_tree::ptree tree;
    std::string oldText;
    bool broken = false;
    if (present) {
        try {
            const std::vector<char> bytes = util::readRegularFile(file, path.string(), kMaxFileBytes);
            oldText.assign(bytes.begin(), bytes.end());
            broken = !parseSettings(oldText, tree);
        } catch (const util::FileTooLarge&) {
            broken = true;
        }
    }
    std::vector<RawMember> raw;
    if (broken)
        tree.clear();
    else if (present)
        raw = rawMembers(oldText);
    // A tokenizer that disagrees with the parser on the members keeps nothing raw.
    if (raw.size() != tree.size())
        raw.clear();
    const boost::property_tree::ptree before = tree;
    edit(tree);

    const std::string text = treeText(before, raw, tree);
    // What is written must read back: a larger file would be set aside by the next reader.
    if (text.size() > kMaxFileBytes)
        throw std::runtime_error("cannot write " + path.string() + ": the settings would be larger than " +
                                 std::to_string(kMaxFileBytes) + " bytes");
    if (valueCount(text) > kMaxValues)
        throw std::runtime_error("cannot write " + path.string() + ": the settings would hold more than " +
                                 std::to_string(kMaxValues) + " values");
    // Not renamed: the old file stays in its place until the new one is whole.
    if (broken)
        keepAside(file, place);
    // A guarded writer replaces a link put there meanwhile by name, never its target.
    ReplacingFile out = place.owner ? ReplacingFile(at, ReplacingFile::Link::ReplaceName, *place.owner)
                                    : ReplacingFile(at, place.guarded() ? ReplacingFile::Link::ReplaceName
                                                                        : ReplacingFile::Link::ReplaceTarget);
    out.fill([&] {
        if (std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size())
            throw std::runtime_error("cannot write " + path.string());
    });
    out.commit();
    return broken;
}

} // namespace

std::string unreadableFileSentence(const fs::path& path) { return unreadableSentence(path.string(), path); }

bool updateTree(const fs::path& path, const std::function<void(boost::property_tree::ptree&)>& edit)
{
    const Place place = placeOf(path, true);
    try {
        return update(place, edit);
    } catch (const UnreadableFile&) {
        throw;
    } catch (const LinkedFile&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        if (!place.guarded())
            throw;
        throw std::runtime_error(place.named(e.what()));
    }
}

} // namespace hm::prefs
