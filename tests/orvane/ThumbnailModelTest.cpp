/*
 * Checks ThumbnailModel against real recipe text: rows are built from packages or read from a list
 * file, then compared through their roles, their order and the bytes written back. The fixture
 * loads two stylets into an engine and gives that engine to the model, and files go to a scratch
 * folder. Rows come from three sources, makeItem, appendBlueprint and the list reader, and they
 * differ in the roles they carry, so several tests pin down those differences. Damaged entries,
 * failed writes and misuse are covered beside the ordinary round trips.
 */
#include "orvane/gui/qt/ThumbnailModel.h"

#include "orvane/gui/qt/ItemRoles.h"
#include "SmallLooks.h"
#include "tincture/NumberVal.h"
#include "util/ReplacingFile.h"
#include "tincture/io/IoFixtures.h"
#include "tincture/stylet/StyletFixtures.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace hm {
namespace {

// Two small stylets; recipes are written as their text, which is what the list files hold.
struct ThumbnailModelTest : ::testing::Test {
    // The stylets must be written and loaded before recipes are parsed, since recipe text refers
    // to them by id. The model is declared last among the members: its paths exist before it is
    // built, and it is destroyed before the engine fixture.
    ThumbnailModelTest()
    {
        looks.write("looks.stylet", test::warmAndCoolStylets());
        looks.load();
        model.setEngine(looks.engine);
    }

