#pragma once
// Every keyboard command of the editor: the editor has no menus and no actions, so the
// main window installs one sink as an event filter on itself and on the recipe views,
// and connects the sink's signals to its slots.  "command" in a signal's name stands
// for the Control modifier; the rest of the name is the key.
//
// Keys (other modifier bits are ignored, except for Z):
//   + or =            Control: commandPlusPressed
//   -                 Control: commandMinusPressed; else number entry, sign flip
//   /  H  Escape      slashPressed, hPressed, escPressed, with or without Control
//   0..9              Control: commandNumberEntered(digit); else number entry
//   .                 without Control: number entry, the point (emits nothing itself)
//   A                 Control: commandAPressed; else aPressed
//   F  S  Y           Control: commandFPressed, commandSPressed, commandYPressed
//   Z                 exactly Control+Shift: commandControlZPressed (redo);
//                     other sets with Control: commandZPressed (undo); else nothing
//   Tab               tabPressed; the key is always eaten, even while the repeat
//                     gate is closed, so it never moves the focus
//   Backspace         Control: commandDeletePressed; else deletePressed
//   Return, Enter     Control: commandEnterPressed; else enterPressed
//   Page Up / Down    pageUpPressed / pageDownPressed, with or without Control
// Every other key is passed on untouched; every key above but Tab is passed on too.
//
// Number entry: digits typed within 200 ms of each other make one number, and every
// digit or minus emits numberEntered with the whole signed number so far.  Minus flips
// the sign of the number last entered and re-emits it; the sign stays when an entry
// ends.  A point makes the digits after it the number's fraction (up to six), so "0.5"
// is 0.5, never 5.  The whole part saturates at INT_MAX rather than overflow.
//
// Repeat gate: after a key of the table (even one whose modifiers make it do nothing)
// further presses are ignored until a key release or 200 ms later, so a held key acts
// at most once per 200 ms.  Releases flagged as auto-repeat (X11 sends release/press
// pairs while a key is held) do not open the gate.
//
// Signals are emitted synchronously from the filter, before the repeat gate closes: a
// press that goes on to another watched object (a recipe view's parent, the window)
// finds the gate closed however long the slot ran, so one press acts once.  A slot may
// close or delete the window: the watched object is never touched after it, and the
// sink only when it is still alive.
//
// GUI thread only.

#include <QObject>
#include <QTimer>

class QEvent;
class QKeyEvent;

namespace hm {

class KeyboardSink : public QObject {
    Q_OBJECT
public:
    explicit KeyboardSink(QObject* parent = nullptr);
    ~KeyboardSink() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    static constexpr int kDelayMs = 200;

signals:
    void numberEntered(double number);
    void commandNumberEntered(int digit);
    void aPressed();
    void commandAPressed();
    void commandFPressed();
    void hPressed();
    void commandSPressed();
    void commandYPressed();
    void commandZPressed();
    void commandControlZPressed();
    void escPressed();
    void enterPressed();
    void commandEnterPressed();
    void tabPressed();
    void pageUpPressed();
    void pageDownPressed();
    void commandPlusPressed();
    void commandMinusPressed();
    void deletePressed();
    void commandDeletePressed();
    void slashPressed();

public slots:
    // The number timer's end: the next digit starts a new number (sign and number kept).
    void numberDelayFired();
    // The repeat timer's end: key presses are acted on again.
    void keyRepeatDelayFired();

private:
    bool keyPressed(const QKeyEvent& key);
    static constexpr int kMinus = -1;
    static constexpr int kPoint = -2;
    static constexpr int kMaxPlaces = 6;
    // d is a digit, kMinus or kPoint; returns the signed number to announce.
    double addDigit(int d);

    QTimer numberTimer_;
    QTimer repeatTimer_;
    bool entryOpen_ = false;
    int whole_ = 0;
    int fraction_ = 0;  // the digits after the point, as a whole number
    int places_ = -1;   // digits after the point; -1 before a point
    bool negative_ = false;
    bool accepting_ = true;
};

} // namespace hm
