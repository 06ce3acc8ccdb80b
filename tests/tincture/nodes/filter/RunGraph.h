#pragma once
// Runs a node graph the way the engine does: a GraphRunnerTask submitted to a
// fork-join pool, waited for, its result image returned (the task's failure rethrown).

#include "tincture/Image.h"
#include "tincture/NodeGraph.h"
#include "tincture/PixelPool.h"
#include "tincture/nodes/GraphRunnerContext.h"
#include "tincture/nodes/GraphRunnerTask.h"
#include "util/fj/ForkJoinPool.h"
#include "util/fj/Submission.h"

#include <boost/make_shared.hpp>

#include <map>
#include <string>

namespace hm::test {

struct GraphRun {
    std::map<std::string, PixelNodePtr> namedSources;
    ImagePtr resultImage;  // the root renders into it when set
    std::pair<int, int> progress;

    ImagePtr operator()(util::fj::ForkJoinPool& pool, PixelPool& pixels, const PixelNodePtr& root)
    {
        GraphRunnerContextPtr ctx(new GraphRunnerContext(pixels));
        for (const auto& [name, node] : namedSources)
            ctx->namedSource(name, node);
        auto task = boost::make_shared<GraphRunnerTask>(boost::make_shared<NodeGraph>("test", root), ctx);
        if (resultImage)
            task->setResultImage(resultImage);
        pool.submit(task)->awaitInvoke();
        ImagePtr result = task->getResultImage();
        progress = task->progress();
        return result;
    }
};

} // namespace hm::test
