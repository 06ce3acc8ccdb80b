// The recipe library of the main window over real files: saving under escaped names,
// the overwrite question asked for the file actually written, renaming, exporting and
// deleting through each row's own file, and the history kept at nine entries, newest
// first.  Every prompt is answered by a script.

#include "orvane/gui/qt/MainWindow.h"

#include "MainWindowFixture.h"
#include "ThumbnailLibraryFixture.h"
#include "UnreadableFile.h"

#include "orvane/gui/qt/HMModuleButton.h"
#include "orvane/gui/qt/ItemRoles.h"
#include "orvane/gui/qt/RecipeFiles.h"
#include "orvane/gui/qt/RecipeModel.h"
#include "orvane/gui/qt/ThumbnailCanvas.h"
#include "orvane/gui/qt/ThumbnailModel.h"
#include "tincture/NumberVal.h"
#include "util/ReplacingFile.h"
#include "tincture/stylet/StyletFixtures.h"
#include "util/qt/RelativeDate.h"
#include "util/qt/ScriptedDialogLayer.h"

#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <sys/stat.h>

namespace hm {
namespace {

namespace fs = std::filesystem;
using Kind = util::ScriptedDialogLayer::Kind;

// A file that cannot be opened gives an empty string, not an error, so a missing file and an empty
// one look alike here. Comparing with the full expected text catches both; where absence itself
// matters the tests ask fs::exists. Binary mode keeps the comparison byte for byte.
std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the parent folders first, because the fixture starts with the recipe folder removed. An
// existing file is replaced whole. The unnamed stream closes at the end of its statement, so the
// bytes are in the file before the caller's next line reads it.
void writeAll(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A one-stylet recipe text of "warm" at that amount, without its recipe line.
std::string warm(int amount)
{
    // Callers put the recipe line in front: "Good\n" + warm(10) is a whole recipe file named Good.
    // The amounts serve as fingerprints, so a test can tell by the number which recipe a file or
    // row really holds.
    return "warm:Warm\n\\shown\n\tamount\t" + std::to_string(amount) + "\n\ttint\t0\n";
}

// The recipe lines of a file saved while the editor held warm at that amount: the
// editor adds its own flags (open, current).
std::string edited(int amount)
{
    // The position of the flags counts as well, since the tests compare whole files: two stand
    // behind \shown, and \currentKnob stands between the amount and the tint. A text with these
    // flags came from the editor; one equal to warm() was copied or written by the test.
    return "warm:Warm\n\\shown\n\\expanded\n\\currentStylet\n\tamount\t" + std::to_string(amount) +
           "\n\\currentKnob\n\ttint\t0\n";
}

// Each test starts with no recipe folder, no history file and warm at 40 in the editor. The
// favourites file and the user's stylet folder are not cleared here, so a test that fills the
// favourites removes that file itself at its end.
struct MainWindowRecipesTest : ::testing::Test {
    MainWindowRecipesTest()
    {
        // Files at these paths may outlast a test, so they are cleared before rather than after.
        // Neither call fails when there is nothing to remove, and fs::remove also takes away an
        // empty directory, which one test below leaves in place of the history file.
        fs::remove_all(folder);
        fs::remove(history);
        setRecipe(40);
    }

    // The recipe being edited: warm at amount.
    void setRecipe(int amount)
    {
        // ClearFirst drops the recipe set before, so repeated calls do not pile up: after
        // setRecipe(40) and setRecipe(60) a save writes one warm at 60.
        f.window->recipeModel()->appendBlueprint(RecipePackage::loadFromString("warm\n" + warm(amount), f.engine()),
                                                 0, ThumbnailModel::ClearFirst);
    }
    // Saves under name; overwrite, when given, answers the overwrite question.
    void save(const QString& name, std::optional<int> overwrite = std::nullopt)
    {
        // The answers are queued before the call, because the prompts come up while saveRecipe
        // runs, and in the order of the prompts: first the name, then the overwrite question,
        // where 0 means No and 1 means Yes.
        dialogs.answer(name);
        if (overwrite)
            dialogs.answer(*overwrite);
        f.window->saveRecipe();
    }
    // The rows under the recipe canvas's category of that name, as the canvas hands
    // them out (an empty category is not shown).
    QModelIndex category(const char* name) const
    {
        // Categories are the top rows of the canvas's model and are found by the text shown. One
        // that is not there gives an invalid index, whose model() is null, so callers check rows()
        // or validity before they go on to a child.
        const QAbstractItemModel* shown = f.window->recipeCanvas()->model();
        for (int row = 0; row < shown->rowCount(); ++row)
            if (shown->index(row, 0).data(Qt::DisplayRole).toString() == QLatin1String(name))
                return shown->index(row, 0);
        return {};
    }
    // Looks the category up anew at each call, so no index is kept across a reload that rebuilds
    // the rows. It needs a shown "Recipes" category, which is why the tests assert rows("Recipes")
    // first.
    QModelIndex recipe(int row) const { return category("Recipes").model()->index(row, 0, category("Recipes")); }
    int rows(const char* name) const
    {
        const QModelIndex c = category(name);
        // The check matters twice: an invalid index has no model to ask, and asking a model for
        // the children of an invalid index would count the categories. An absent category thus
        // counts as 0 rows.
        return c.isValid() ? c.model()->rowCount(c) : 0;
    }
    // Whether the stylet library shows the look's heart.
    bool heartOfLook(const char* id) const
    {
        // Looks sit one level below their categories, hence the two loops. A look that is not
        // found fails the test explicitly, so that the false returned for it cannot pass for a
        // look without a heart.
        const QAbstractItemModel& m = *f.window->styletCanvas()->model();
        for (int c = 0; c < m.rowCount(); ++c)
            for (int k = 0; k < m.rowCount(m.index(c, 0)); ++k)
                if (const QModelIndex i = m.index(k, 0, m.index(c, 0)); i.data(NameRole) == QLatin1String(id))
                    return i.data(FavoriteRole).toBool();
        ADD_FAILURE() << "no look " << id << " in the library";
        return false;
    }
    std::vector<Kind> promptKinds() const
    {
        // Holds every prompt so far in order, so comparing it with a full list also proves that no
        // further question or notice came up.
        std::vector<Kind> kinds;
        for (const auto& p : dialogs.prompts())
            kinds.push_back(p.kind);
        return kinds;
    }
    // The amounts of warm in the history file's entries that read, in order.
    std::vector<double> historyAmounts() const
    {
        // Reads the file through a model of its own instead of asking the window's history model,
        // so the result is what really reached the disk. Unread entries are left out, which can
        // make the list shorter than the file. The entries that read must have warm as their first
        // look, since the amount is taken from group 0.
        ThumbnailModel read(f.paths);
        read.setEngine(f.engine());
        read.readThumbnailsFromFile({}, f.paths.historiesFile);
        std::vector<double> amounts;
        for (int row = 0; row < read.rowCount(); ++row)
            if (!ThumbnailModel::isUnread(read.index(row, 0)))
                amounts.push_back(knob_cast<NumberVal>(read.blueprintAt(row)->knobGroups.at(0).find("amount"))->value);
        return amounts;
    }

    // Must stay the first member: folder and history below are initialised from its paths, in
    // order of declaration. The constructor's body runs after all four are ready.
    test::MainWindowFixture f;
    util::ScriptedDialogLayer dialogs;
    const fs::path folder = PathHelper::toPath(f.paths.recipesDir);
    const fs::path history = PathHelper::toPath(f.paths.historiesFile);
};

// Each character that file names reserve becomes a token of its own, as in "a\b/c" giving
// "a(__bs__)b(__s__)c", while the recipe line inside the file keeps the name as typed. The dot of
// "v1.2" must not be taken for the start of a suffix: .ovs is added behind it.
TEST_F(MainWindowRecipesTest, NamesAreSavedEscapedWithTheWholeNameAndListedAsTyped)
{
    const struct {
        QString name;
        std::string file;
    } cases[] = {
        {QStringLiteral("a\\b/c:d*e?f\"g<h>i|j"), "a(__bs__)b(__s__)c(__c__)d(__st__)e(__q__)f(__qu__)g(__l__)h(__g__)i(__p__)j.ovs"},
        {QStringLiteral("v1.2"), "v1.2.ovs"},
    };
    for (const auto& c : cases) {
        // Without this the file of the case before would still be listed and the row count of 1
        // would fail.
        fs::remove_all(folder);
        save(c.name);
        ASSERT_TRUE(fs::is_regular_file(folder / c.file)) << c.file;
        // The text is edited(40), not warm(40): saving writes the editor's state with its flags.
        EXPECT_EQ(readAll(folder / c.file), c.name.toStdString() + "\n" + edited(40));
        ASSERT_EQ(rows("Recipes"), 1) << c.file;
        EXPECT_EQ(recipe(0).data(NameRole).toString(), c.name);
        EXPECT_EQ(recipe(0).data(FilePathRole).toByteArray().toStdString(), (folder / c.file).string());
    }
    // One name asked for each of the two saves and nothing else, so no overwrite question and no
    // error notice came up.
    EXPECT_EQ(promptKinds(), std::vector<Kind>({Kind::AskText, Kind::AskText}));
}

// The case rests on "v1.2" and "v1" being different files. Were the name cut at its last dot, the
// second save would find v1.ovs and ask about a file it is not going to write.
TEST_F(MainWindowRecipesTest, TheOverwriteQuestionLooksAtTheFileWritten)
{
    save("v1");
    setRecipe(60);
    save("v1.2");  // beside v1.ovs: nothing to overwrite, nothing asked
    EXPECT_EQ(promptKinds(), std::vector<Kind>({Kind::AskText, Kind::AskText}));
    EXPECT_EQ(readAll(folder / "v1.ovs"), "v1\n" + edited(40));
    EXPECT_EQ(readAll(folder / "v1.2.ovs"), "v1.2\n" + edited(60));

    // The same name now does meet its own file. Answered 0, the file keeps 60; answered 1, it
    // takes 80, and v1.ovs beside it still holds 40 at the end.
    setRecipe(80);
    save("v1.2", 0);
    EXPECT_EQ(dialogs.prompts().back().text, QStringLiteral("Recipe already exists! Overwrite?"));
    EXPECT_EQ(readAll(folder / "v1.2.ovs"), "v1.2\n" + edited(60));
    save("v1.2", 1);
    EXPECT_EQ(readAll(folder / "v1.2.ovs"), "v1.2\n" + edited(80));
    EXPECT_EQ(readAll(folder / "v1.ovs"), "v1\n" + edited(40));
}

// Stands in for the write system call and fails as that does, with -1 and the reason in errno, so
// a full disk can be had without filling one.
ssize_t fullDiskWrite(int, const void*, std::size_t)
{
    errno = ENOSPC;
    return -1;
}

TEST_F(MainWindowRecipesTest, AFailedSaveSaysSoAndKeepsTheOldFile)
{
    save("Warm");
    setRecipe(90);
    // Starts from the default calls and changes the write alone, so the rest of the saving runs on
    // the real file system and fails exactly at the point of storing the bytes.
    ReplacingFile::SystemCalls calls = ReplacingFile::defaultSystemCalls();
    calls.write = fullDiskWrite;
    ReplacingFile::setSystemCalls(calls);
    save("Warm", 1);
    // The replaced calls hold for every later ReplacingFile, not just this save. They are put back
    // before the checks, since a failing ASSERT would leave the test early and pass the broken
    // write on to the next one.
    ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls());

    EXPECT_EQ(dialogs.prompts().back().kind, Kind::Information);
    // The system's reason follows: a full disk is no matter of permissions.
    const QString text = dialogs.prompts().back().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Sorry! There was a problem saving your recipe. Please check the "
                                               "permissions on: ") +
                                QString::fromStdString(folder.string()) +
                                QStringLiteral(" and make sure you have write access to it.\n\n(")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No space left on device"))) << text.toStdString();
    // The user had already agreed to overwrite, yet the old recipe at 40 survives: the new bytes
    // never took its place. The single entry counted next shows that no half-written file stays in
    // the folder either.
    EXPECT_EQ(readAll(folder / "Warm.ovs"), "Warm\n" + edited(40));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(MainWindowRecipesTest, NamesWithoutAFileAreRefusedWithANotice)
{
    // An empty name has nothing to name a file with, and the two dotted ones mean the folder
    // itself and its parent. Each must end in a notice as the last prompt.
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
        save(name);
        EXPECT_EQ(dialogs.prompts().back().kind, Kind::Information) << name.toStdString();
    }
    // The folder may well not exist, since no save got through. The existence test has to come
    // first, as fs::is_empty throws on a missing path. The line after it looks beside the folder,
    // where a name that leaves it would put its file.
    EXPECT_FALSE(fs::exists(folder) && !fs::is_empty(folder));
    EXPECT_FALSE(fs::exists(folder.parent_path() / "Recipes.ovs"));
}

// The longest name whose file the folder takes saves; one beyond it is told as too long.
TEST_F(MainWindowRecipesTest, ANameTooLongForItsFileIsToldAsSuch)
{
    const QString longest = QString(250, QLatin1Char('a'));  // 250 + ".ovs" = 254 bytes
    save(longest);
    EXPECT_TRUE(fs::exists(folder / (longest.toStdString() + ".ovs")));
    ASSERT_EQ(rows("Recipes"), 1);

    // The limit is on the bytes of the file name, 255 on the usual Linux file systems, not on the
    // letters typed. 252 letters and the suffix make 256; 40 slashes make 280 + 4 = 284; 90
    // characters of three UTF-8 bytes each make 270 + 4 = 274.
    const std::size_t before = dialogs.prompts().size();
    // Each slash is written as a seven-byte token: 40 of them make no file.
    for (const QString& name : {QString(252, QLatin1Char('b')), QString(40, QLatin1Char('/')),
                                QString(90, QChar(0x6F22))}) {
        save(name);
        ASSERT_GT(dialogs.prompts().size(), before);
        EXPECT_EQ(dialogs.prompts().back().text, QStringLiteral("Sorry! The name \"") + name +
                                                     QStringLiteral("\" is too long for a recipe file. Please "
                                                                    "choose a shorter name."));
    }
    // Renaming keeps to the same limit. It takes the new name as an argument, so no answer is
    // queued, and the recipe must still be there under its old name afterwards.
    f.window->renameRecipe(recipe(0), QString(300, QLatin1Char('c')));
    EXPECT_TRUE(dialogs.prompts().back().text.contains(QStringLiteral("is too long for a recipe file")));
    EXPECT_TRUE(fs::exists(folder / (longest.toStdString() + ".ovs")));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Renaming to its own name is the case to watch: the target exists because it is the source, so
// removing one after writing the other would lose the recipe.
TEST_F(MainWindowRecipesTest, RenamingMovesTheFileAndRenamingToItselfKeepsIt)
{
    save("Warm");
    f.window->renameRecipe(recipe(0), QStringLiteral("Warm"));
    EXPECT_EQ(readAll(folder / "Warm.ovs"), "Warm\n" + edited(40));
    ASSERT_EQ(rows("Recipes"), 1);

    // The editor now holds 70, so the two files can be told apart. With Cool listed before Warm,
    // recipe(1) below is Warm.
    setRecipe(70);
    save("Cool");
    // Onto an existing recipe, answered No: both files stay as they were.
    dialogs.answer(0);
    f.window->renameRecipe(recipe(1), QStringLiteral("Cool"));
    EXPECT_EQ(dialogs.prompts().back().text,
              QStringLiteral("Sorry! There's already a recipe named Cool. Would you like to overwrite it?"));
    EXPECT_EQ(readAll(folder / "Warm.ovs"), "Warm\n" + edited(40));
    EXPECT_EQ(readAll(folder / "Cool.ovs"), "Cool\n" + edited(70));

    // The new file has the new name in its recipe line too, so a rename is more than moving bytes.
    // Its amount is 40 from Warm.ovs and not the 70 in the editor: the row's file is what gets
    // renamed.
    f.window->renameRecipe(recipe(1), QStringLiteral("v1.2"));
    EXPECT_FALSE(fs::exists(folder / "Warm.ovs"));
    EXPECT_EQ(readAll(folder / "v1.2.ovs"), "v1.2\n" + edited(40));
    EXPECT_EQ(rows("Recipes"), 2);
}

TEST_F(MainWindowRecipesTest, ExportCopiesTheRowsFileAndAsksBeforeReplacing)
{
    save("Warm");
    QTemporaryDir elsewhere;
    // The prompt is answered with a folder; the file name comes from the row's own file.
    dialogs.answer(elsewhere.path());
    f.window->exportRecipe(recipe(0));
    const fs::path exported = fs::path(elsewhere.path().toStdString()) / "Warm.ovs";
    EXPECT_EQ(readAll(exported), "Warm\n" + edited(40));

    // Marker bytes no export would write: finding them after the answer 0 shows that the existing
    // file was not replaced.
    writeAll(exported, "kept\n");
    dialogs.answer(elsewhere.path());
    dialogs.answer(0);
    f.window->exportRecipe(recipe(0));
    EXPECT_EQ(readAll(exported), "kept\n");
    // Into its own folder: the file is already there and stays.
    dialogs.answer(QString::fromStdString(folder.string()));
    f.window->exportRecipe(recipe(0));
    EXPECT_EQ(readAll(folder / "Warm.ovs"), "Warm\n" + edited(40));
    // An empty queue shows that the second export did ask before replacing; had it not, its 0
    // would still be waiting here.
    EXPECT_EQ(dialogs.answersLeft(), 0u);
}

TEST_F(MainWindowRecipesTest, DeletingRemovesTheRowsOwnFileWhateverItsFirstLineSays)
{
    // The recipe line names a file two folders up; the bait sits exactly there.
    const fs::path bait = folder / ".." / ".." / "x.ovs";
    // The amounts 10 and 20 tell the two files apart. A deletion that built its path from the name
    // shown would remove this file, because "../../x" with the suffix leads from the recipe folder
    // straight to it.
    writeAll(bait, "x\n" + warm(10));
    writeAll(folder / "evil.ovs", "../../x\n" + warm(20));
    f.window->reloadRecipeScrollArea();
    ASSERT_EQ(rows("Recipes"), 1);
    ASSERT_EQ(recipe(0).data(NameRole).toString(), QStringLiteral("../../x"));

    dialogs.answer(1);
    f.window->deleteRecipe(recipe(0));
    // The question shows the name from the recipe line, while the file removed is evil.ovs: the
    // name is for display, the path stored with the row decides.
    EXPECT_EQ(dialogs.prompts().back().text, QStringLiteral("You are about to delete \"../../x\". Continue?"));
    EXPECT_EQ(readAll(bait), "x\n" + warm(10));
    EXPECT_FALSE(fs::exists(folder / "evil.ovs"));
    EXPECT_EQ(rows("Recipes"), 0);
    // The bait lies outside the folder that the fixture clears, so the test removes it itself.
    fs::remove(bait);
}

// A recipe may bear a look's id: its heart and its deletion touch its own favourite only.
TEST_F(MainWindowRecipesTest, ARecipeNamedLikeALookKeepsTheLooksFavourite)
{
    f.window->reloadStyletScrollArea();
    writeAll(folder / "warm.ovs", "warm\n" + warm(10));
    f.window->reloadRecipeScrollArea();
    const auto lookHeart = [&] { return heartOfLook("warm"); };
    ThumbnailModel& favourites = *f.window->favoritesModel();
    // The flag tells the two kinds of favourite apart: true marks a whole recipe that replaces,
    // false a look that is added. Both favourites of this test are called "warm", so a heart
    // matched by name alone would light up on both rows.
    favourites.makeItem(RecipePackage::loadFromFile(folder / "warm.ovs", f.engine()), true, {}, -1);
    ASSERT_TRUE(recipe(0).data(FavoriteRole).toBool());
    EXPECT_FALSE(lookHeart());

    favourites.makeItem(RecipePackage::loadFromString("warm\nwarm:Warm\n", f.engine()), false, {}, -1);
    ASSERT_TRUE(lookHeart());
    dialogs.answer(1);
    f.window->deleteRecipe(recipe(0));
    // Of two favourites of the same name one is left, and its ReplaceRole is false: the recipe's
    // went with its file and the look's stayed.
    ASSERT_EQ(favourites.rowCount(), 1);
    EXPECT_FALSE(favourites.index(0, 0).data(ReplaceRole).toBool());
    EXPECT_TRUE(lookHeart());
    EXPECT_FALSE(fs::exists(folder / "warm.ovs"));
    fs::remove(PathHelper::toPath(f.paths.favoritesFile));
}

// Libraries built anew (the start, a save) show every favourite's heart, read in one
// insertion as at the start: no heart of a favourite adds it a second time.
TEST_F(MainWindowRecipesTest, EveryFavouriteShowsItsHeartOnceTheLibrariesAreBuilt)
{
    writeAll(folder / "Mine.ovs", "Mine\n" + warm(10));
    const fs::path file = PathHelper::toPath(f.paths.favoritesFile);
    // Entries begin with "append" for a look or "replace" for a recipe and end with an empty line.
    // Three are written here, two looks and one recipe.
    writeAll(file, "append\nwarm\nwarm:Warm\n\nappend\ncool\ncool:Cool\n\nreplace\nMine\n" + warm(10) + "\n");
    ThumbnailModel& favourites = *f.window->favoritesModel();
    // The favourites are read before the libraries are built, so the hearts have to come from a
    // model that is already full and not from a favourite being added to a library on show.
    ASSERT_TRUE(favourites.readThumbnailsFromFile({}, f.paths.favoritesFile));
    f.window->reloadStyletScrollArea();
    f.window->reloadRecipeScrollArea();
    EXPECT_TRUE(heartOfLook("warm"));
    EXPECT_TRUE(heartOfLook("cool"));
    ASSERT_EQ(rows("Recipes"), 1);
    EXPECT_TRUE(recipe(0).data(FavoriteRole).toBool());

    // Saving rebuilds the recipe library. Mine stays in row 0 and must get its heart back, while
    // Other follows without one. The count of 3 afterwards shows that setting hearts added no
    // favourite.
    save("Other");
    ASSERT_EQ(rows("Recipes"), 2);
    EXPECT_TRUE(recipe(0).data(FavoriteRole).toBool());
    EXPECT_FALSE(recipe(1).data(FavoriteRole).toBool());
    EXPECT_EQ(favourites.rowCount(), 3);
    fs::remove(file);
}

TEST_F(MainWindowRecipesTest, OnlyReadableLowerCaseOvsFilesAreListed)
{
    // One good file among four that must be left out, each for a reason of its own: an upper-case
    // suffix, a look nobody has installed, a place in a subfolder, and a pipe in place of a
    // regular file.
    writeAll(folder / "Good.ovs", "Good\n" + warm(10));
    writeAll(folder / "Upper.OVS", "Upper\n" + warm(10));
    writeAll(folder / "Broken.ovs", "Broken\nnosuchstylet:No\n");
    writeAll(folder / "sub" / "Inner.ovs", "Inner\n" + warm(10));
    // A pipe would hold the window until someone wrote into it.
    ASSERT_EQ(mkfifo((folder / "Pipe.ovs").c_str(), 0600), 0);
    f.window->reloadRecipeScrollArea();
    ASSERT_EQ(rows("Recipes"), 1);
    EXPECT_EQ(recipe(0).data(NameRole).toString(), QStringLiteral("Good"));
}

// A broken recipe file costs one line on standard error: the file, the reason and a
// short, escaped piece of what it holds.
TEST_F(MainWindowRecipesTest, ABrokenRecipeIsReportedInOneShortLine)
{
    // The second line is 460 bytes running from 0x80 to 0xDF and starting again after 96. None is
    // ASCII or a line break, so the whole run reads as the name of one look and each byte needs
    // escaping in the report.
    std::string garbage = "Garbage\n";
    for (int i = 0; i < 460; ++i)
        garbage += char(0x80 + i % 0x60);
    writeAll(folder / "Garbage.ovs", garbage + "\n");
    testing::internal::CaptureStderr();
    f.window->reloadRecipeScrollArea();
    std::istringstream err(testing::internal::GetCapturedStderr());
    EXPECT_EQ(rows("Recipes"), 0);
    std::vector<std::string> reports;
    // Other output may share standard error, so only the lines with the marker are counted.
    // Exactly one shows that the garbage broke up neither the report nor its line.
    for (std::string line; std::getline(err, line);)
        if (line.find("ignoring exception") != std::string::npos)
            reports.push_back(line);
    ASSERT_EQ(reports.size(), 1u);
    const std::string start = "src/orvane/gui/qt/MainWindowRecipes.cpp:";
    const std::string reason = ": ignoring exception recipe " + (folder / "Garbage.ovs").string() +
                               ": the look \"\\x80\\x81";
    const std::string& report = reports[0];
    // rfind from position 0 can only match at the very start, so this checks a prefix without
    // searching the rest.
    EXPECT_EQ(report.rfind(start, 0), 0u) << report;
    EXPECT_NE(report.find(reason), std::string::npos) << report;
    const std::string advice = "...\" is not installed: install it again, or choose another look";
    // Leaves room for 60 bytes of the name at four characters each, as in \x80, which is 240.
    // Quoted in full, the 460 bytes would take 1840 and break the bound.
    EXPECT_LT(report.size(), start.size() + reason.size() + 4 * 60 + advice.size()) << report;
    EXPECT_EQ(report.substr(report.size() - advice.size()), advice) << report;
}

// A recipe longer than one render holds shows no empty thumbnail to be picked: the
// library and the history pass it over as they pass over one that does not read, with
// the reason.
TEST_F(MainWindowRecipesTest, ARecipeTooLongToRenderIsPassedOverWithTheReason)
{
    std::string tooLong;
    for (int i = 0; i < 2046; ++i)
        tooLong += warm(40);
    writeAll(folder / "Long.ovs", "Long\n" + tooLong);
    // The entry that is too long comes first, so the good one after it proves that reading goes on
    // past the failure.
    writeAll(history, "replace\nLong\n" + tooLong + "\nreplace\nwarm\n" + warm(30) + "\n");
    testing::internal::CaptureStderr();
    f.window->loadHistory();
    f.window->reloadRecipeScrollArea();
    const std::string out = testing::internal::GetCapturedStderr();
    // The history keeps the entry in its place, unread.
    ASSERT_EQ(f.window->historyModel()->rowCount(), 2);
    // The model keeps two rows and marks the first as unread, while the canvas shows only the one
    // that can be picked. That is why the row counts of the model and the category differ.
    EXPECT_TRUE(ThumbnailModel::isUnread(f.window->historyModel()->index(0, 0)));
    EXPECT_EQ(rows("History"), 1);
    EXPECT_EQ(rows("Recipes"), 0);
    const std::string reason = "this recipe of 2046 looks needs more than 4095 steps, the most one render holds: "
                               "use a recipe of fewer looks";
    EXPECT_NE(out.find("ignoring exception recipe " + (folder / "Long.ovs").string() + ": " + reason),
              std::string::npos)
        << out;
    // Cannot match the library's report by accident: there "recipe", the path and a colon stand
    // between "ignoring exception" and the reason. So the history must have given its own report.
    EXPECT_NE(out.find("ignoring exception " + reason), std::string::npos) << out;
}

// Recipes that cannot be read are not listed, and the user hears of them as of damaged
// stylets: once, when the window shows, and once for each one found later.
TEST_F(MainWindowRecipesTest, RecipesThatCannotBeReadAreToldOnce)
{
    QTemporaryDir assets;
    // Done before makeVisible, as in the other tests here that show the window.
    test::useBadgeAssets(assets.path().toStdString());
    writeAll(folder / "Good.ovs", "Good\n" + warm(10));
    writeAll(folder / "Broken.ovs", "Broken\nnosuchstylet:No\n");
    writeAll(folder / "Empty.ovs", "");
    // Counts information notices only and collects them anew at each call, so it can be used
    // before and after each step.
    const auto notices = [&] {
        std::vector<QString> texts;
        for (const auto& p : dialogs.prompts())
            if (p.kind == Kind::Information)
                texts.push_back(p.text);
        return texts;
    };
    f.window->reloadRecipeScrollArea();
    EXPECT_TRUE(notices().empty());  // not before the window shows
    f.window->makeVisible();
    ASSERT_EQ(rows("Recipes"), 1);
    EXPECT_EQ(recipe(0).data(NameRole).toString(), QStringLiteral("Good"));
    // Two broken files, one notice: they are gathered and told together, each with its full path.
    ASSERT_EQ(notices().size(), 1u);
    const QString told = notices()[0];
    EXPECT_TRUE(told.startsWith(
        QStringLiteral("Sorry! These recipe files could not be read, so the library does not list them:\n")))
        << told.toStdString();
    for (const char* name : {"Broken.ovs", "Empty.ovs"})
        EXPECT_TRUE(told.contains(QString::fromStdString((folder / name).string()))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("the file is empty: it holds no recipe"))) << told.toStdString();

    // The same two files fail again, but the count stays at 1, since they have been told already.
    // Later.ovs below is new and gets a second notice that leaves out the old names.
    f.window->reloadRecipeScrollArea();
    EXPECT_EQ(notices().size(), 1u);
    writeAll(folder / "Later.ovs", "Later\nnosuchstylet:No\n");
    f.window->reloadRecipeScrollArea();
    ASSERT_EQ(notices().size(), 2u);
    EXPECT_TRUE(notices()[1].contains(QString::fromStdString((folder / "Later.ovs").string())));
    EXPECT_FALSE(notices()[1].contains(QStringLiteral("Broken.ovs")));
}

TEST_F(MainWindowRecipesTest, TheHeaderButtonsSwitchPagesAndFillTheirLibraries)
{
    QStackedWidget* stack = f.window->findChild<QStackedWidget*>();
    // Finds a header button by its text, or gives null so that the ASSERT below can stop the test
    // before a click. The cast on the last return is needed because all returns of a lambda
    // without a stated type must agree.
    const auto button = [&](const char* text) {
        for (HMModuleButton* b : f.window->findChildren<HMModuleButton*>())
            if (b->text() == QLatin1String(text))
                return b;
        return static_cast<HMModuleButton*>(nullptr);
    };
    ASSERT_TRUE(stack && button("Stylets") && button("Recipes"));
    // Written without a reload, so the row counted after the click on "Recipes" shows that the
    // switch itself fills the library.
    writeAll(folder / "Good.ovs", "Good\n" + warm(10));
    f.window->reloadStyletScrollArea();

    QTest::mouseClick(button("Recipes"), Qt::LeftButton);
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_EQ(rows("Recipes"), 1);
    QTest::mouseClick(button("Stylets"), Qt::LeftButton);
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_FALSE(button("Recipes")->isChecked());

    // Every stylet of the engine but "basics", which the canvas never shows.
    const QAbstractItemModel* stylets = f.window->styletCanvas()->model();
    int shown = 0;
    for (int c = 0; c < stylets->rowCount(); ++c)
        shown += stylets->rowCount(stylets->index(c, 0));
    EXPECT_EQ(shown, 2);
}

TEST_F(MainWindowRecipesTest, ImportedRecipesAndStyletsJoinTheirLibraries)
{
    QTemporaryDir elsewhere;
    const fs::path from = elsewhere.path().toStdString();
    writeAll(from / "Shared v1.2.ovs", "Shared v1.2\n" + warm(30));
    writeAll(from / "extra.stylet",
             test::styletFile({test::stylet("extra", "Extra", test::numberKnob("depth", "Depth", 0, 1, 0, 10, 3),
                                            test::copyChain())}));
    writeAll(from / "notes.txt", "not for the editor\n");
    // Queues one answer that holds the whole list of files, as the file dialog returns them
    // together.
    const auto chosen = [&](std::initializer_list<fs::path> files) {
        QStringList names;
        for (const fs::path& file : files)
            names << QString::fromStdString(file.string());
        dialogs.answer(names);
    };
    chosen({from / "Shared v1.2.ovs", from / "extra.stylet", from / "notes.txt"});
    f.window->importUserFile();

    // Equal to warm(30) with no editor flags: importing copies the file as it is and does not load
    // and save it again.
    EXPECT_EQ(readAll(folder / "Shared v1.2.ovs"), "Shared v1.2\n" + warm(30));
    EXPECT_TRUE(fs::is_regular_file(PathHelper::toPath(f.paths.userStyletsDir) / "extra.stylet"));
    EXPECT_EQ(rows("Recipes"), 1);
    EXPECT_TRUE(f.engine()->getBlueprint("extra"));
    // The file dialog is the only prompt. The text file is passed over without a notice, and a
    // name not yet taken needs no overwrite question.
    EXPECT_EQ(promptKinds(), std::vector<Kind>({Kind::OpenFileNames}));

    // From the recipe folder itself: nothing to copy, nothing asked, the file stays.
    chosen({folder / "Shared v1.2.ovs"});
    f.window->importUserFile();
    EXPECT_EQ(promptKinds(), std::vector<Kind>({Kind::OpenFileNames, Kind::OpenFileNames}));
    EXPECT_EQ(readAll(folder / "Shared v1.2.ovs"), "Shared v1.2\n" + warm(30));
}

TEST_F(MainWindowRecipesTest, ARecipeImportedWithItsStyletReadsAndABrokenImportIsNamed)
{
    QTemporaryDir elsewhere;
    const fs::path from = elsewhere.path().toStdString();
    // The recipe comes first and needs the look the stylet file beside it brings.
    writeAll(from / "Deep.ovs", "Deep\nnew:New\n\\shown\n\tdepth\t4\n");
    writeAll(from / "new.stylet",
             test::styletFile({test::stylet("new", "New", test::numberKnob("depth", "Depth", 0, 1, 0, 10, 3),
                                            test::copyChain())}));
    writeAll(from / "broken.stylet", "<not a stylet");
    writeAll(from / "Lost.ovs", "Lost\nnosuch:No Such\n");
    // Opening a pipe for reading waits for a writer, so the import has to refuse it by its kind
    // before it opens it; otherwise this test would hang.
    ASSERT_EQ(mkfifo((from / "pipe.stylet").c_str(), 0600), 0);
    dialogs.answer(QStringList{QString::fromStdString((from / "Deep.ovs").string()),
                               QString::fromStdString((from / "new.stylet").string()),
                               QString::fromStdString((from / "broken.stylet").string()),
                               QString::fromStdString((from / "pipe.stylet").string()),
                               QString::fromStdString((from / "Lost.ovs").string())});
    f.window->importUserFile();

    EXPECT_NE(readAll(folder / "Deep.ovs").find("\tdepth\t4"), std::string::npos);
    // Lost.ovs needs a look that none of the files brings, so it is not copied in at all. Only
    // Deep.ovs is listed, which was chosen before the stylet it depends on.
    EXPECT_FALSE(fs::exists(folder / "Lost.ovs"));
    EXPECT_EQ(rows("Recipes"), 1);
    // Each failure is told once, naming the file and why, not the folder's permissions.
    std::vector<QString> notices;
    for (const auto& p : dialogs.prompts())
        if (p.kind == Kind::Information)
            notices.push_back(p.text);
    // The order is fixed but is not that of the choice: pipe.stylet is told before broken.stylet,
    // although it was chosen after it, and the recipe comes last. The checks below go by these
    // positions.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_TRUE(notices[0].contains(QLatin1String("pipe.stylet")) && !notices[0].contains(QLatin1String("permissions")))
        << notices[0].toStdString();
    EXPECT_FALSE(fs::exists(PathHelper::toPath(f.paths.userStyletsDir) / "pipe.stylet"));
    EXPECT_TRUE(notices[1].contains(QLatin1String("broken.stylet"))) << notices[1].toStdString();
    EXPECT_TRUE(notices[2].contains(QLatin1String("Lost.ovs")) && notices[2].contains(QLatin1String("No Such")) &&
                !notices[2].contains(QLatin1String("permissions")))
        << notices[2].toStdString();
}

// A link of the user's folder under the imported file's name would take the copy to its
// target, outside the folder: nothing is written there, and the user is told once.
TEST_F(MainWindowRecipesTest, AnImportOntoALinkLeadingOutOfItsFolderWritesNothing)
{
    QTemporaryDir elsewhere, outside;
    const fs::path from = elsewhere.path().toStdString();
    const fs::path target = fs::path(outside.path().toStdString()) / "precious";
    writeAll(target, "precious\n");
    const fs::path stylets = PathHelper::toPath(f.paths.userStyletsDir);
    for (const fs::path& link : {folder / "Warm.ovs", stylets / "extra.stylet"}) {
        SCOPED_TRACE(link.string());
        fs::create_directories(link.parent_path());
        // create_symlink fails when the path is taken, for instance by a stylet imported earlier.
        // Removing a link takes the link itself and not what it points to.
        fs::remove(link);
        fs::create_symlink(target, link);
    }
    writeAll(from / "Warm.ovs", "Warm\n" + warm(30));
    writeAll(from / "extra.stylet",
             test::styletFile({test::stylet("extra", "Extra", test::numberKnob("depth", "Depth", 0, 1, 0, 10, 3),
                                            test::copyChain())}));
    dialogs.answer(QStringList{QString::fromStdString((from / "Warm.ovs").string()),
                               QString::fromStdString((from / "extra.stylet").string())});
    f.window->importUserFile();

    EXPECT_EQ(readAll(target), "precious\n");
    std::vector<QString> notices;
    for (const auto& p : dialogs.prompts())
        if (p.kind == Kind::Information)
            notices.push_back(p.text);
    ASSERT_EQ(notices.size(), 2u);
    for (const QString& notice : notices)
        EXPECT_TRUE(notice.contains(QLatin1String("is a link that leads out of its folder"))) << notice.toStdString();
    // The temporary folder with the target goes when the test ends, which would leave both links
    // pointing nowhere. The one among the user's stylets is not cleared by the fixture.
    fs::remove(folder / "Warm.ovs");
    fs::remove(stylets / "extra.stylet");
}

// A history file of entries named by their texts, warm at the amounts given.
std::string historyFile(const std::vector<std::pair<std::string, int>>& entries)
{
    // The empty line after each recipe ends the entry. The pair {"not a time", 2} gives "replace",
    // "not a time", the lines of warm(2) and an empty line. Entries keep the order given, so the
    // first should be the newest.
    std::string text;
    for (const auto& [name, amount] : entries)
        text += "replace\n" + name + "\n" + warm(amount) + "\n";
    return text;
}

TEST_F(MainWindowRecipesTest, HistoryLabelsThatAreNoTimeAreKeptAndTheRestRelabelled)
{
    writeAll(history, historyFile({{"20120307T160500", 1}, {"not a time", 2}, {"20120308T160500", 3}}));
    f.window->loadHistory();
    ThumbnailModel* model = f.window->historyModel();
    ASSERT_EQ(model->rowCount(), 3);
    // The stored text 20120307T160500 is 7 March 2012, 16:05:00, hence day 7 for row 0 and day 8
    // for row 2. The expected label is worked out from the current time as the window's is, so the
    // test does not depend on the day it runs.
    for (const auto& [row, day] : {std::pair(0, 7), std::pair(2, 8)}) {
        const QString label =
            QString::fromStdString(relativeDateTextFromNow(QDateTime(QDate(2012, 3, day), QTime(16, 5, 0))));
        EXPECT_EQ(model->index(row, 0).data(NameRole).toString(), label);
        EXPECT_EQ(model->index(row, 0).data(Qt::DisplayRole).toString(), label);
    }
    EXPECT_EQ(model->index(1, 0).data(NameRole).toString(), QStringLiteral("not a time"));

    // The history follows the saved recipes on the recipe page.
    f.window->reloadRecipeScrollArea();
    EXPECT_EQ(rows("History"), 3);
}

TEST_F(MainWindowRecipesTest, HistoryKeepsNineEntriesNewestFirstAndOneOfEachRecipe)
{
    // Nine different recipes fill the history exactly. The tenth, 40, then pushes out the oldest,
    // amount 1.
    for (int amount = 1; amount <= 9; ++amount) {
        setRecipe(amount);
        f.window->saveCurrentRecipeToHistory();
    }
    EXPECT_EQ(historyAmounts(), std::vector<double>({9, 8, 7, 6, 5, 4, 3, 2, 1}));
    setRecipe(40);
    f.window->saveCurrentRecipeToHistory();
    EXPECT_EQ(historyAmounts(), std::vector<double>({40, 9, 8, 7, 6, 5, 4, 3, 2}));

    // Used again: the entry moves to the top, under the time it was stored.
    setRecipe(5);
    f.window->saveCurrentRecipeToHistory();
    EXPECT_EQ(historyAmounts(), std::vector<double>({5, 40, 9, 8, 7, 6, 4, 3, 2}));
    const std::string text = readAll(history);
    ASSERT_EQ(text.rfind("replace\n", 0), 0u);
    // "replace\n" is 8 bytes long, so the label runs from position 8 to the next line break. What
    // is stored must be a time that can be read back, not the relative text shown to the user.
    const std::string top = text.substr(8, text.find('\n', 8) - 8);
    EXPECT_TRUE(parseHistoryTimeText(QString::fromStdString(top))) << top;
}

// Another editor that closes while this one writes the history: its entry is read
// again and kept, below this one's.
std::filesystem::path gHistoryOfOther;
// A plain function with a global beside it, because the table of system calls takes no lambda with
// captures. It acts in the middle of a save, when the old history has been read and the new one is
// being written.
ssize_t writeAfterOtherEditor(int fd, const void* data, std::size_t size)
{
    if (!gHistoryOfOther.empty()) {
        writeAll(gHistoryOfOther, "replace\n20261216T142501\n" + warm(77) + "\n");
        // Cleared so that the other editor steps in just once. The save writes again after it has
        // noticed the change, and that write has to go through undisturbed.
        gHistoryOfOther.clear();
    }
    return ReplacingFile::defaultSystemCalls().write(fd, data, size);
}

TEST_F(MainWindowRecipesTest, AnEntryAnotherEditorAddsMeanwhileStaysInTheHistory)
{
    setRecipe(1);
    f.window->saveCurrentRecipeToHistory();
    setRecipe(2);
    // Set only after the first save, so it is the second one that gets interrupted.
    gHistoryOfOther = history;
    ReplacingFile::SystemCalls calls = ReplacingFile::defaultSystemCalls();
    calls.write = writeAfterOtherEditor;
    ReplacingFile::setSystemCalls(calls);
    f.window->saveCurrentRecipeToHistory();
    ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls());
    // The other editor replaced the file, so amount 1 is gone and 77 is there instead. Getting 2
    // and 77 shows that the file was read again; a save from the earlier reading would have given
    // 2 and 1.
    EXPECT_EQ(historyAmounts(), std::vector<double>({2, 77}));
    EXPECT_EQ(dialogs.prompts().size(), 0u);
}

