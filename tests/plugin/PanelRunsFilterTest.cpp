// Both plug-ins in one host process: the panel's click plays the filter's scripting
// event, and the real filter renders the panel's start recipe over the layer.

#include "panel/PanelHostRun.h"

#include <gtest/gtest.h>

namespace hm::paneltest {
namespace {

class PanelRunsFilter : public PanelHome {
protected:
    void SetUp() override
    {
        PanelHome::SetUp();
        const fs::path shared = PathHelper::toPath(PathHelper().sharedStyletsDir);
        fs::create_directories(shared);
        for (const auto& entry : fs::directory_iterator(HM_STYLETS_DIR))
            fs::copy(entry.path(), shared / entry.path().filename());
    }
};

TEST_F(PanelRunsFilter, TheClickRendersTheBasicsRecipeIntoTheNewSmartObject)
{
    for (const char* doc : {"rgb8", "rgb16"}) {
        SCOPED_TRACE(doc);
        const HostRun r = run({"--filter", HM_FILTER_PLUGIN, "--dialog", "none", "--doc", doc, "--calls", "Do It",
                               "--click", "main"});
        expectClean(r);
        EXPECT_TRUE(r.has("launch: 0")) << r.out << r.err;
        EXPECT_EQ(r.lines("layer: "),
                  (std::vector<std::string>{"\"Background\"", "\"Orvane\" merged smart filtered mask reveal-all current"}))
            << r.out;
        const std::vector<std::string> calls = r.lines("log: Filter call dialog=0 -> 0 recorded ");
        ASSERT_EQ(calls.size(), 1u) << r.out;
        EXPECT_NE(calls[0].find("'ovsN': \"basics\""), std::string::npos) << calls[0];
    }
}

} // namespace
} // namespace hm::paneltest
