#pragma once
// Stylet files made in code for the stylet and recipe tests, and an engine with a
// scratch folder of them loaded.

#include "tincture/io/IoFixtures.h"

#include "tincture/Engine.h"
#include "tincture/FailedStyletFile.h"
#include "tincture/OrvaneEngineFactory.h"
#include "tincture/PixelNode.h"

#include <functional>
#include <string>
#include <vector>

namespace hm::test {

void writeText(const std::string& path, const std::string& text);

// <number id=..><name>label</name><range min max/><uirange min max default/></number>
std::string numberKnob(const std::string& id, const std::string& label, double min, double max, double uiMin,
                       double uiMax, double value);
// <stylet id=..><info><name>..</name></info><knobs>..</knobs><nodes>..</nodes></stylet>
std::string stylet(const std::string& id, const std::string& name, const std::string& knobs,
                   const std::string& nodes);
// The nodes of a stylet that copies its input twice: in -> a -> b -> out.
std::string copyChain();
// A whole file: <hm><stylets>...</stylets></hm>, one line per stylet.
std::string styletFile(const std::vector<std::string>& stylets);

// The filters that `look` makes over `in`, as a stylet's graph runs them: on 16-bit
// samples between two ToDepth nodes, back at the depth of `in`.
PixelNodePtr atLookDepth(const PixelNodePtr& in, const std::function<PixelNodePtr(const PixelNodePtr&)>& look);

// An engine with one worker over a heap pixel pool; load() reads the folder.
struct StyletEngine {
    StyletEngine();
    ~StyletEngine();
    void write(const std::string& name, const std::string& text) const { writeText(folder.path(name), text); }
    // Loads `dir` (the scratch folder when empty); failed gets its failed files.
    void load(OrvaneEngineFactory::Folder kind = OrvaneEngineFactory::Folder::Shared, const std::string& dir = "");
    std::vector<std::string> availableIds() const;

    ScratchFolder folder;
    EnginePtr engine;
    std::vector<FailedStyletFile> failed;
};

} // namespace hm::test
