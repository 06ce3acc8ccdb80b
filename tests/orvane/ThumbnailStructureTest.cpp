// The categories of a thumbnail library: the categories file read and written byte for
// byte, the categorized model built from it and the flat model, the open states in the
// settings, and the file kept whole whatever goes wrong.

#include "orvane/gui/qt/ThumbnailStructure.h"

#include "UnreadableFile.h"

#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/ThumbnailProxyModel.h"
#include "util/ReplacingFile.h"
#include "util/qt/ScriptedDialogLayer.h"

#include <gtest/gtest.h>

#include <QSettings>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace hm {
namespace {

namespace fs = std::filesystem;

// Built with a count, since a std::string made from the literal "\0" would stop at the NUL and be
// empty. Appended to an expected text, it stands for the single zero byte that a written
// categories file ends with.
const std::string kNul(1, '\0');

// Every test gets a new fixture, but the files and settings outlive it, so the constructor clears
// them. The paths are set by member initializers, which have run by the time the constructor's
// body uses them.
struct ThumbnailStructureTest : ::testing::Test {
    ThumbnailStructureTest()
    {
        // The folders are made first because an ofstream does not create them. Removing a file
        // that is not there is no error, so the first run needs no special case.
        for (const fs::path& file : {userFile, sharedFile}) {
            fs::create_directories(file.parent_path());
            fs::remove(file);
        }
        // Takes the whole group with its keys; an open state stored by one test would otherwise be
        // read by the next.
        QSettings("Hollowmere!", "Orvane").remove("MainWindow");
    }

    // A flat library of items named by ids, in order, as the stylet library lists them.
    std::unique_ptr<ThumbnailModel> flat(const std::vector<std::string>& ids) const
    {
        auto model = std::make_unique<ThumbnailModel>(paths);
        for (const std::string& id : ids) {
            // The shown text differs from the id ("warm look" against "warm"), so a lookup by the
            // wrong one would find nothing. The model owns the item once it is appended.
            auto* item = new QStandardItem(QString::fromStdString(id + " look"));
            item->setData(QString::fromStdString(id), NameRole);
            item->setData(QString::fromStdString(id + "\n" + id + ":" + id + " look\n"), RecipeTextRole);
            model->appendRow(item);
        }
        return model;
    }
    // Only sets the structure up: no category is read until a test calls loadCategories(). With
    // saves on, destroying the structure also writes the file, and several tests use that in place
    // of saveCategories().
    std::unique_ptr<ThumbnailStructure> library(const std::vector<std::string>& ids, bool saves = true) const
    {
        auto structure = std::make_unique<ThumbnailStructure>(paths);
        structure->setModel(flat(ids));
        structure->setSavesCategories(saves);
        return structure;
    }

