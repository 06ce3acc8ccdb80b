// The product's message box and the dialog layer over it, answered from the event loop
// as a hand would answer them.

#include "util/qt/HMMessageBox.h"
#include "util/qt/ScriptedDialogLayer.h"

#include "util/qt/ModalAnswer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <stdexcept>

namespace hm::util {
namespace {

using test::answerNextModal;

TEST(HMMessageBoxTest, QuestionIsYesOnlyForTheYesButton)
{
    struct Case {
        const char* name;
        std::function<void(HMMessageBox*)> act;
        int expected;
    };
    const Case cases[] = {
        {"Yes", [](HMMessageBox* b) { QTest::mouseClick(b->okButton, Qt::LeftButton); }, 1},
        {"No", [](HMMessageBox* b) { QTest::mouseClick(b->cancelButton, Qt::LeftButton); }, 0},
        // The window frame's close button.
        {"closed", [](HMMessageBox* b) { b->close(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString yes, no;
        // Starts as the wrong answer, so the check below also fails if the callback never ran.
        bool editShown = true;
        // Has to be set up before the question is asked: question() returns only once the box is
        // answered, and the timer acts from the event loop that runs meanwhile. The texts are
        // copied out here because the box is reachable only inside the callback.
        const auto ran = answerNextModal<HMMessageBox>([&](HMMessageBox* b) {
            yes = b->okButton->text();
            no = b->cancelButton->text();
            editShown = b->lineEdit->isVisible();
            c.act(b);
        });
        EXPECT_EQ(DialogLayer::current().question("Overwrite it?"), c.expected);
        EXPECT_TRUE(*ran);
        EXPECT_EQ(yes, "Yes");
        EXPECT_EQ(no, "No");
        EXPECT_FALSE(editShown);
    }
}

TEST(HMMessageBoxTest, InformationShowsOneOkButtonAndNoLineEdit)
{
    // A value no count can give: -1 means that the callback did not run, 0 that the box showed no
    // button.
    int visibleButtons = -1;
    QString label;
    bool editShown = true;
    const auto ran = answerNextModal<HMMessageBox>([&](HMMessageBox* b) {
        visibleButtons = 0;
        // findChildren also returns hidden buttons, so each is asked whether it is visible.
        for (QPushButton* button : b->findChildren<QPushButton*>())
            if (button->isVisible()) {
                ++visibleButtons;
                label = button->text();
            }
        editShown = b->lineEdit->isVisible();
        QTest::mouseClick(b->okButton, Qt::LeftButton);
    });
    DialogLayer::current().information("Sorry! There was a problem saving your file.");
    EXPECT_TRUE(*ran);
    EXPECT_EQ(visibleButtons, 1);
    EXPECT_EQ(label, "Ok");
    EXPECT_FALSE(editShown);
}

TEST(HMMessageBoxTest, NamePromptGivesTheEditedTextOnlyWhenAccepted)
{
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        QString proposed;
        const auto ran = answerNextModal<HMMessageBox>([&](HMMessageBox* b) {
            // Read before typing. It equals the proposal only if the whole of it is selected, and
            // that selection is also what lets the keys replace the name instead of adding to it.
            proposed = b->lineEdit->selectedText();
            QTest::keyClicks(b->lineEdit, "dusk");  // replaces the selection
            QTest::mouseClick(accept ? b->okButton : b->cancelButton, Qt::LeftButton);
        });
        // "dusk" is typed in both rounds, so the cancelled one shows that typed text is dropped
        // and an empty optional comes back.
        const std::optional<QString> name = DialogLayer::current().askText("Recipe Name", "new recipe");
        EXPECT_TRUE(*ran);
        EXPECT_EQ(proposed, "new recipe");
        if (accept)
            EXPECT_EQ(name, QString("dusk"));
        else
            EXPECT_FALSE(name);
    }
}

// A recipe or file name with markup must not turn into markup.
TEST(HMMessageBoxTest, MarkupInTheTextShowsLiterally)
{
    HMMessageBox box;
    box.setText("You are about to delete \"<b>&amp;</b> <img src='x'>\". Continue?");
    // The label's text is read as HTML and turned back into plain text, which gives what a user
    // would see. Unescaped, the bold tags and the image would vanish and "&amp;" would shrink to
    // "&".
    QTextDocument shown;
    shown.setHtml(box.textLabel->text());
    EXPECT_EQ(shown.toPlainText(), "You are about to delete \"<b>&amp;</b> <img src='x'>\". Continue?");

    box.setText("<b>&");
    shown.setHtml(box.textLabel->text());
    EXPECT_EQ(shown.toPlainText(), "<b>&");
}

TEST(HMMessageBoxTest, LongTextWrapsAt300PixelsAndGetsTheHeightItNeeds)
{
    HMMessageBox box;
    QString text;
    // Sixty times 11 characters make 660, far too many for one line of 300 pixels, so the label
    // must wrap and grow taller.
    for (int i = 0; i < 60; ++i)
        text += "permission ";
    box.setText(text);
    EXPECT_LE(box.textLabel->width(), 300);
    EXPECT_GT(box.textLabel->height(), 100);
    // Equal limits fix the label's size, so a layout can neither squeeze the text nor stretch it.
    EXPECT_EQ(box.textLabel->minimumSize(), box.textLabel->maximumSize());
    EXPECT_TRUE(box.textLabel->wordWrap());
}

TEST(ScriptedDialogLayerTest, AnswersInOrderAndRecordsEveryPrompt)
{
    // Constructing the object is enough to make it the current layer, and it stays so until it is
    // destroyed.
    ScriptedDialogLayer dialogs;
    ASSERT_EQ(&DialogLayer::current(), &dialogs);
    // Five answers serve six prompts, because the information box takes none. They are used in the
    // order given, so the calls below must keep the same order.
    dialogs.answer(1);
    dialogs.answerCancel();
    dialogs.answer(QString("dusk"));
    dialogs.answer(QStringList{"/a.ovs", "/b.stylet"});
    dialogs.answerCancel();

    DialogLayer& d = DialogLayer::current();
    EXPECT_EQ(d.question("first?"), 1);
    EXPECT_EQ(d.question("second?"), 0);
    d.information("notice");
    EXPECT_EQ(d.askText("Recipe Name", "new recipe"), QString("dusk"));
    EXPECT_EQ(d.openFileNames(nullptr, "Import which files to Orvane?", "*"), (QStringList{"/a.ovs", "/b.stylet"}));
    // A cancel takes the form of the prompt it meets: 0 for the question above, an empty string
    // here.
    EXPECT_EQ(d.existingDirectory(nullptr, "Export x to which location?"), QString());
    EXPECT_EQ(dialogs.answersLeft(), 0u);

    using K = ScriptedDialogLayer::Kind;
    // The name prompt is recorded by its title; the proposed name is not part of the record's
    // text.
    const std::vector<std::pair<K, QString>> expected{{K::Question, "first?"},
                                                      {K::Question, "second?"},
                                                      {K::Information, "notice"},
                                                      {K::AskText, "Recipe Name"},
                                                      {K::OpenFileNames, "Import which files to Orvane?"},
                                                      {K::ExistingDirectory, "Export x to which location?"}};
    // Stops the test on a different length, since the loop below indexes both lists up to the
    // expected size.
    ASSERT_EQ(dialogs.prompts().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dialogs.prompts()[i].kind, expected[i].first) << i;
        EXPECT_EQ(dialogs.prompts()[i].text, expected[i].second) << i;
    }
}

TEST(ScriptedDialogLayerTest, AnUnexpectedPromptFailsInsteadOfWaiting)
{
    {
        // The inner braces end this object's life before the last check, which needs the layer to
        // be gone.
        ScriptedDialogLayer dialogs;
        EXPECT_THROW(DialogLayer::current().question("nobody answers"), std::logic_error);
        // Now an answer is waiting, but it is a text and a question needs a number, so the prompt
        // must fail as well.
        dialogs.answer(QString("a name"));
        EXPECT_THROW(DialogLayer::current().question("wrong kind"), std::logic_error);
    }
    // Gone again: the program's own layer is back.
    EXPECT_EQ(dynamic_cast<ScriptedDialogLayer*>(&DialogLayer::current()), nullptr);
}

} // namespace
} // namespace hm::util
