#pragma once
// The writer interface: one image to one file path.  Writers are made for a path and
// may write more than once; each write is self-contained.
//
// Every writer replaces the file at its path only when the new file is complete and on
// the disk (ReplacingFile): whatever fails, the old file is left as it was.  Bound to
// one file (replaceOnly), a writer replaces that file only, as it was when it was read.  The image's
// mode is checked before any file is opened.  Writers may run on any thread; two writes
// to the same path at once are not supported.

#include "tincture/ImagePtr.h"
#include "util/RegularFile.h"
#include "util/ReplacingFile.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hm {

class Image;

class FileWriter {
public:
    virtual ~FileWriter() = default;
    // Writes the image at the origin-based bounds (0, 0, width, height), rows from top
    // to bottom.  The base version does nothing.
    virtual void write(const boost::intrusive_ptr<const Image>& image);
    // What write would refuse of an image of this mode and alpha plane at the path, or
    // of the file there, told before any work is spent on the image: throws
    // std::runtime_error with a sentence naming the file and why.  write checks it
    // again.  The base version refuses nothing.
    virtual void checkCanWrite(const Image& image) const;

    // The orientation the file is to record (1 .. 8, Orientation.h), for a file written
    // from another: a new file keeps its input's, an old file of another picture takes
    // it.  Unset (0), a file keeps its old orientation, as the rest of its metadata.
    void setOrientation(int orientation) noexcept { orientation_ = orientation; }
    // The ICC profile the file is to carry, for a file written from another picture: it
    // takes the place of the old file's colour space, and empty means none.  A profile
    // not for RGB data is not written.  Unset, a file keeps its old profile.
    void setICCProfile(std::vector<std::uint8_t> profile) { iccProfile_ = std::move(profile); }

    // Binds the writes to one file: target, a path ReplacingFile::targetOf resolved
    // (no link is followed again), while it is the file of that stamp (or, with none,
    // while no file is there).  The old metadata is that file's; a file changed,
    // replaced or removed since is not written over (FileChanged).
    void replaceOnly(std::string target, std::optional<util::FileStamp> stamp);

protected:
    // The new file of a write to path, or to the bound file (replaceOnly).
    ReplacingFile replacingFile(const std::string& path) const;
    // The file whose old metadata a write to path keeps: the bound one, or path.
    const std::string& replacedPath(const std::string& path) const noexcept;

    // What every writer asserts before it opens anything: an image with samples, not
    // empty.
    static void checkWritable(const boost::intrusive_ptr<const Image>& image);
    // Part of every checkCanWrite: a picture with a side longer than the format holds
    // is refused in words, "cannot write \"<path>\" as <format>: ..." with the size,
    // the limit and the formats that take it.
    static void checkSize(const Image& image, const std::string& path, const char* format, std::int64_t maxSide,
                          const char* instead);

    int orientation_ = 0;
    std::optional<std::vector<std::uint8_t>> iccProfile_;

private:
    std::optional<std::string> boundTarget_;
    std::optional<util::FileStamp> boundStamp_;
};

} // namespace hm
