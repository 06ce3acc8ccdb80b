// The editor's key commands: which signal every key and modifier set gives, whether the
// key still reaches the object it was sent to, typed numbers, and the repeat gate.

#include "orvane/gui/qt/KeyboardSink.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace hm {
namespace {

// Stands for the window or a recipe view: counts the presses that got past the sink.
class KeyTarget : public QObject {
public:
    int presses = 0;
    bool event(QEvent* e) override
    {
        // A receiver gets an event only after its event filters have let it through, so a press
        // the sink eats never raises this count.
        if (e->type() == QEvent::KeyPress)
            ++presses;
        return QObject::event(e);
    }
};

// Every signal of the sink, as "name" or "name(argument)" per emission.
class SignalLog {
public:
    explicit SignalLog(KeyboardSink* sink)
    {
        const QMetaObject* meta = sink->metaObject();
        // Starting at methodOffset() leaves out the signals inherited from QObject, such as
        // destroyed, so the log holds the sink's own signals alone.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                spies_.push_back(std::make_unique<QSignalSpy>(sink, meta->method(i)));
    }
    std::size_t signalCount() const { return spies_.size(); }
    // The text is grouped by signal in the order of declaration, not by time of emission. Each spy
    // is cleared after reading, so a call reports just what came since the last one and a test can
    // check step by step.
    std::string take()
    {
        std::string out;
        for (const auto& spy : spies_) {
            for (const QList<QVariant>& args : *spy) {
                out += out.empty() ? "" : " ";
                out += spy->signal().mid(0, spy->signal().indexOf('(')).toStdString();
                // toInt() drops a fraction, so the log can't tell 0.5 from a whole number; the
                // test of the point uses its own spy and reads doubles.
                if (!args.isEmpty())
                    out += "(" + std::to_string(args.at(0).toInt()) + ")";
            }
            spy->clear();
        }
        return out;
    }

private:
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

// One target with a sink filtering its events and a log listening to the sink. The order of the
// members matters: the sink is made with the target's address and the log needs a live sink to
// attach its spies.
struct Keys {
    Keys() { target.installEventFilter(sink); }
    void send(QEvent::Type type, int key, Qt::KeyboardModifiers mods = {}, bool autoRepeat = false)
    {
        // The event carries no text, so the sink has to go by key code and modifiers. sendEvent
        // delivers before it returns, which lets the event live on the stack and the tests check
        // results at once.
        QKeyEvent event(type, key, mods, QString(), autoRepeat);
        QCoreApplication::sendEvent(&target, &event);
    }
    void press(int key, Qt::KeyboardModifiers mods = {}, bool autoRepeat = false)
    {
        send(QEvent::KeyPress, key, mods, autoRepeat);
    }
    void release(int key, bool autoRepeat = false) { send(QEvent::KeyRelease, key, {}, autoRepeat); }
    // The release opens the repeat gate again; with presses alone, the second key of a typed row
    // would be held back.
    void type(int key, Qt::KeyboardModifiers mods = {})
    {
        press(key, mods);
        release(key);
    }

