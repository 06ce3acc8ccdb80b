// Every file the editor's windows read at start or on a click (categories, favourites,
// history, the logging settings of the about box, the editor's own settings), as a FIFO that nothing writes to: the
// window returns at once, reads it as no file, and writes nothing over it.

#include "FifoWithoutWriter.h"
#include "SmallLooks.h"
#include "orvane/gui/qt/EditorSettings.h"
#include "orvane/gui/qt/HMINIInterface.h"
#include "orvane/gui/qt/ThumbnailModel.h"
#include "orvane/gui/qt/ThumbnailStructure.h"
#include "tincture/io/IoFixtures.h"
#include "tincture/stylet/StyletFixtures.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>
#include <sys/stat.h>

namespace hm {
namespace {

namespace fs = std::filesystem;

class ListFilesFifoTest : public ::testing::Test {
protected:
    ListFilesFifoTest()
    {
        // A home of its own: a FIFO in the shared one would reach the other tests.
        if (const char* home = std::getenv("HM_HOME"))
            oldHome_ = home;
        ::setenv("HM_HOME", scratch.path("home").c_str(), 1);
        looks.write("looks.stylet", test::warmAndCoolStylets());
        looks.load();
    }
    ~ListFilesFifoTest() override
    {
        if (oldHome_)
            ::setenv("HM_HOME", oldHome_->c_str(), 1);
        else
            ::unsetenv("HM_HOME");
    }

    std::optional<std::string> oldHome_;
    test::ScratchFolder scratch;
    test::StyletEngine looks;
};

TEST_F(ListFilesFifoTest, NoWindowWaitsOnAFifo)
{
    const PathHelper paths;
    const struct Case {
        const char* name;
        std::wstring file;
        std::function<void()> call;
    } cases[] = {
        {"favourites or history", paths.favoritesFile,
         [&] {
             ThumbnailModel model(paths);
             model.setEngine(looks.engine);
             EXPECT_FALSE(model.readThumbnailsFromFile({}, paths.favoritesFile));
             EXPECT_EQ(model.rowCount(), 0);
         }},
        {"categories", paths.userCategoriesFile,
         [&] {
             ThumbnailStructure structure(paths);
             structure.setModel(std::make_unique<ThumbnailModel>(paths));
             structure.loadCategories();
             // What could not be read is kept: nothing is written over it.
             EXPECT_TRUE(structure.saveCategories());
         }},
        {"hm.ini of the about box", paths.iniFile,
         [&] {
             HMINIInterface form;
             EXPECT_EQ(form.findChild<QLineEdit*>(QStringLiteral("logging"))->text().toStdString(),
                       HMINIInterface::defaults[0]);
         }},
    };
    // The editor points Qt's settings at the product's configuration folder at start.
    const QString configDir = QString::fromStdString(PathHelper::narrow(paths.sysAppDataDir));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configDir);
    const std::wstring editorConf = paths.sysAppDataDir + L"/Hollowmere!/Orvane.conf";
    const Case editor = {"the editor's own settings", editorConf, [] {
                             QSettings settings = editorSettings();
                             settings.setValue(QStringLiteral("probe"), 1);
                             settings.sync();
                             EXPECT_EQ(settings.value(QStringLiteral("probe")).toInt(), 1);
                         }};
    std::vector<const Case*> all;
    for (const Case& c : cases)
        all.push_back(&c);
    all.push_back(&editor);
    for (const Case* each : all) {
        const Case& c = *each;
        SCOPED_TRACE(c.name);
        const fs::path file = PathHelper::toPath(c.file);
        fs::create_directories(file.parent_path());
        const test::FifoWithoutWriter fifo(file.string());
        EXPECT_TRUE(test::returnsWithoutWaiting(fifo.path, c.call));
        struct stat st {};
        ASSERT_EQ(::stat(fifo.path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

} // namespace
} // namespace hm