// A history file far longer than the editor ever writes is read only as far as the
// nine entries it keeps, both when shown and when the next entry is added.
TEST_F(MainWindowRecipesTest, AnOversizedHistoryIsReadOnlyAsFarAsItIsKept)
{
    std::vector<std::pair<std::string, int>> entries;
    // The amounts run from 1 to 20 and start again, so the first nine entries are all different
    // and row 8 holds amount 9. When 40 is added on top, that 9 is the one to go.
    for (int i = 0; i < 400; ++i)
        entries.push_back({"20120307T160500", 1 + i % 20});
    writeAll(history, historyFile(entries));
    f.window->loadHistory();
    ASSERT_EQ(f.window->historyModel()->rowCount(), 9);
    EXPECT_EQ(knob_cast<NumberVal>(f.window->historyModel()->blueprintAt(8)->knobGroups.at(0).find("amount"))->value, 9);

    setRecipe(40);
    f.window->saveCurrentRecipeToHistory();
    EXPECT_EQ(historyAmounts(), std::vector<double>({40, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(MainWindowRecipesTest, AHistoryLabelThatIsNoTimeStillStartsTheEditor)
{
    QTemporaryDir assets;
    test::useBadgeAssets(assets.path().toStdString());
    // The entry that does not read sits between two that do, so the checks show both that reading
    // goes on after it and that it keeps row 1.
    writeAll(history, historyFile({{"not a time", 2}}) + "replace\nbroken\nnosuchstylet:No\n\n" +
                          historyFile({{"20120307T160500", 3}}));
    f.window->makeVisible();
    EXPECT_TRUE(f.window->isVisible());
    ThumbnailModel* model = f.window->historyModel();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, 0).data(NameRole).toString(), QStringLiteral("not a time"));
    EXPECT_TRUE(ThumbnailModel::isUnread(model->index(1, 0)));
    EXPECT_NE(model->index(2, 0).data(NameRole).toString(), QStringLiteral("20120307T160500"));
    EXPECT_EQ(rows("History"), 2);
    EXPECT_EQ(f.window->recipeModel()->index(0, 0).data(NameRole).toString(), QStringLiteral("basics"));
}

// An entry whose look is not installed is kept in its place; the cap of nine takes the
// oldest entries, readable or not; the user hears of it once.
TEST_F(MainWindowRecipesTest, HistoryEntriesThatDoNotReadKeepTheirPlacesAndTheCapTakesTheOldest)
{
    QTemporaryDir assets;
    test::useBadgeAssets(assets.path().toStdString());
    // This entry begins with a look that is installed and fails only at the second. The entry as a
    // whole counts as unread: nothing is kept of just its readable half.
    const std::string gone = "replace\n20120301T160500\nwarm:Warm\n\tamount\t3\nnosuchstylet:No\n\n";
    const std::string oldest = "replace\n20120201T160500\nnosuchstylet:No\n\n";
    std::string bytes = historyFile({{"20120308T160500", 1}}) + gone;
    // With the first entry, gone and oldest, these six make exactly nine: seven that read and two
    // that do not. The next save must therefore drop one.
    for (int amount = 2; amount <= 7; ++amount)
        bytes += historyFile({{"20120307T160500", amount}});
    bytes += oldest;
    writeAll(history, bytes);
    f.window->makeVisible();
    ASSERT_EQ(f.window->historyModel()->rowCount(), 9);
    EXPECT_EQ(rows("History"), 7);
    const std::vector<util::ScriptedDialogLayer::Prompt> told = dialogs.prompts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].text.indexOf(QStringLiteral("Some entries are not available: 2 of the history (")), -1)
        << told[0].text.toStdString();

    setRecipe(40);
    f.window->saveCurrentRecipeToHistory();
    const std::string text = readAll(history);
    EXPECT_EQ(text.find(oldest), std::string::npos) << text;
    // Checks place and text in one go: the unread entry stands between amounts 1 and 2 just as it
    // was written, so an entry the editor cannot read is still written back unchanged.
    EXPECT_NE(text.find(historyFile({{"20120308T160500", 1}}) + gone + historyFile({{"20120307T160500", 2}})),
              std::string::npos)
        << text;
    // Eight amounts and the unread entry make nine. The one dropped was the oldest, and being
    // unread neither saved it nor cost the other one its place.
    EXPECT_EQ(historyAmounts(), std::vector<double>({40, 1, 2, 3, 4, 5, 6, 7}));
}