    static void write(const fs::path& file, const std::string& bytes)
    {
        // Binary mode keeps CR LF and NUL as given. The temporary stream closes at the end of the
        // statement, so the bytes are in the file before the caller goes on.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::string read(const fs::path& file)
    {
        // A file that is missing or cannot be opened reads as an empty string, the same as an
        // empty file.
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    // "Category: member member" per category row of a model, as far as it shows them.
    static std::vector<std::string> rows(const QAbstractItemModel& model)
    {
        // Categories go by their shown text, members by NameRole, so a category without members
        // gives just "Odd:". Run on a proxy, the same walk also makes it map every category it
        // shows.
        std::vector<std::string> out;
        for (int c = 0; c < model.rowCount(); ++c) {
            const QModelIndex category = model.index(c, 0);
            std::string line = category.data().toString().toStdString() + ":";
            for (int i = 0; i < model.rowCount(category); ++i)
                line += " " + model.index(i, 0, category).data(NameRole).toString().toStdString();
            out.push_back(line);
        }
        return out;
    }

    PathHelper paths;
    const fs::path userFile = PathHelper::toPath(paths.userCategoriesFile);
    const fs::path sharedFile = PathHelper::toPath(paths.sharedCategoriesFile);
};

TEST_F(ThumbnailStructureTest, TheFileReadsAndWritesBackByteForByte)
{
    // Each case gives the bytes read, the bytes a save then writes, and the rows shown. In "only
    // one space is taken", the members are " warm" and "warm " with their extra spaces; neither
    // matches "warm", so both stay in the file and all three library items are imported.
    const struct {
        const char* name;
        std::string in;
        std::string out;
        std::vector<std::string> rows;
    } cases[] = {
        {"as written", "Warm\n warm\n cool\nGrain\n grain\n" + kNul, "Warm\n warm\n cool\nGrain\n grain\n" + kNul,
         {"Warm: warm cool", "Grain: grain"}},
        {"CR LF, blank and NUL lines, no last line end", "Warm\r\n warm\r\n\r\n\n" + kNul + "x\n cool\nGrain\n grain",
         "Warm\n warm\n cool\nGrain\n grain\n" + kNul, {"Warm: warm cool", "Grain: grain"}},
        {"unknown members are kept", "Warm\n ghost\n warm\n cool\n grain\n" + kNul,
         "Warm\n ghost\n warm\n cool\n grain\n" + kNul, {"Warm: warm cool grain"}},
        {"only one space is taken", "Odd\n  warm\n warm \n",
         "Odd\n  warm\n warm \nImported Stylets\n warm\n cool\n grain\n" + kNul,
         {"Odd:", "Imported Stylets: warm cool grain"}},
        {"empty file", "", "Imported Stylets\n warm\n cool\n grain\n" + kNul, {"Imported Stylets: warm cool grain"}},
        {"the rest is imported", "Warm\n cool\n", "Warm\n cool\nImported Stylets\n warm\n grain\n" + kNul,
         {"Warm: cool", "Imported Stylets: warm grain"}},
        {"UTF-8 names", "W\xC3\xA4rme \xE2\x98\x80\n warm\n cool\n grain\n",
         "W\xC3\xA4rme \xE2\x98\x80\n warm\n cool\n grain\n" + kNul, {"W\xC3\xA4rme \xE2\x98\x80: warm cool grain"}},
    };
    for (const auto& c : cases) {
        write(userFile, c.in);
        // Lives for one pass of the loop, so whatever its destructor writes lands before the next
        // case's input.
        auto structure = library({"warm", "cool", "grain"});
        structure->loadCategories();
        EXPECT_EQ(c.rows, rows(*structure->categorizedModel())) << c.name;
        EXPECT_TRUE(structure->saveCategories()) << c.name;
        EXPECT_EQ(c.out, read(userFile)) << c.name;
    }
}

TEST_F(ThumbnailStructureTest, AnUnknownMemberIsReportedAndSkippedButSavedAgain)
{
    write(userFile, "Warm\n ghost\n warm\n");
    auto structure = library({"warm"});
    testing::internal::CaptureStderr();
    structure->loadCategories();
    const std::string out = testing::internal::GetCapturedStderr();
    // Position 0: the message starts with the source file's path and nothing was printed before
    // it.
    EXPECT_EQ(0u, out.find("src/orvane/gui/qt/ThumbnailStructure.cpp:")) << out;
    EXPECT_NE(std::string::npos, out.find(": ignoring exception ThumbnailModel not found: ghost")) << out;
    EXPECT_EQ(1, structure->categorizedModel()->count());
    // The unknown name is missing from the model but keeps its place in the category list, which
    // is why the save can give it back.
    EXPECT_EQ((std::vector<ThumbnailCategory>{{"Warm", {"ghost", "warm"}}}), structure->categories());
    // No saveCategories() here: the destructor does the writing, seen by the zero byte the input
    // did not have.
    structure.reset();
    EXPECT_EQ("Warm\n ghost\n warm\n" + kNul, read(userFile));
}

// The list edited by hand (or by another copy of the editor) while this one runs stays
// as it was saved: neither a save nor the close writes this run's list over it.
TEST_F(ThumbnailStructureTest, AFileChangedWhileTheEditorRunsIsNotWrittenOver)
{
    // "cool" is in no category, so loading adds an imported one and this run's list differs from
    // the file; a write would show.
    write(userFile, "Warm\n warm\n");
    const std::string edited = "Mine\n cool\n warm\n";
    {
        // Declared before the structure and so destroyed after it: a prompt raised while the
        // structure closes would still come here and not open a real dialog.
        util::ScriptedDialogLayer dialogs;
        auto structure = library({"warm", "cool"});
        structure->loadCategories();
        write(userFile, edited);
        EXPECT_FALSE(structure->saveCategories());
        ASSERT_EQ(dialogs.prompts().size(), 1u);
        EXPECT_TRUE(dialogs.prompts()[0].text.contains(QLatin1String("were changed by another program")))
            << dialogs.prompts()[0].text.toStdString();
    }
    // Read after the block, when both the refused save and the destructor have had their turn.
    EXPECT_EQ(edited, read(userFile));
}

TEST_F(ThumbnailStructureTest, ImportedStyletsIsKeptAndAFurtherOneHoldsOnlyLaterArrivals)
{
    // No file of the user's yet: the default one is copied and read.
    write(sharedFile, "Warm\n warm\n");
    {
        auto structure = library({"warm", "cool"});
        structure->loadCategories();
        // The copy is made while loading and is byte for byte: the imported category and the
        // closing zero byte come only with the save at the end of the block.
        EXPECT_EQ("Warm\n warm\n", read(userFile));
        EXPECT_EQ((std::vector<std::string>{"Warm: warm", "Imported Stylets: cool"}),
                  rows(*structure->categorizedModel()));
    }
    EXPECT_EQ("Warm\n warm\nImported Stylets\n cool\n" + kNul, read(userFile));

    // A second run over the file just saved. "cool" already has its place in the first imported
    // category, so only "grain" is new, and it gets a second category of the same name instead of
    // joining the first.
    auto structure = library({"warm", "cool", "grain"});
    structure->loadCategories();
    EXPECT_EQ((std::vector<std::string>{"Warm: warm", "Imported Stylets: cool", "Imported Stylets: grain"}),
              rows(*structure->categorizedModel()));
    // Built again with nothing new, nothing more is imported.
    structure->buildCategorizedModel();
    EXPECT_EQ(3, structure->categorizedModel()->rowCount());
}

TEST_F(ThumbnailStructureTest, EveryNonEmptyCategoryShowsThroughTheProxyAfterEachRebuild)
{
    auto structure = library({"warm", "cool", "grain", "basics"}, false);
    // Declared after the structure, so it goes before the model it is attached to.
    ThumbnailProxyModel proxy;
    proxy.setDynamicSortFilter(true);
    proxy.setSourceModel(structure->categorizedModel());
    // A view asks again whenever the proxy changes, so the proxy keeps what it saw.
    const auto look = [&] { rows(proxy); };
    QObject::connect(&proxy, &QAbstractItemModel::modelReset, look);
    QObject::connect(&proxy, &QAbstractItemModel::rowsInserted, look);

    // The model passed in is gone after this statement, so the build below can rely only on what
    // this call took from it.
    structure->addCategoryFromModel("Warm", *flat({"warm"}));
    structure->addCategory("Nothing");
    structure->buildCategorizedModel();
    // "Nothing" has no members and is hidden. "basics" is in the library yet is not listed among
    // the imported items.
    EXPECT_EQ((std::vector<std::string>{"Warm: warm", "Imported Stylets: cool grain"}), rows(proxy));

    // The recipe library's way: categories from other models.
    auto recipes = flat({"cool", "basics"});
    auto history = flat({"grain"});
    structure->clearCategories();
    structure->addCategoryFromModel("Recipes", *recipes);
    structure->addCategoryFromModel("History", *history);
    structure->addCategory("Empty");
    structure->buildCategorizedModel();
    // "basics" stays out even though the recipes name it, and "warm" is imported again because
    // clearing the categories left it without one.
    EXPECT_EQ((std::vector<std::string>{"Recipes: cool", "History: grain", "Imported Stylets: warm"}), rows(proxy));
}

TEST_F(ThumbnailStructureTest, AStructureThatDoesNotSaveLeavesTheFileAlone)
{
    const std::string bytes = "Warm\n warm\n";
    write(userFile, bytes);
    {
        auto structure = library({"warm", "cool"}, false);
        structure->loadCategories();
        structure->clearCategories();
        structure->addCategory("Recipes");
        structure->buildCategorizedModel();
        // True although nothing is written: with saving off there is nothing that could fail.
        EXPECT_TRUE(structure->saveCategories());
    }
    EXPECT_EQ(bytes, read(userFile));
}

// What could not be read is not replaced: not by the default list, not by "Imported
// Stylets".
TEST_F(ThumbnailStructureTest, AFileThatCannotBeReadIsNeverWrittenOver)
{
    const std::string bytes = "Mine\n cool\n warm\n" + kNul;
    write(userFile, bytes);
    write(sharedFile, "Default\n warm\n" + kNul);
    util::ScriptedDialogLayer dialogs;
    bool saved = false;
    // The structure is made and destroyed inside the callback, so its destructor also meets the
    // unreadable file. The bytes are compared only afterwards, when the file can be read again.
    test::withUnreadableFile(userFile, [&] {
        auto structure = library({"warm", "cool"});
        structure->loadCategories();
        // Neither "Mine" nor "Default" appears: the shared list does not stand in for a file that
        // exists but cannot be read.
        EXPECT_EQ((std::vector<std::string>{"Imported Stylets: warm cool"}), rows(*structure->categorizedModel()));
        saved = structure->saveCategories();
    });
    EXPECT_TRUE(saved);
    EXPECT_EQ(bytes, read(userFile));
}

TEST_F(ThumbnailStructureTest, AMemberBeforeAnyCategoryIsShownAsImportedAndWrittenBackFirst)
{
    write(userFile, " warm\nWarm\n cool\n");
    auto structure = library({"warm", "cool"});
    structure->loadCategories();
    EXPECT_EQ((std::vector<std::string>{"Warm: cool", "Imported Stylets: warm"}), rows(*structure->categorizedModel()));
    structure.reset();
    // "warm" is now in the file twice, once ahead of all categories and once as imported. The
    // second entry is what keeps the next load from importing it again.
    EXPECT_EQ(" warm\nWarm\n cool\nImported Stylets\n warm\n" + kNul, read(userFile));
    // Read again, it stays as it is.
    library({"warm", "cool"})->loadCategories();
    EXPECT_EQ(" warm\nWarm\n cool\nImported Stylets\n warm\n" + kNul, read(userFile));
}

ssize_t fullDiskWrite(int, const void*, std::size_t)
{
    // Fails as write(2) does on a full disk: errno is set first, then the comma expression yields
    // -1.
    return errno = ENOSPC, -1;
}

TEST_F(ThumbnailStructureTest, AFullDiskKeepsTheOldFileAndTellsTheUserButNotDuringTeardown)
{
    const std::string bytes = "Warm\n warm\n" + kNul;
    write(userFile, bytes);
    util::ScriptedDialogLayer dialogs;
    auto structure = library({"warm", "cool"});
    structure->loadCategories();

    // Starts from the real calls and replaces only write, so the save gets as far as writing its
    // data before it fails.
    ReplacingFile::SystemCalls calls = ReplacingFile::defaultSystemCalls();
    calls.write = fullDiskWrite;
    ReplacingFile::setSystemCalls(calls);
    const bool saved = structure->saveCategories();
    // Destroyed while writes still fail, so the save at teardown fails too. The real calls are put
    // back before any check, since they are shared by the whole process and a failed ASSERT would
    // leave the test early.
    structure.reset();
    ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls());

    EXPECT_FALSE(saved);
    EXPECT_EQ(bytes, read(userFile));
    // Only the old file is in the folder: the failed attempts left no partly written one beside
    // it.
    EXPECT_EQ((std::vector<std::string>{"categories.txt"}), [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(userFile.parent_path()))
            names.push_back(entry.path().filename().string());
        return names;
    }());
    // Two saves failed but there is one prompt, from the explicit call; the destructor's failure
    // stays silent.
    ASSERT_EQ(1u, dialogs.prompts().size());
    EXPECT_EQ(util::ScriptedDialogLayer::Kind::Information, dialogs.prompts()[0].kind);
    // The system's reason follows the sentence: a full disk is no matter of permissions.
    EXPECT_TRUE(dialogs.prompts()[0].text.startsWith(
        "Sorry! There was a problem saving your categories. Please check the permissions on: " +
        QString::fromStdString(userFile.string()) + " and make sure you have write access to it.\n\n("))
        << dialogs.prompts()[0].text.toStdString();
    EXPECT_TRUE(dialogs.prompts()[0].text.contains("No space left on device")) << dialogs.prompts()[0].text.toStdString();
}

TEST_F(ThumbnailStructureTest, OpenStatesComeFromPercentEncodedSettingsKeys)
{
    // A slash would split the key into groups in QSettings, so "a/b" becomes "a%2Fb". The percent
    // sign is encoded too, or a category really named "a%2Fb" would share that key. Spaces and "&"
    // stay as they are.
    const struct {
        std::string name;
        QString key;
    } keys[] = {
        {"Warm", "categoryVisibilityWarm"},
        {"Black & White", "categoryVisibilityBlack & White"},
        {"a/b", "categoryVisibilitya%2Fb"},
        {"x\\y", "categoryVisibilityx%5Cy"},
        {"50%", "categoryVisibility50%25"},
        {"tab\there", "categoryVisibilitytab%09here"},
    };
    for (const auto& k : keys)
        EXPECT_EQ(k.key, ThumbnailStructure::visibilityKey(k.name)) << k.name;

    {
        // In its own block so that the values are stored before the structure reads them.
        QSettings settings("Hollowmere!", "Orvane");
        settings.setValue("MainWindow/categoryVisibilitya%2Fb", false);
        settings.setValue("MainWindow/categoryVisibilityWarm", false);
    }
    // Both library items have a category, so nothing is imported, and "New" counts as a row though
    // it is empty: three rows in file order.
    write(userFile, "Warm\n warm\na/b\n cool\nNew\n");
    auto structure = library({"warm", "cool"});
    structure->loadCategories();
    const ThumbnailCanvasModel& model = *structure->categorizedModel();
    ASSERT_EQ(3, model.rowCount());
    EXPECT_FALSE(model.index(0, 0).data(CategoryVisibleRole).toBool());
    EXPECT_FALSE(model.index(1, 0).data(CategoryVisibleRole).toBool());
    EXPECT_TRUE(model.index(2, 0).data(CategoryVisibleRole).toBool()) << "never stored: open";
}

} // namespace
} // namespace hm
