#include "tincture/FullSizeRender.h"

#include "tincture/FormatSignature.h"
#include "tincture/JPEGWriter.h"
#include "tincture/NodeGraph.h"
#include "tincture/Orientation.h"
#include "tincture/OutOfMemory.h"
#include "tincture/PNGWriter.h"
#include "tincture/TIFFWriter.h"
#include "tincture/nodes/FileReader.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "tincture/nodes/filter/ImageNode.h"
#include "util/fj/Submission.h"
#include "util/RegularFile.h"
#include "util/ReplacingFile.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/xml/readRegularFile.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace hm {

namespace {

// Submits the job, waits for its end and returns its complete result.
ImagePtr runJob(Engine& engine, const GraphRunnerTaskPtr& task)
{
    const auto submission = engine.submit(task);
    if (!submission)
        throw std::runtime_error("the engine refused the job \"" + task->graph()->name() + "\"");
    submission->awaitInvoke();
    ImagePtr image = task->getResultImage();
    if (!image || task->state() != GraphRunnerTask::S_DONE)
        throw std::runtime_error("job \"" + task->graph()->name() + "\" cancelled");
    return image;
}

// work(), its failures told as "<what>: <reason>"; running out of memory stays an
// OutOfMemory.
template <class F>
auto inContext(const std::string& what, F&& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        OutOfMemory::rethrowWithin(what);
    } catch (const std::exception& e) {
        throw std::runtime_error(what + ": " + e.what());
    }
}

} // namespace

RecipePackagePtr FullSizeRender::recipeFromFile(const EnginePtr& engine, const std::string& path)
{
    // The reader names the file in its errors itself.
    return RecipePackage::loadFromFile(path, engine);
}

ImagePtr FullSizeRender::imageFromFile(Engine& engine, const std::string& path)
{
    HM_LOG(ENG_ALERT, "imageFromFile \"", path, "\"");
    // One form for every picture that does not open, whether the check or the decoder
    // refuses it: "image <path>: <reason>".
    return inContext("image " + path, [&] {
        // Here, before a job: a FIFO would hold a worker for as long as nothing writes to it.
        util::xml::checkRegularFile(path);
        const auto graph = boost::make_shared<NodeGraph>("File Reader", makeFileReader(path));
        return runJob(engine, boost::make_shared<GraphRunnerTask>(graph, engine.newGraphRunnerContext()));
    });
}

std::unique_ptr<FileWriter> FullSizeRender::makeFileWriter(const std::string& path)
{
    const std::string ext = upperExtensionOf(path);
    if (ext.empty())
        throw std::runtime_error("\"" + path + "\" has no file extension to tell its format: name it .jpg, .png or .tif");
    if (ext == "JPG" || ext == "JPEG")
        return std::make_unique<JPEGWriter>(path);
    if (ext == "PNG")
        return std::make_unique<PNGWriter>(path);
    if (ext == "TIF" || ext == "TIFF")
        return std::make_unique<TIFFWriter>(path);
    throw std::runtime_error("unknown file extension " + ext + " of \"" + path + "\": name it .jpg, .png or .tif");
}

ImagePtr FullSizeRender::render(Engine& engine, const RecipePackage& recipe, const ImagePtr& input)
{
    const ImagePtr result = runJob(engine, renderTask(engine, recipe, input));
    if (const AlphaPlanePtr& alpha = input->alpha()) {
        const Rect& in = input->bounds();
        const Rect& out = result->bounds();
        if (in.width() != out.width() || in.height() != out.height())
            throw std::runtime_error("the recipe changes the picture's size, so its transparency (alpha channel) "
                                     "cannot be kept");
        result->setAlpha(alpha);
    }
    return result;
}

GraphRunnerTaskPtr FullSizeRender::renderTask(Engine& engine, const RecipePackage& recipe, const ImagePtr& input)
{
    return renderTask(engine, recipe, input,
                      Point{std::int32_t(input->bounds().width()), std::int32_t(input->bounds().height())});
}

GraphRunnerTaskPtr FullSizeRender::renderTask(Engine& engine, const RecipePackage& recipe, const ImagePtr& input,
                                              Point fullImageSize)
{
    // A package made in code has no states: all of its stylets take part.
    const RecipePackagePtr reduced = recipe.states.empty() ? RecipePackagePtr() : recipe.attributesApplied();
    const RecipePackage& shown = reduced ? *reduced : recipe;
    HM_LOG(ENG_ALERT, "FullSizeRender::render recipe \"", shown.blueprint->id, "\" stylets ",
           shown.blueprint->styletCount());
    const NodeGraphPtr graph = shown.blueprint->buildGraphWithInput(shown.knobGroups);
    const GraphRunnerContextPtr ctx = engine.newGraphRunnerContext();
    ctx->namedSource("IN", boost::make_shared<ImageNode>(input));
    ctx->setFullImageSize(fullImageSize.x, fullImageSize.y);
    return boost::make_shared<GraphRunnerTask>(graph, ctx);
}

std::string FullSizeRender::bindOutput(FileWriter& writer, const std::string& outputPath)
{
    std::string target = ReplacingFile::targetOf(outputPath);
    std::optional<util::FileStamp> stamp;
    struct stat st;
    // Any other failure than a missing file is the write's to tell.
    if (::lstat(target.c_str(), &st) == 0)
        stamp = util::stampOf(st);
    writer.replaceOnly(target, stamp);
    return target;
}

void FullSizeRender::carryInputMetadata(FileWriter& writer, const std::string& inputPath, const Image& input,
                                        const std::string& outputPath)
{
    writer.setOrientation(readOrientation(inputPath));
    // An old file of another picture, or a new one, would otherwise show the pixels in
    // the wrong colour space.
    std::error_code error;
    if (!std::filesystem::equivalent(inputPath, outputPath, error))
        writer.setICCProfile(input.getICCProfile());
}

void FullSizeRender::renderFile(Engine& engine, const RecipePackage& recipe, const std::string& inputPath,
                                const std::string& outputPath)
{
    const std::unique_ptr<FileWriter> writer = makeFileWriter(outputPath);
    const std::string target = bindOutput(*writer, outputPath);
    const ImagePtr input = imageFromFile(engine, inputPath);
    carryInputMetadata(*writer, inputPath, *input, target);
    writer->checkCanWrite(*input);
    ImagePtr result;
    try {
        result = render(engine, recipe, input);
    } catch (const std::bad_alloc&) {
        OutOfMemory::rethrowWithin("the render of " + inputPath);
    }
    HM_LOG(ENG_ALERT, "Save outImg ", outputPath);
    writer->write(result);
    HM_LOG(ENG_ALERT, "Save outImg ", outputPath, " done");
}

} // namespace hm
