// The recipe library's file names: the escapes and the whole-name extension, the names
// refused, the folder check that keeps every write and removal inside its folder, and
// the history's time texts.

#include "orvane/gui/qt/RecipeFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace hm {
namespace {

namespace fs = std::filesystem;

// Each pair is checked in both directions, so an escape must be reversible as well as fit for a
// file name. The extension is appended, not swapped for what follows the last dot: "v1.2" gives
// "v1.2.ovs", not "v1.ovs".
TEST(RecipeFiles, FileNamesKeepTheWholeNameAndComeBackAsTyped)
{
    const struct {
        std::string name;
        std::string file;
    } cases[] = {
        {"Warm", "Warm.ovs"},
        {"v1.2", "v1.2.ovs"},
        {"a/b:c", "a(__s__)b(__c__)c.ovs"},
        {"\\/:*?\"<>|", "(__bs__)(__s__)(__c__)(__st__)(__q__)(__qu__)(__l__)(__g__)(__p__).ovs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recipeFileName(c.name), c.file) << c.name;
        EXPECT_EQ(recipeNameOfFile(c.file), c.name) << c.file;
        EXPECT_TRUE(isRecipeFileName(c.file)) << c.file;
        EXPECT_EQ(fs::path(c.file).filename().string(), c.file) << "one plain file name";
    }
    EXPECT_FALSE(isRecipeFileName("Warm.OVS"));
    EXPECT_FALSE(isRecipeFileName("Warm.ovs.bak"));
}

TEST(RecipeFiles, NamesWithoutAFileAreRefused)
{
    // The explicit length 3 keeps the embedded null; built from the literal alone, the string
    // would end at "a" and test an ordinary name.
    for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a\0b", 3)})
        EXPECT_FALSE(usableRecipeName(name)) << name;
    // Dots are refused only as the whole names "." and "..", so three dots or a leading dot still
    // pass.
    for (const std::string name : {"...", ".warm", "a..b", " "})
        EXPECT_TRUE(usableRecipeName(name)) << name;
}

TEST(RecipeFiles, OnlyFilesWhoseResolvedParentIsTheFolderAreGiven)
{
    QTemporaryDir top;
    const fs::path root = top.path().toStdString();
    const fs::path folder = root / "Recipes";
    fs::create_directories(folder);
    std::ofstream(root / "outside.ovs") << "x\n";
    fs::create_symlink(root / "outside.ovs", folder / "link.ovs");

    // Warm.ovs does not exist here: a file about to be written for the first time must still get
    // its path.
    EXPECT_EQ(fileInFolder(folder, "Warm.ovs", true), folder / "Warm.ovs");
    // Joining an absolute path with operator/ discards the left side, so "/etc/passwd" would leave
    // the folder just as "../x.ovs" does.
    for (const std::string name : {"", ".", "..", "../x.ovs", "sub/x.ovs", "/etc/passwd"})
        EXPECT_FALSE(fileInFolder(folder, name, false)) << name;
    // A write through the link would replace the file outside; its removal takes only
    // the link.
    EXPECT_FALSE(fileInFolder(folder, "link.ovs", true));
    EXPECT_EQ(fileInFolder(folder, "link.ovs", false), folder / "link.ovs");
}

TEST(RecipeFiles, MessageNamesShowControlCharactersAsEscapes)
{
    EXPECT_EQ(nameForMessage(QStringLiteral("a\nb\tc<b>")), QStringLiteral("a\\x0Ab\\x09c<b>"));
    EXPECT_EQ(nameForMessage(QString(QChar(0x2028))), QStringLiteral("\\u2028"));
    EXPECT_EQ(nameForMessage(QStringLiteral("Warm \u00e9t\u00e9")), QStringLiteral("Warm \u00e9t\u00e9"));
}

TEST(RecipeFiles, HistoryTimeTextsRoundTripAndNothingElseParses)
{
    // Whole seconds only, because the text has no place for a fraction and the comparison below is
    // exact.
    const QDateTime moment(QDate(2026, 12, 16), QTime(14, 25, 1));
    EXPECT_EQ(historyTimeText(moment), QStringLiteral("20261216T142501"));
    EXPECT_EQ(parseHistoryTimeText(QStringLiteral("20261216T142501")), moment);
    // "20261316T142501" has the right shape but names month 13, so matching the digits alone is
    // not enough.
    for (const char* text : {"", "Today at 3:07 PM", "20261216T1425", "20261216T142501Z", "20261316T142501",
                             "2026-12-16T14:25:01", "20261216 142501"})
        EXPECT_FALSE(parseHistoryTimeText(QString::fromLatin1(text))) << text;
}

} // namespace
} // namespace hm
