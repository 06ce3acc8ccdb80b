#pragma once
// The full-size render of a recipe, as the standalone editor does it once the user has
// accepted: the input file decoded by a FileReader job, the recipe's shown stylets built
// over it as one GraphRunnerTask submitted to the engine, and the result written with
// the writer of the output's extension.
//
// Every step waits for its job and rethrows the job's error; a job that the engine
// refuses or cancels ends in an error too, so an incomplete image is never written.
// Writers replace the output only once the new file is complete (ReplacingFile): on
// any failure an existing output file is left as it was and no new file appears.
//
// Threads: any thread outside the engine's pool (the call blocks until the job ends);
// the engine must have its stylets loaded.

#include "tincture/Engine.h"
#include "tincture/FileWriter.h"
#include "tincture/ImagePtr.h"
#include "tincture/Point.h"
#include "tincture/RecipePackage.h"
#include "tincture/nodes/GraphRunnerTask.h"

#include <memory>
#include <string>

namespace hm {

class FullSizeRender {
public:
    // The recipe text of the file, its stylets looked up in the engine.  Errors are
    // std::runtime_error "recipe <path>: " and the reader's message (a file that cannot
    // be opened, an unknown stylet, a line that does not read).
    static RecipePackagePtr recipeFromFile(const EnginePtr& engine, const std::string& path);

    // The file decoded on the engine's workers, with its alpha plane.  A file that
    // cannot be opened or is no regular file is refused before any job.  Every error is
    // std::runtime_error "image <path>: " and the reason (the opener's "cannot open
    // \"<path>\": <why>" or the decoder's message), and running out of memory an
    // OutOfMemory (a std::bad_alloc) "image <path>: memory ran out: ...".
    static ImagePtr imageFromFile(Engine& engine, const std::string& path);

    // The JPEG (.jpg, .jpeg), PNG (.png) or TIFF (.tif, .tiff) writer for path, in any
    // letter case, with its own settings, by the extension of the file's name.  Another
    // extension throws std::runtime_error "unknown file extension " and the extension
    // in upper case, then the path; a name without one says so.
    static std::unique_ptr<FileWriter> makeFileWriter(const std::string& path);
    // Resolves the output's symbolic link once and binds the writer to the file there as
    // it is now, or to there being none (FileWriter::replaceOnly): the write takes the
    // old metadata from that file and refuses one changed meanwhile.  Returns the
    // resolved path.  Throws as ReplacingFile does for a link to nothing or a loop.
    static std::string bindOutput(FileWriter& writer, const std::string& outputPath);
    // What the writer of outputPath is to record of the input it renders, since the
    // pixels are written as stored: the input's orientation, and its ICC profile unless
    // the output is the input file (which keeps its own).
    static void carryInputMetadata(FileWriter& writer, const std::string& inputPath, const Image& input,
                                   const std::string& outputPath);

    // The recipe's shown stylets over input (the run's source "IN"), with the recipe's
    // knob values and the input's size as the full image size, with the input's alpha
    // plane (a result of another size then fails the render).  A recipe whose stylets
    // are all hidden gives a copy of the input.
    static ImagePtr render(Engine& engine, const RecipePackage& recipe, const ImagePtr& input);
    // The job that render submits, not yet submitted: for a caller that runs it under
    // its own watcher (the render window).
    static GraphRunnerTaskPtr renderTask(Engine& engine, const RecipePackage& recipe, const ImagePtr& input);
    // The same over a reduced copy of the image (a thumbnail's picture): size-relative
    // knobs follow the full image's size.
    static GraphRunnerTaskPtr renderTask(Engine& engine, const RecipePackage& recipe, const ImagePtr& input,
                                         Point fullImageSize);

    // imageFromFile, render, then the output's writer, which records the input's
    // orientation and colour profile (carryInputMetadata) and replaces the output file
    // that was there when the call began (bindOutput).  The writer is chosen before anything is read and checks the decoded
    // input before the render, so an unknown extension or a picture the format cannot
    // hold costs no render.
    static void renderFile(Engine& engine, const RecipePackage& recipe, const std::string& inputPath,
                           const std::string& outputPath);
};

} // namespace hm