    RecipePackagePtr recipe(const std::string& text) { return RecipePackage::loadFromString(text, looks.engine); }
    std::wstring file(const std::string& name) const { return PathHelper::widen(scratch.path(name)); }
    // Top rows only, in model order; knob rows are children and do not appear.
    std::vector<std::string> names(const ThumbnailModel& m) const
    {
        std::vector<std::string> out;
        for (int row = 0; row < m.rowCount(); ++row)
            out.push_back(m.index(row, 0).data(NameRole).toString().toStdString());
        return out;
    }
    std::string read(const std::string& name) const
    {
        // Binary mode keeps carriage returns and bytes that are not UTF-8 as they are, which the
        // byte comparisons rely on.
        std::ifstream in(scratch.path(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The names and modes of a list file's rows, read into a fresh model.
    std::vector<std::string> readBack(const std::string& text)
    {
        test::writeText(scratch.path("list.txt"), text);
        ThumbnailModel fresh(paths);
        fresh.setEngine(looks.engine);
        fresh.readThumbnailsFromFile({}, file("list.txt"));
        std::vector<std::string> out;
        for (int row = 0; row < fresh.rowCount(); ++row) {
            const QModelIndex i = fresh.index(row, 0);
            // An entry becomes one string such as "Odd append unread", so a table row can state
            // name, mode and readability together.
            out.push_back(i.data(NameRole).toString().toStdString() +
                          (i.data(ReplaceRole).toBool() ? " replace" : " append") +
                          (ThumbnailModel::isUnread(i) ? " unread" : ""));
        }
        return out;
    }

    test::StyletEngine looks;
    test::ScratchFolder scratch;
    PathHelper paths;
    ThumbnailModel model{paths};
};

// The texts hold a package alone. A list file puts a mode line before it and an empty line after
// it, so the tests build an entry as "replace\n" + kWarmly + "\n".
const std::string kWarmly = "Warmly\nwarm:Warm\n\tamount\t20\n\ttint\t-2.5\n";
const std::string kBoth = "Both\nwarm:Warm\n\\expanded\n\tamount\t70\n\ttint\t1\ncool:Cool\n\\shown\n\tdepth\t9\n";
const std::string kCool = "cool\ncool:Cool\n\tdepth\t3\n";

TEST_F(ThumbnailModelTest, ListFileRoundTripKeepsRowsModesAndBytes)
{
    // The third call inserts at row 0 while -1 appends, so the order becomes cool, Warmly, Both,
    // and the expected bytes follow that order rather than the order of the calls.
    model.makeItem(recipe(kWarmly), true, {}, -1);
    model.makeItem(recipe(kBoth), false, {}, -1);
    model.makeItem(recipe(kCool), true, {}, 0);
    ASSERT_TRUE(model.writeThumbnailsToFile({}, file("favorites.txt")));
    const std::string bytes = read("favorites.txt");
    // Every row's text is its package as the recipe writer gives it; states read from
    // text carry \shown only where it was written.
    EXPECT_EQ("replace\n" + kCool + "\nreplace\n" + kWarmly + "\nappend\n" + kBoth + "\n", bytes);

    ThumbnailModel back(paths);
    back.setEngine(looks.engine);
    back.readThumbnailsFromFile({}, file("favorites.txt"));
    ASSERT_EQ(3, back.rowCount());
    EXPECT_EQ(names(model), names(back));
    for (int row = 0; row < 3; ++row) {
        const QModelIndex a = model.index(row, 0), b = back.index(row, 0);
        EXPECT_EQ(a.data(ReplaceRole), b.data(ReplaceRole)) << row;
        EXPECT_EQ(a.data(RecipeTextRole), b.data(RecipeTextRole)) << row;
        EXPECT_TRUE(b.data(ShownRole).toBool()) << row;
        // kBoth carries \expanded, yet a row read from a list has no ExpandedRole value at all,
        // not even false. appendBlueprint does take the state from the same text, as the table of
        // flags and states below shows.
        EXPECT_FALSE(b.data(ExpandedRole).isValid()) << row;
    }
    // Knob rows: label, value roles, no name.
    const QModelIndex tint = back.index(1, 0, back.index(1, 0));
    EXPECT_EQ("Tint", tint.data(Qt::DisplayRole).toString());
    EXPECT_DOUBLE_EQ(-2.5, tint.data(ValueRole).toDouble());
    EXPECT_DOUBLE_EQ(-2.5, tint.data(ResetValueRole).toDouble());
    EXPECT_DOUBLE_EQ(-10, tint.data(MinimumRole).toDouble());
    EXPECT_DOUBLE_EQ(10, tint.data(MaximumRole).toDouble());
    EXPECT_EQ(1, tint.data(KnobIndexRole).toInt());
    // Knob rows read from a list differ here from those of appendBlueprint, which do carry the
    // knob's name.
    EXPECT_FALSE(tint.data(NameRole).isValid());

    // An empty model writes an empty file.
    ThumbnailModel empty(paths);
    // The path is that of the list saved above, so this also shows that saving no rows empties an
    // existing file rather than leaving it alone.
    ASSERT_TRUE(empty.writeThumbnailsToFile({}, file("favorites.txt")));
    EXPECT_EQ("", read("favorites.txt"));
}

// A mode line has to match exactly once carriage returns are dropped: "Append" and "replace "
// leave their entries unread, and these show as append. If the mode was understood but the package
// was not, the mode is kept, hence "Odd replace unread". An unread entry ends at its empty line,
// so the entry after it still reads.
TEST_F(ThumbnailModelTest, ListFileReadingTable)
{
    const std::string warm = "replace\n" + kWarmly + "\n";
    const std::string cool = "append\n" + kCool + "\n";
    std::string crlf;
    // Turns each LF into CR LF, so the second case holds the same two entries as the first and
    // must give the same rows.
    for (const char c : warm + cool)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> rows;
    } cases[] = {
        {"plain", warm + cool, {"Warmly replace", "cool append"}},
        {"CR LF", crlf, {"Warmly replace", "cool append"}},
        {"CR inside lines", "rep\rlace\r\n" + kWarmly + "\r\r\n", {"Warmly replace"}},
        {"no last empty line", "append\n" + kCool, {"cool append"}},
        {"empty file", "", {}},
        {"other case", "Append\n" + kWarmly + "\n" + cool, {"Warmly append unread", "cool append"}},
        {"trailing blank", "replace \n" + kWarmly + "\n" + cool, {"Warmly append unread", "cool append"}},
        {"empty lines between entries are passed over", warm + "\n\r\n" + cool, {"Warmly replace", "cool append"}},
        {"empty first line", "\n" + warm, {"Warmly replace"}},
        {"unknown stylet keeps its entry unread",
         "append\nOdd\nwarm:Warm\n\tamount\t1\nnone:None\n\n" + cool, {"Odd append unread", "cool append"}},
        {"bad knob line as the entry's last", "replace\nOdd\nwarm:Warm\n\tnope\t1\n\n" + cool,
         {"Odd replace unread", "cool append"}},
        {"no UTF-8", "append\nc\xFFool\ncool:Cool\n\tdepth\t3\n\n", {"c\xEF\xBF\xBDool append unread"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rows, readBack(c.text)) << c.name;
}

// A list is read in one insertion, and no further than the rows wanted: a caller that
// keeps a few entries of a long file reads only those.
TEST_F(ThumbnailModelTest, AListIsInsertedAtOnceAndReadOnlyAsFarAsWanted)
{
    // The unreadable entry comes first, so a reader that did not count it would return the wrong
    // rows for a limit of 3: the wanted ones are Odd, Warmly and cool.
    const std::string broken = "append\nOdd\nnone:None\n\n";
    std::string text = broken;
    for (int i = 0; i < 50; ++i)
        text += (i % 2 == 0 ? "replace\n" + kWarmly : "append\n" + kCool) + "\n";
    test::writeText(scratch.path("list.txt"), text);
    for (const int wanted : {3, 1000}) {
        SCOPED_TRACE(wanted);
        ThumbnailModel fresh(paths);
        fresh.setEngine(looks.engine);
        int insertions = 0;
        // Knob rows added to a top row already in the model would send rowsInserted as well, so a
        // count of one also means that they were attached beforehand.
        QObject::connect(&fresh, &QAbstractItemModel::rowsInserted, [&] { ++insertions; });
        EXPECT_TRUE(fresh.readThumbnailsFromFile({}, file("list.txt"), wanted));
        // The entry that does not read counts as a row in its place.
        ASSERT_EQ(fresh.rowCount(), std::min(wanted, 51));
        EXPECT_EQ(insertions, 1);
        EXPECT_TRUE(ThumbnailModel::isUnread(fresh.index(0, 0)));
        EXPECT_EQ(names(fresh)[1], "Warmly");
        EXPECT_EQ(names(fresh)[2], "cool");
        EXPECT_EQ(fresh.index(1, 0).data(ReplaceRole).toBool(), true);
        EXPECT_EQ(fresh.rowCount(fresh.index(1, 0)), 2);  // its knob rows
    }
}

// What does not read is written back as it stood, in its place, whatever the rows
// around it do; installed again, its look makes it an entry like any other.
TEST_F(ThumbnailModelTest, EntriesThatDoNotReadAreKeptInTheirPlacesAndReadOnceTheirLooksAreBack)
{
    // Three different reasons not to read: a stylet the engine lacks, an unknown mode word, and a
    // byte that is not valid UTF-8. The second uses CR LF line ends, so writing it back shows that
    // even its carriage returns survive.
    const std::string unknownLook = "replace\nLater\nwarm:Warm\n\tamount\t1\nnone:None\n\tsize\t4\n";
    const std::string unknownMode = "prepend\r\nOdd\r\ncool:Cool\r\n";
    const std::string noUtf8 = "append\nc\xFFool\ncool:Cool\n";
    const std::string text = unknownLook + "\n" + "replace\n" + kWarmly + "\n" + unknownMode + "\n" + noUtf8 +
                             "\nappend\n" + kCool + "\n";
    test::writeText(scratch.path("list.txt"), text);
    ASSERT_TRUE(model.readThumbnailsFromFile({}, file("list.txt")));
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.unreadCount(), 3);
    // Even unread entries show a name, taken from the line after the mode; the stray byte 0xFF
    // appears as the replacement character, EF BF BD in UTF-8.
    EXPECT_EQ(names(model), (std::vector<std::string>{"Later", "Warmly", "Odd", "c\xEF\xBF\xBDool", "cool"}));

    // Rows removed, moved and added around them.
    model.removeBlueprint(recipe(kCool));
    model.makeItem(recipe(kCool), false, {}, 0);
    ASSERT_TRUE(model.writeThumbnailsToFile({}, file("out.txt")));
    EXPECT_EQ(read("out.txt"), "append\n" + kCool + "\n" + unknownLook + "\nreplace\n" + kWarmly + "\n" +
                                   unknownMode + "\n" + noUtf8 + "\n");

    // A second engine that also knows the stylet "none" cures only the first reason. The mode word
    // and the bad byte stay wrong, so the unread count goes from 3 to 2, and "Later", now at row 1
    // behind the moved cool, becomes an ordinary entry.
    test::StyletEngine more;
    more.write("looks.stylet", test::warmAndCoolStylets());
    more.write("none.stylet", test::styletFile({test::stylet("none", "None", test::numberKnob("size", "Size", 0, 1, 0, 9, 1),
                                                             test::copyChain())}));
    more.load();
    ThumbnailModel back(paths);
    back.setEngine(more.engine);
    ASSERT_TRUE(back.readThumbnailsFromFile({}, file("out.txt")));
    EXPECT_EQ(back.unreadCount(), 2);
    EXPECT_FALSE(ThumbnailModel::isUnread(back.index(1, 0)));
    EXPECT_EQ(back.blueprintAt(1)->blueprint->id, "Later");
}

TEST_F(ThumbnailModelTest, MissingFileAddsNothingAndMisuseIsAnErrorNotAnAbort)
{
    model.readThumbnailsFromFile({}, file("absent.txt"));
    EXPECT_EQ(0, model.rowCount());

    // One row is present, so that the failed calls can be seen to leave the model as it was.
    model.makeItem(recipe(kCool), false, {}, -1);
    EXPECT_THROW(model.writeThumbnailsToFile({}, L"relative.txt"), std::logic_error);
    EXPECT_THROW(model.readThumbnailsFromFile({}, L"relative.txt"), std::logic_error);
    EXPECT_EQ(1, model.rowCount());
    ThumbnailModel noEngine(paths);
    test::writeText(scratch.path("list.txt"), "append\n" + kCool + "\n");
    EXPECT_THROW(noEngine.readThumbnailsFromFile({}, file("list.txt")), std::logic_error);
    EXPECT_EQ(0, noEngine.rowCount());
    // With a single row, 1 is the first row number past the end.
    EXPECT_THROW(model.blueprintAt(1), std::logic_error);
}

// Stands in for the write system call. A caller that goes on after short writes sees 20 bytes go
// as 8, 8 and then a failure for the last 4, so part of the new content reaches the disk before
// the error.
ssize_t fullDiskWrite(int fd, const void* data, std::size_t size)
{
    // Room for a few bytes only, as a nearly full disk gives.
    if (size > 8)
        return ::write(fd, data, 8);
    // The comma sets errno first and then returns -1, the way a failing write reports itself.
    return errno = ENOSPC, -1;
}

TEST_F(ThumbnailModelTest, FullDiskLeavesTheOldFileWholeAndIsReported)
{
    model.makeItem(recipe(kWarmly), true, {}, -1);
    ASSERT_TRUE(model.writeThumbnailsToFile({}, file("histories.txt")));
    const std::string before = read("histories.txt");
    // The second row makes the new content differ from the saved one; otherwise a file that was
    // overwritten could pass for the old one.
    model.makeItem(recipe(kBoth), false, {}, -1);

    ReplacingFile::SystemCalls calls = ReplacingFile::defaultSystemCalls();
    calls.write = fullDiskWrite;
    ReplacingFile::setSystemCalls(calls);
    const bool written = model.writeThumbnailsToFile({}, file("histories.txt"));
    // The replaced calls are shared state, not part of this model, so they are restored straight
    // after the one save and before the checks; otherwise later saves in the process would fail as
    // well.
    ReplacingFile::setSystemCalls(ReplacingFile::defaultSystemCalls());

    EXPECT_FALSE(written);
    EXPECT_EQ(before, read("histories.txt"));
    // The folder holds nothing but the old list, so the failed save left no half-written file
    // beside it.
    EXPECT_EQ(std::vector<std::string>{"histories.txt"}, scratch.entries());
}

TEST_F(ThumbnailModelTest, ItemsAreNoDropTargetsAndCarryNoDisplayRoleInTheirData)
{
    // Inserting at 0 and appending with -1 gives Both at row 0 and Warmly at row 1; the inner loop
    // looks at each top row and its first knob row.
    model.appendBlueprint(recipe(kBoth), 0, 0);
    model.makeItem(recipe(kWarmly), true, {}, -1);
    for (const QModelIndex top : {model.index(0, 0), model.index(1, 0)})
        for (const QModelIndex i : {top, model.index(0, 0, top)}) {
            EXPECT_FALSE(model.flags(i) & Qt::ItemIsDropEnabled);
            EXPECT_TRUE(model.flags(i) & Qt::ItemIsDragEnabled);
            EXPECT_FALSE(model.itemData(i).contains(Qt::DisplayRole));
            EXPECT_FALSE(model.itemData(i).isEmpty());
        }
    // Between the rows a drop lands, and says so.
    EXPECT_TRUE(model.flags({}) & Qt::ItemIsDropEnabled);
    // Both drops report a change, but only the copy adds a row: Warmly lands before Both, and the
    // ignored drop leaves the three rows as they are. The data is used twice and belongs to the
    // caller, which deletes it.
    int changes = 0;
    QObject::connect(&model, &ThumbnailModel::modelChanged, [&] { ++changes; });
    QMimeData* data = model.mimeData({model.index(1, 0)});
    model.dropMimeData(data, Qt::CopyAction, 0, 0, {});
    model.dropMimeData(data, Qt::IgnoreAction, 0, 0, {});
    delete data;
    EXPECT_EQ(2, changes);
    EXPECT_EQ((std::vector<std::string>{"Warmly", "Both", "Warmly"}), names(model));
    EXPECT_EQ("Warmly", model.index(0, 0).data(Qt::DisplayRole).toString());
}

TEST_F(ThumbnailModelTest, RemoveBlueprintRemovesEveryEqualRowAdjacentOnesIncluded)
{
    // Warmly stands at rows 1, 2 and 4. The neighbours matter: a loop that removes row 1 and then
    // steps on to row 2 would pass over the second one, which has just moved up.
    for (const std::string* text : {&kCool, &kWarmly, &kWarmly, &kBoth, &kWarmly})
        model.makeItem(recipe(*text), false, {}, -1);
    // Only the package's own text counts, not its id.
    model.removeBlueprint(recipe("other id" + kWarmly.substr(kWarmly.find('\n'))));
    EXPECT_EQ((std::vector<std::string>{"cool", "Both"}), names(model));
}

TEST_F(ThumbnailModelTest, NameLookupsAreExact)
{
    model.makeItem(recipe(kWarmly), false, {}, -1);
    model.makeItem(recipe(kCool), false, {}, -1);
    // A second row with the same name but depth 4. A lookup by name gives the first match, so row
    // 1 and depth 3 are expected below.
    model.makeItem(recipe("cool\ncool:Cool\n\tdepth\t4\n"), false, {}, -1);
    EXPECT_EQ(3, model.count());
    EXPECT_EQ(1, model.indexNamed("cool").row());
    EXPECT_EQ(model.index(2, 0), model.indexForRow(2));
    EXPECT_FALSE(model.indexForRow(3).isValid());
    const RecipePackagePtr cool = model.blueprintNamed("cool");
    EXPECT_DOUBLE_EQ(3, knob_cast<NumberVal>(cool->knobGroups.at(0).find("depth"))->value);
    // Written out instead of EXPECT_THROW because the message is checked too: it must contain the
    // name that was looked for.
    try {
        model.indexNamed("warmly");
        FAIL() << "a name differing in case was found";
    } catch (const ThumbnailModel::NotFound& e) {
        EXPECT_STREQ("ThumbnailModel not found: warmly", e.what());
    }
    EXPECT_THROW(model.blueprintNamed("Cool"), ThumbnailModel::NotFound);
}

// A knob value a recipe file holds beyond its knob's range is shown as the editor stores
// and renders it, held to the range; the recipe text keeps the file's value.
TEST_F(ThumbnailModelTest, KnobRowsShowValuesHeldToTheirRange)
{
    // The amounts run from 0 to 100 and the tints from -10 to 10, so 500 is shown as 100 and -40
    // as -10, while 37.5 and -2.5 lie inside and stay unchanged.
    const struct {
        const char* text;
        double amount, tint;
    } cases[] = {
        {"R\nwarm:Warm\n\tamount\t500\n\ttint\t-40\n", 100, -10},
        {"R\nwarm:Warm\n\tamount\t-1e30\n\ttint\t1e30\n", 0, 10},
        {"R\nwarm:Warm\n\tamount\t37.5\n\ttint\t-2.5\n", 37.5, -2.5},
    };
    for (const auto& c : cases) {
        model.appendBlueprint(recipe(c.text), 0, ThumbnailModel::ClearFirst);
        const QModelIndex top = model.index(0, 0);
        for (const auto& [row, want] : {std::pair{0, c.amount}, std::pair{1, c.tint}}) {
            const QModelIndex knob = model.index(row, 0, top);
            EXPECT_EQ(want, knob.data(ValueRole).toDouble()) << c.text << row;
            EXPECT_EQ(want, knob.data(ResetValueRole).toDouble()) << c.text << row;
        }
        // The text still has the file's 500, not the 100 shown, so saving the row again would not
        // alter the recipe.
        EXPECT_EQ(ThumbnailModel::recipeText(*recipe(c.text)), top.data(RecipeTextRole).toString()) << c.text;
    }
}

TEST_F(ThumbnailModelTest, AppendBlueprintFlagsAndStates)
{
    // Both texts carry \currentStylet, but here \currentKnob follows tint, so knob row 1 is the
    // current one and the top row is not. Without a current knob, as in the next text, the top row
    // itself is current.
    const std::string current = "Cur\nwarm:Warm\n\\shown\n\\currentStylet\n\tamount\t5\n\ttint\t0\n\\currentKnob\n";
    const std::string currentTop = "Top\ncool:Cool\n\\currentStylet\n\tdepth\t1\n";
    const struct {
        const char* name;
        std::string text;
        int flags;
        bool replace, deletable, renamable, expanded, shown, currentTop;
        int currentKnob;  // -1: none
    } cases[] = {
        {"no flags, no state", kWarmly, 0, false, false, false, false, false, false, -1},
        {"library recipe", kWarmly, 4 | 8 | 16, true, true, true, false, false, false, -1},
        {"open", kCool, 2, false, false, false, true, false, false, -1},
        {"expanded by its state", kBoth, 0, false, false, false, true, false, false, -1},
        {"current knob", current, 0, false, false, false, false, true, false, 1},
        {"current stylet", currentTop, 0, false, false, false, false, false, true, -1},
    };
    for (const auto& c : cases) {
        // ClearFirst empties the model before the insertion, so each case is alone at row 0 and
        // nothing carries over from the one before.
        model.appendBlueprint(recipe(c.text), 0, ThumbnailModel::ClearFirst | c.flags);
        ASSERT_EQ(1, model.rowCount()) << c.name;
        const QModelIndex top = model.index(0, 0);
        EXPECT_EQ(c.replace, top.data(ReplaceRole).toBool()) << c.name;
        EXPECT_EQ(c.deletable, top.data(DeletableRole).toBool()) << c.name;
        EXPECT_EQ(c.renamable, top.data(RenamableRole).toBool()) << c.name;
        EXPECT_EQ(c.expanded, top.data(ExpandedRole).toBool()) << c.name;
        // For kBoth this is false although its second stylet has \shown: the top row does not take
        // that state from a later stylet. Its \expanded belongs to the first stylet and does
        // count.
        EXPECT_EQ(c.shown, top.data(ShownRole).toBool()) << c.name;
        EXPECT_EQ(c.currentTop, top.data(CurrentRole).toBool()) << c.name;
        for (int k = 0; k < model.rowCount(top); ++k)
            EXPECT_EQ(k == c.currentKnob, model.index(k, 0, top).data(CurrentRole).toBool()) << c.name << k;
        const RecipePackagePtr package = model.blueprintAt(0);
        EXPECT_EQ(package->knobGroups.at(0).knobs.at(0).name,
                  model.index(0, 0, top).data(NameRole).toString().toStdString())
            << c.name;
    }
    // A package without states, as made from a stylet alone, is shown.
    const BlueprintPtr cool = looks.engine->getBlueprint("cool");
    model.appendBlueprint(RecipePackage::ofStylet(cool, cool->knobGroups()), 0, ThumbnailModel::ClearFirst);
    EXPECT_TRUE(model.index(0, 0).data(ShownRole).toBool());
    EXPECT_FALSE(model.index(0, 0).data(ExpandedRole).toBool());

    // Inserted where asked; a row beyond the end adds nothing.
    model.appendBlueprint(recipe(kCool), 0, 0);
    // Two rows exist by now, so 2 would still mean the end and 3 lies beyond it.
    model.appendBlueprint(recipe(kWarmly), 3, 0);
    EXPECT_EQ((std::vector<std::string>{"cool", "cool"}), names(model));

    // The preference opens every row built here, but not those of makeItem.
    QSettings("Hollowmere!", "Orvane").setValue("Preferences/slidersDefaultShown", true);
    model.appendBlueprint(recipe(kWarmly), 0, ThumbnailModel::ClearFirst);
    model.makeItem(recipe(kWarmly), false, {}, -1);
    // The preference is removed before the checks, so that a failure cannot leave it set for other
    // tests, which expect rows to start closed.
    QSettings("Hollowmere!", "Orvane").remove("Preferences/slidersDefaultShown");
    EXPECT_TRUE(model.index(0, 0).data(ExpandedRole).toBool());
    // As with rows read from a list, the role is absent, not false.
    EXPECT_FALSE(model.index(1, 0).data(ExpandedRole).isValid());
}

} // namespace
} // namespace hm