// Written after a failed read, the history would be the current recipe alone.
TEST_F(MainWindowRecipesTest, AHistoryThatCannotBeReadIsLeftAsItIs)
{
    const std::string bytes = historyFile({{"20120307T160500", 3}, {"20120306T160500", 2}});
    writeAll(history, bytes);
    // The file is unreadable only while the save runs, so the bytes can be compared afterwards.
    test::withUnreadableFile(history, [&] { f.window->saveCurrentRecipeToHistory(); });
    EXPECT_EQ(readAll(history), bytes);
    ASSERT_EQ(dialogs.prompts().size(), 1u);
    EXPECT_NE(dialogs.prompts()[0].text.indexOf(QStringLiteral("could not be read as the editor closed")), -1)
        << dialogs.prompts()[0].text.toStdString();
}

// Told as the window opens, and not again as it closes.
TEST_F(MainWindowRecipesTest, AHistoryUnreadableFromTheStartIsToldOnce)
{
    QTemporaryDir assets;
    test::useBadgeAssets(assets.path().toStdString());
    // A directory in the file's place cannot be read as a file whatever rights the test runs with.
    // It must still be a directory at the end, so the save did not replace it.
    fs::remove_all(history);
    fs::create_directories(history);
    f.window->makeVisible();
    f.window->saveCurrentRecipeToHistory();
    EXPECT_TRUE(fs::is_directory(history));
    // Counted after both the opening and the save, so the one notice is the one from the start.
    ASSERT_EQ(dialogs.prompts().size(), 1u);
    EXPECT_NE(dialogs.prompts()[0].text.indexOf(QStringLiteral("These lists could not be read: the history, ")), -1)
        << dialogs.prompts()[0].text.toStdString();
}

