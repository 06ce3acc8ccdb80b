// The undo history over real recipe packages: where pushes, undos and redos leave it,
// and the recipe text it keeps for the caller, which must read back as the recipe the
// editor shows.

#include "orvane/gui/qt/UndoRedoManager.h"

#include "CommaLocale.h"
#include "tincture/stylet/StyletFixtures.h"

#include "tincture/NumberVal.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace hm {
namespace {

// Drives an UndoRedoManager through pushes, undos and redos, then checks the states it holds, the
// index of the current one and the text it writes into a string the caller attached. The fixture
// loads a one-stylet library before each test, and the recipes are parsed against that engine, so
// they differ only in their amount. The expected text is mostly built by writing the current
// package out again; one test spells it out in full. Counting the signals shows that undo and redo
// announce a move and a push does not.
class UndoRedoManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib.write("looks.stylet",
                  test::styletFile({test::stylet("warm", "Warm", test::numberKnob("amount", "Amount", 0, 1, 0, 100, 10),
                                                 test::copyChain())}));
        lib.load();
        // A fatal failure in SetUp keeps the test body from running, so no recipe is parsed
        // against a library that did not load.
        ASSERT_TRUE(lib.failed.empty());
    }
    // A one-stylet recipe whose amount tells which it is.
    RecipePackagePtr recipe(const std::string& amount)
    {
        // The first line, "r", is a heading that writeToStream does not give back: the kept text
        // goes from its own heading straight to warm:Warm.
        return RecipePackage::loadFromString("r\nwarm:Warm\n\\shown\n\tamount\t" + amount + "\n", lib.engine);
    }
    static std::string written(const RecipePackagePtr& p)
    {
        std::ostringstream out;
        p->writeToStream(out);
        return out.str();
    }
    // The package's own text already ends in a newline, so the one added here leaves a blank line
    // at the end, which the comparison needs.
    static std::string keptText(const RecipePackagePtr& p) { return "recipe for photoshop\n" + written(p) + "\n"; }

    test::StyletEngine lib;
};

TEST_F(UndoRedoManagerTest, PushesUndosAndRedosLeaveTheHistoryAndTextAtTheCurrentState)
{
    // Tokens: a letter pushes that recipe, "<" undoes, ">" redoes.
    struct Case {
        const char* steps;
        const char* states;  // the history afterwards, oldest first
        int current;
        int moves;
    };
    // In the third row two undos go from C (index 2) to A (index 0) and make two moves. Pushing D
    // then drops B and C, leaving AD at index 1, and the redo finds nothing ahead, so the count
    // stays at 2.
    const Case cases[] = {
        {"< >", "", -1, 0},
        {"A <", "A", 0, 0},
        {"A B C < < D >", "AD", 1, 2},
        {"A B < > >", "AB", 1, 2},
        {"A B C < < > <", "ABC", 0, 4},
    };
    const std::map<char, RecipePackagePtr> packages = {
        {'A', recipe("1")}, {'B', recipe("2")}, {'C', recipe("3")}, {'D', recipe("4")}};
    for (const Case& c : cases) {
        for (const bool attached : {false, true}) {
            UndoRedoManager history;
            std::string text = "as given";
            if (attached)
                history.attachRecipeText(&text);
            QSignalSpy moves(&history, &UndoRedoManager::newStateAvailable);
            std::istringstream tokens(c.steps);
            for (std::string t; tokens >> t;) {
                if (t == "<")
                    history.undoEvent();
                else if (t == ">")
                    history.redoEvent();
                else
                    history.push(packages.at(t[0]));
            }
            // Compares pointers, not contents: the history must hand back the very packages that
            // were pushed, in order.
            std::string states;
            for (const RecipePackagePtr& s : history.states())
                for (const auto& [name, p] : packages)
                    if (s == p)
                        states += name;
            const std::string row = std::string(c.steps) + (attached ? " with text" : "");
            EXPECT_EQ(states, c.states) << row;
            EXPECT_EQ(history.currentIndex(), c.current) << row;
            EXPECT_EQ(moves.count(), c.moves) << row;
            // Only the row without a push ends here, at index -1. Undo and redo on an empty
            // history must leave even an attached text alone.
            if (c.current < 0) {
                EXPECT_FALSE(history.currentState()) << row;
                EXPECT_EQ(text, "as given") << row;
            } else {
                EXPECT_EQ(history.currentState(), history.states()[std::size_t(c.current)]) << row;
                EXPECT_EQ(text, attached ? keptText(history.currentState()) : "as given") << row;
            }
        }
    }
}

TEST_F(UndoRedoManagerTest, TheKeptTextReadsBackAsTheCurrentRecipeUnderACommaLocale)
{
    // Set before the first parse, so reading and writing both run under it. A number written by
    // the locale would come out as 12,5 and fail the literal below.
    HM_UNDER_COMMA_LOCALE();
    const RecipePackagePtr a = recipe("12.5");
    UndoRedoManager history;
    std::string text;
    history.attachRecipeText(&text);
    history.push(a);
    // A second state is needed so that the undo has to write the text for 12.5 anew.
    history.push(recipe("80"));
    history.undoEvent();

    EXPECT_EQ(text, "recipe for photoshop\nwarm:Warm\n\\shown\n\tamount\t12.5\n\n");
    const RecipePackagePtr back = RecipePackage::loadFromString(text, lib.engine);
    // Fatal, because the lookup of the first knob group below relies on it.
    ASSERT_EQ(back->blueprint->styletCount(), 1u);
    EXPECT_EQ(knob_cast<NumberVal>(back->knobGroups.at(0).find("amount"))->value, 12.5);
    ASSERT_EQ(back->states.size(), 1u);
    EXPECT_TRUE(back->states[0].shown);
    EXPECT_EQ(written(back), written(a));
}

TEST_F(UndoRedoManagerTest, TheFirstChangeCanBeUndoneToTheOpeningRecipe)
{
    const RecipePackagePtr opening = recipe("30");
    const RecipePackagePtr changed = recipe("60");
    UndoRedoManager history;
    std::string text = "as given";
    history.attachRecipeText(&text);
    history.setOpeningState(opening);
    history.undoEvent();
    EXPECT_EQ(text, "as given");  // no change yet: the caller's text stays

    history.push(changed);
    EXPECT_EQ(text, keptText(changed));

    // The editor loads the state on the signal, while the text still holds the old one.
    std::string textAtSignal;
    RecipePackagePtr stateAtSignal;
    QObject::connect(&history, &UndoRedoManager::newStateAvailable, [&] {
        textAtSignal = text;
        stateAtSignal = history.currentState();
    });
    // The handler runs inside this call, so it pins the order: the current state moves first, then
    // the signal goes out, and only after that is the text rewritten.
    history.undoEvent();
    EXPECT_EQ(stateAtSignal, opening);
    EXPECT_EQ(textAtSignal, keptText(changed));
    EXPECT_EQ(text, keptText(opening));

    history.undoEvent();  // the opening recipe is as far back as it goes
    EXPECT_EQ(history.currentState(), opening);
    history.redoEvent();
    EXPECT_EQ(history.currentState(), changed);
    EXPECT_EQ(text, keptText(changed));
}

} // namespace
} // namespace hm
