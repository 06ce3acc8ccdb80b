#pragma once
// The per-run decoding state of one FileReader: what to read, for which node and into
// which run context.  Kept as the node's memento (boost::any holding a
// boost::shared_ptr<FileReaderContext>) until the run context goes.
//
// load may be called from several threads at once; the mutex makes them decode once.
// The context holds no open file.

#include "tincture/ImagePtr.h"

#include <boost/noncopyable.hpp>

#include <mutex>
#include <string>

namespace hm {

class FileReader;
class GraphRunnerContext;

class FileReaderContext : private boost::noncopyable {
public:
    FileReaderContext(std::wstring path, const FileReader* node, GraphRunnerContext* ctx);

    // Decodes the file by its extension (.jpg/.jpeg, .png, .tif/.tiff, any letter
    // case) with the pixel pool of ctx and registers the image for the node in ctx;
    // later calls do nothing.  A file that cannot be opened or is no regular file (a
    // folder, a FIFO: refused before it is read), an empty one and one whose first
    // bytes name another format than its extension throw std::runtime_error naming the
    // file and why; another extension throws std::runtime_error "unknown file type "
    // and the lower-cased extension with its dot (".bmp"); decoding errors propagate.  A failed load registers nothing and leaves the context not loaded.
    void load();
    bool isLoaded() const;

    const std::wstring path;
    const FileReader* const node;
    GraphRunnerContext* const ctx;

private:
    bool loaded = false;
    mutable std::mutex mutex;
};

} // namespace hm