// Names are no keys: two files with one recipe line, two entries of one minute and a
// recipe named like an entry's label each show their own recipe.
TEST_F(MainWindowRecipesTest, RowsOfTheSameNameEachShowTheirOwnRecipe)
{
    writeAll(folder / "a.ovs", "Same\n" + warm(10));
    writeAll(folder / "b.ovs", "Same\n" + warm(20));
    // The two entries are 30 seconds apart, and the label does not show seconds, so both read the
    // same. The ASSERT below makes sure of that before the rest is built on it.
    writeAll(history, historyFile({{"20120307T160500", 30}, {"20120307T160530", 40}}));
    f.window->loadHistory();
    const QString label = f.window->historyModel()->index(0, 0).data(NameRole).toString();
    ASSERT_EQ(f.window->historyModel()->index(1, 0).data(NameRole).toString(), label);
    writeAll(folder / "c.ovs", label.toStdString() + "\n" + warm(50));
    f.window->reloadRecipeScrollArea();

    const auto shown = [&](const char* name) {
        std::vector<std::string> texts;
        const QModelIndex c = category(name);
        for (int row = 0; row < rows(name); ++row)
            texts.push_back(c.model()->index(row, 0, c).data(RecipeTextRole).toString().toStdString());
        return texts;
    };
    const auto amounts = [&](const std::vector<std::string>& texts) {
        std::vector<std::string> found;
        // Takes the two characters after "amount\t", which is 7 long, so this test needs amounts
        // of two digits.
        for (const std::string& text : texts)
            found.push_back(text.substr(text.rfind("amount\t") + 7, 2));
        return found;
    };
    EXPECT_EQ(amounts(shown("Recipes")), (std::vector<std::string>{"10", "20", "50"}));
    EXPECT_EQ(amounts(shown("History")), (std::vector<std::string>{"30", "40"}));
    ASSERT_EQ(rows("Recipes"), 3);
    // The second of two rows named "Same" must also lead to its own file, since renaming,
    // exporting and deleting go by that path.
    EXPECT_EQ(recipe(1).data(FilePathRole).toByteArray().toStdString(), (folder / "b.ovs").string());
}

