#pragma once
// The writer interface: one image to one file path.  Writers are made for a path and
// may write more than once; each write is self-contained.
//
// Every writer replaces the file at its path only when the new file is complete and on
// the disk (ReplacingFile): whatever fails, the old file is left as it was.  The image's
// mode is checked before any file is opened.  Writers may run on any thread; two writes
// to the same path at once are not supported.

#include "tincture/ImagePtr.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>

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

protected:
    // What every writer asserts before it opens anything: an image with samples, not
    // empty, no side longer than maxSide (the format's limit).
    static void checkWritable(const boost::intrusive_ptr<const Image>& image, std::int64_t maxSide);

    int orientation_ = 0;
};

} // namespace hm