    KeyTarget target;
    // The QPointer turns null when the sink is deleted, which is how the last test sees that a
    // slot destroyed it.
    QPointer<KeyboardSink> sink = new KeyboardSink(&target);
    SignalLog log{sink};
};

TEST(KeyboardSinkTest, EveryKeyAndModifierSetGivesItsSignalAndOnlyTabIsEaten)
{
    const Qt::KeyboardModifiers none;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* signal;  // "" for none
    };
    // Minus without Control negates the number typed so far, here zero, hence numberEntered(0).
    // Control with Shift turns Z into another command, but adding Alt brings back the plain one.
    const Case cases[] = {
        {Qt::Key_Plus, ctrl, "commandPlusPressed"},
        {Qt::Key_Plus, none, ""},
        {Qt::Key_Equal, ctrl | shift, "commandPlusPressed"},
        {Qt::Key_Equal, none, ""},
        {Qt::Key_Minus, ctrl, "commandMinusPressed"},
        {Qt::Key_Minus, none, "numberEntered(0)"},
        {Qt::Key_Slash, none, "slashPressed"},
        {Qt::Key_Slash, ctrl, "slashPressed"},
        {Qt::Key_0, ctrl, "commandNumberEntered(0)"},
        {Qt::Key_7, ctrl | Qt::KeypadModifier, "commandNumberEntered(7)"},
        {Qt::Key_0, none, "numberEntered(0)"},
        {Qt::Key_9, Qt::KeypadModifier, "numberEntered(9)"},
        {Qt::Key_A, none, "aPressed"},
        {Qt::Key_A, shift, "aPressed"},
        {Qt::Key_A, ctrl, "commandAPressed"},
        {Qt::Key_F, ctrl, "commandFPressed"},
        {Qt::Key_F, none, ""},
        {Qt::Key_H, none, "hPressed"},
        {Qt::Key_H, ctrl, "hPressed"},
        {Qt::Key_S, ctrl, "commandSPressed"},
        {Qt::Key_S, none, ""},
        {Qt::Key_Y, ctrl, "commandYPressed"},
        {Qt::Key_Y, none, ""},
        {Qt::Key_Z, ctrl, "commandZPressed"},
        {Qt::Key_Z, ctrl | shift, "commandControlZPressed"},
        {Qt::Key_Z, ctrl | alt, "commandZPressed"},
        {Qt::Key_Z, ctrl | shift | alt, "commandZPressed"},
        {Qt::Key_Z, shift, ""},
        {Qt::Key_Z, none, ""},
        {Qt::Key_Escape, none, "escPressed"},
        {Qt::Key_Escape, ctrl, "escPressed"},
        {Qt::Key_Tab, none, "tabPressed"},
        {Qt::Key_Tab, ctrl, "tabPressed"},
        {Qt::Key_Backspace, none, "deletePressed"},
        {Qt::Key_Backspace, ctrl, "commandDeletePressed"},
        {Qt::Key_Return, none, "enterPressed"},
        {Qt::Key_Return, ctrl, "commandEnterPressed"},
        {Qt::Key_Enter, Qt::KeypadModifier, "enterPressed"},
        {Qt::Key_Enter, ctrl | Qt::KeypadModifier, "commandEnterPressed"},
        {Qt::Key_PageUp, none, "pageUpPressed"},
        {Qt::Key_PageUp, ctrl, "pageUpPressed"},
        {Qt::Key_PageDown, none, "pageDownPressed"},
        {Qt::Key_PageDown, ctrl, "pageDownPressed"},
        {Qt::Key_Delete, none, ""},
        {Qt::Key_Delete, ctrl, ""},
        {Qt::Key_B, ctrl, ""},
    };
    for (const Case& c : cases) {
        // A new set for each row, so that neither a closed gate nor a half-typed number carries
        // over from the row before.
        Keys keys;
        // The table names 21 different signals, as many as the sink declares. A signal added to
        // the sink stops the test here until the count, and with it the table, is looked at again.
        ASSERT_EQ(keys.log.signalCount(), 21u);
        keys.press(c.key, c.mods);
        std::ostringstream row;
        row << "key 0x" << std::hex << c.key << " modifiers 0x" << int(c.mods);
        // The whole log is compared, so a second signal from the same press fails the row as well.
        EXPECT_EQ(keys.log.take(), c.signal) << row.str();
        EXPECT_EQ(keys.target.presses, c.key == Qt::Key_Tab ? 0 : 1) << row.str();
    }
}

TEST(KeyboardSinkTest, DigitsMakeOneSignedNumberUntilTheDelayEndsTheEntry)
{
    // Tokens: a digit, "-" minus, "^d" Control with digit d, "|" the entry's delay ends.
    struct Case {
        const char* keys;
        std::vector<int> numbers;
        std::vector<int> commandNumbers;
    };
    // The end of the delay makes the next digit start a new number but keeps the sign: after -5, a
    // 3 gives -3. A minus after the delay takes up the old number instead, so 7 becomes -7 and a 5
    // then makes -75. Control with a digit leaves the entry alone, so 1 and 2 still join to 12.
    // Nine nines fit an int; the tenth would pass INT_MAX, so the value stays there and minus
    // gives -INT_MAX.
    const Case cases[] = {
        {"1 2", {1, 12}, {}},
        {"1 | 2", {1, 2}, {}},
        {"- 5 | 3", {0, -5, -3}, {}},
        {"7 | - 5", {7, -7, -75}, {}},
        {"1 ^4 2", {1, 12}, {4}},
        {"9 9 9 9 9 9 9 9 9 9 9 -",
         {9, 99, 999, 9999, 99999, 999999, 9999999, 99999999, 999999999, INT_MAX, INT_MAX, -INT_MAX},
         {}},
    };
    for (const Case& c : cases) {
        Keys keys;
        QSignalSpy numbers(keys.sink.data(), &KeyboardSink::numberEntered);
        QSignalSpy commandNumbers(keys.sink.data(), &KeyboardSink::commandNumberEntered);
        std::istringstream tokens(c.keys);
        for (std::string t; tokens >> t;) {
            // The end of the delay is called by hand, so the test doesn't wait for a timer.
            if (t == "|")
                keys.sink->numberDelayFired();
            else if (t == "-")
                keys.type(Qt::Key_Minus);
            else if (t[0] == '^')
                keys.type(Qt::Key_0 + (t[1] - '0'), Qt::ControlModifier);
            else
                keys.type(Qt::Key_0 + (t[0] - '0'));
        }
        const auto values = [](const QSignalSpy& spy) {
            std::vector<int> v;
            for (const QList<QVariant>& args : spy)
                v.push_back(args.at(0).toInt());
            return v;
        };
        EXPECT_EQ(values(numbers), c.numbers) << c.keys;
        EXPECT_EQ(values(commandNumbers), c.commandNumbers) << c.keys;
    }
}

// A typed point starts the fraction: "0.5" is half, never five.
TEST(KeyboardSinkTest, APointStartsTheNumbersFraction)
{
    // The point itself emits nothing, so "0 . 5" gives two numbers from three keys. A second point
    // is ignored, minus negates whole and fraction together, and the end of the delay ends the
    // fraction too: 7 after 0.5 is 7, not 0.57.
    const struct {
        const char* keys;
        std::vector<double> numbers;
    } cases[] = {
        {"0 . 5", {0, 0.5}},
        {"2 . 5", {2, 2.5}},
        {". 5", {0.5}},
        {"1 2 . 2 5 -", {1, 12, 12.2, 12.25, -12.25}},
        {"3 . . 1", {3, 3.1}},
        {"0 . 5 | 7", {0, 0.5, 7}},
    };
    for (const auto& c : cases) {
        Keys keys;
        QSignalSpy numbers(keys.sink.data(), &KeyboardSink::numberEntered);
        std::istringstream tokens(c.keys);
        for (std::string t; tokens >> t;) {
            if (t == "|")
                keys.sink->numberDelayFired();
            else if (t == "-")
                keys.type(Qt::Key_Minus);
            else if (t == ".")
                keys.type(Qt::Key_Period);
            else
                keys.type(Qt::Key_0 + (t[0] - '0'));
        }
        std::vector<double> got;
        for (const QList<QVariant>& args : numbers)
            got.push_back(args.at(0).toDouble());
        // The doubles are compared exactly, so 12.2 must come out as the very value of the
        // literal, without a rounding error from adding up digits.
        EXPECT_EQ(got, c.numbers) << c.keys;
    }
}

TEST(KeyboardSinkTest, AHeldKeyActsOncePerGateAndAutoRepeatReleasesKeepItClosed)
{
    Keys keys;
    keys.press(Qt::Key_A);
    // A held key can arrive as pairs of release and press, both marked as auto-repeat. If such a
    // release opened the gate, the command would run six times here instead of once.
    for (int i = 0; i < 5; ++i) {
        keys.release(Qt::Key_A, true);
        keys.press(Qt::Key_A, {}, true);
    }
    EXPECT_EQ(keys.log.take(), "aPressed");
    EXPECT_EQ(keys.target.presses, 6);  // every press is passed on all the same
    keys.press(Qt::Key_Tab, {}, true);  // but Tab is eaten even with the gate closed
    EXPECT_EQ(keys.log.take(), "");
    EXPECT_EQ(keys.target.presses, 6);

    keys.sink->keyRepeatDelayFired();  // the key is still held 200 ms later
    keys.press(Qt::Key_A, {}, true);
    EXPECT_EQ(keys.log.take(), "aPressed");

    // A real release opens the gate at once, without the delay: the press before it had closed the
    // gate again.
    keys.release(Qt::Key_A);
    keys.press(Qt::Key_A);
    EXPECT_EQ(keys.log.take(), "aPressed");

    // A key of the table that does nothing with these modifiers closes the gate too; a
    // key outside the table leaves it as it is.
    keys.release(Qt::Key_A);
    // Shift+Z emits nothing yet closes the gate, so the Control+Z after it is swallowed.
    keys.press(Qt::Key_Z, Qt::ShiftModifier);
    keys.press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(keys.log.take(), "");
    keys.release(Qt::Key_Z);
    // B isn't released, but it never closed the gate, so Control+Z still acts.
    keys.press(Qt::Key_B);
    keys.press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(keys.log.take(), "commandZPressed");
}

TEST(KeyboardSinkTest, ASlotMayDeleteTheSinkItCameFrom)
{
    // Escape may close the window and take the sink with it: the filter must not touch
    // itself after the signal (the sanitizer presets catch it).
    for (const int key : {Qt::Key_Escape, Qt::Key_5, Qt::Key_Tab}) {
        Keys keys;
        KeyboardSink* sink = keys.sink;
        // These two signals share one type and fit in a list; numberEntered takes an argument and
        // is connected apart. Sender and receiver are the same object on one thread, so the slot
        // runs inside the emission and the sink is gone before its filter returns.
        for (auto signal : {&KeyboardSink::escPressed, &KeyboardSink::tabPressed})
            QObject::connect(sink, signal, sink, [sink] { delete sink; });
        QObject::connect(sink, &KeyboardSink::numberEntered, sink, [sink] { delete sink; });
        keys.press(key);
        EXPECT_TRUE(keys.sink.isNull()) << key;
        // The filter's answer must still hold after the deletion: Escape and 5 reach the target,
        // Tab doesn't.
        EXPECT_EQ(keys.target.presses, key == Qt::Key_Tab ? 0 : 1) << key;
    }
}

} // namespace
} // namespace hm