TEST_F(MainWindowRecipesTest, AHistoryThatCannotBeWrittenIsToldWithTheReasonAndKept)
{
    const std::string bytes = historyFile({{"20120307T160500", 3}});
    writeAll(history, bytes);
    ReplacingFile::SystemCalls calls = ReplacingFile::defaultSystemCalls();
    calls.write = fullDiskWrite;
    ReplacingFile::setSystemCalls(calls);
    f.window->saveCurrentRecipeToHistory();
    ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls());

    // The failed write leaves the old entry alone instead of an empty or cut file, and the one
    // notice names the history file itself along with the system's reason.
    EXPECT_EQ(readAll(history), bytes);
    ASSERT_EQ(dialogs.prompts().size(), 1u);
    const QString text = dialogs.prompts()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Sorry! There was a problem saving the history. Please check the "
                                               "permissions on: ") +
                                QString::fromStdString(history.string())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No space left on device"))) << text.toStdString();
}

TEST_F(MainWindowRecipesTest, TheHistoryFolderIsMadeWhenMissing)
{
    // Takes away the whole folder, not just the file, so the save has to make it before it can
    // write. The 40 found afterwards is the recipe the fixture set.
    fs::remove_all(history.parent_path());
    f.window->saveCurrentRecipeToHistory();
    EXPECT_EQ(historyAmounts(), std::vector<double>({40}));
}

} // namespace
} // namespace hm
