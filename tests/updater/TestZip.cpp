/*
 * Builds the zip archives, scratch folders and listings that the updater tests work with. Failures
 * to create or write throw, so a test stops at its broken setup; clearing a scratch folder ignores
 * errors.
 */
#include "updater/TestZip.h"

#include <cryptopp/sha.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace hm::test {

namespace fs = std::filesystem;

void writeTestZip(const fs::path& zip, const std::vector<TestZipEntry>& entries)
{
    zipFile zf = zipOpen64(zip.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        throw std::runtime_error("cannot create " + zip.string());
    for (const auto& e : entries) {
        zip_fileinfo zi{};
        // The upper 16 bits of the external attributes hold the Unix mode: 0100644 is 0x81A4,
        // stored as 0x81A40000.
        zi.external_fa = static_cast<uLong>(e.unixMode) << 16;
        // The high byte names the system that made the entry, 3 for Unix, and the low byte the zip
        // version, 20 for 2.0. Without the 3 a reader has no cause to take the upper bits as a
        // mode.
        const int madeBy = e.unixMode ? (3 << 8) | 20 : 20;
        int res = zipOpenNewFileInZip4_64(zf, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                          e.stored ? 0 : Z_DEFLATED, e.stored ? 0 : 6, 0, -MAX_WBITS,
                                          DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, 0);
        if (res == ZIP_OK && !e.data.empty())
            res = zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size()));
        if (res == ZIP_OK)
            res = zipCloseFileInZip(zf);
        if (res != ZIP_OK) {
            // Closed before the throw, or the handle would leak.
            zipClose(zf, nullptr);
            throw std::runtime_error("cannot write entry " + e.name);
        }
    }
    if (zipClose(zf, nullptr) != ZIP_OK)
        throw std::runtime_error("cannot close " + zip.string());
}

PackageScratch::PackageScratch(const std::string& stem, bool inMemory)
{
    std::error_code ec;
    const fs::path base = inMemory && fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string templ = (base / (stem + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so it needs the string's own buffer, and path_ is set
    // from it afterwards.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

PackageScratch::~PackageScratch()
{
    // The error code overload keeps the destructor from throwing.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> listTree(const fs::path& root)
{
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = fs::relative(it->path(), root).string();
        const auto st = it->symlink_status();
        if (fs::is_symlink(st))
            out.push_back(rel + " link " + fs::read_symlink(it->path()).string());
        else if (fs::is_directory(st))
            out.push_back(rel + " folder");
        else
            out.push_back(rel + " file " + readFileBytes(it->path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string sha1OfBytes(const std::string& bytes)
{
    unsigned char digest[CryptoPP::SHA1::DIGESTSIZE];
    CryptoPP::SHA1().CalculateDigest(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string out;
    for (unsigned char b : digest) {
        // High half first: 0xa9 gives "a", then "9".
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    }
    return out;
}

std::string readFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as "", the same as an empty one.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFileBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The flush brings out a failed open as well as a failed write.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace hm::test
