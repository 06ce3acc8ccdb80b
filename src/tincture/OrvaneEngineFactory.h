#pragma once
// Makes the engine with the stylet library loaded: one XmlBlueprintFactory per stylet
// file (extension .stylet in any letter case) directly in a folder, in sorted order of
// the file names; subfolders and other files are skipped.
//
// Start-up never ends because of one file: a file that cannot be read or parsed, that
// is no regular file (a FIFO is refused, never waited on) or a link that resolves to a
// file outside the folder is logged at Alert and left out; one whose read stopped part-way keeps the stylets
// completed before.  Both go on the returned list of failed files.
//
// Registry keys are "shared:" or "user:" followed by the file's path, so that the
// engine, asking its factories in key order, takes a stylet id found in both folders
// from the shared one, whatever the paths spell.  Loading a folder again registers
// only files not registered before; the engine's caches are cleared when anything new
// was registered, so the new stylets are listed.
//
// Threads: the calling thread (the GUI thread at start-up and on import).

#include "tincture/Engine.h"
#include "tincture/FailedStyletFile.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

namespace hm {

class PixelPool;

class OrvaneEngineFactory {
public:
    enum class Folder { Shared, User };

    // An engine over pool with `parallelism` workers (below 1: one per processor), with
    // the shared stylet folder loaded; its failed files go to *failed when given.
    static EnginePtr makeEngine(const std::string& sharedFolder, boost::shared_ptr<PixelPool> pool, int parallelism,
                                std::vector<FailedStyletFile>* failed = nullptr);

    // Registers every stylet file of folder; a missing folder registers nothing and is
    // no failure.  A file registered before is registered anew, so a file written over
    // serves its new text (one that no longer reads leaves its old one, and is listed).  verbosity above 3 prints each file read, above 4 each entry
    // considered, on the standard output.
    static std::vector<FailedStyletFile> loadAllStylets(Engine& engine, const std::string& folder,
                                                        Folder kind = Folder::Shared, int verbosity = 0);

    static std::string registryKey(Folder kind, const std::string& path);
};

} // namespace hm
