#include "tincture/nodes/FileReaderContext.h"

#include "tincture/Image.h"
#include "tincture/StdioFile.h"
#include "tincture/nodes/FileReader.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/JPEGReader.h"
#include "tincture/nodes/PNGReader.h"
#include "tincture/nodes/TIFFReader.h"
#include "util/Assert.h"
#include "util/PathHelper.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <locale>
#include <stdexcept>

namespace hm {

FileReaderContext::FileReaderContext(std::wstring p, const FileReader* n, GraphRunnerContext* c)
    : path(std::move(p)), node(n), ctx(c)
{
}

bool FileReaderContext::isLoaded() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return loaded;
}

void FileReaderContext::load()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded)
        return;
    const std::string name = PathHelper::narrow(path);
    HM_LOG(UTIL_NOTICE, "FileReaderContext ", name, " load");

    StdioFile infile(path, "rb");
    HM_ASSERT(infile.good());
    std::string ext = PathHelper::toPath(path).extension().string();
    const std::locale locale;
    for (char& c : ext)
        c = std::tolower(c, locale);

    PixelPool& pool = ctx->pixelPool();
    ImagePtr image;
    if (ext == ".jpg" || ext == ".jpeg")
        image = readJPEG(infile, pool);
    else if (ext == ".png")
        image = readPNG(infile, pool);
    else if (ext == ".tiff" || ext == ".tif") {
        infile.close();
        image = readTIFF(*this, pool);
    } else {
        // A user's everyday mistake, not a fault of ours: the plain reason.
        throw std::runtime_error("unknown file type " + ext);
    }

    ctx->setImage(*node, image);
    loaded = true;
    HM_LOG(UTIL_NOTICE, "FileReaderContext ", name, " done ", image->bounds());
}

} // namespace hm
