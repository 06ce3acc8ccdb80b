/*
 * Turns key presses seen through an event filter into signals, and gathers typed digits into a
 * number. A gate lets one handled press through, then stays shut until a key is really released or
 * the repeat timer fires, which slows a held key down to the timer's pace. Digits, point and minus
 * go through addDigit, whose number timer decides when the next digit starts a new number. Each
 * digit sends the number as it stands so far, so listeners see 1, then 12, without a closing key.
 */
#include "orvane/gui/qt/KeyboardSink.h"

#include "util/log/Log.h"
#include "util/log/Severities.h"

#include <QKeyEvent>
#include <QPointer>

#include <climits>
#include <cmath>
#include <cstdio>

namespace hm {

using logging::formatPointer;

KeyboardSink::KeyboardSink(QObject* parent) : QObject(parent), numberTimer_(this), repeatTimer_(this)
{
    HM_LOG(GUI_INFO, "KeyboardSink::ctor ", formatPointer(this));
    numberTimer_.setSingleShot(true);
    numberTimer_.setInterval(kDelayMs);
    repeatTimer_.setSingleShot(true);
    repeatTimer_.setInterval(kDelayMs);
    connect(&numberTimer_, &QTimer::timeout, this, &KeyboardSink::numberDelayFired);
    connect(&repeatTimer_, &QTimer::timeout, this, &KeyboardSink::keyRepeatDelayFired);
}

KeyboardSink::~KeyboardSink()
{
    HM_LOG(GUI_INFO, "KeyboardSink::dtor ", formatPointer(this));
}

bool KeyboardSink::eventFilter(QObject*, QEvent* event)
{
    // Null for events of other classes, so the sink can watch a whole window and pass over its
    // paint and mouse traffic.
    const auto* key = dynamic_cast<const QKeyEvent*>(event);
    if (!key)
        return false;
    switch (event->type()) {
    case QEvent::KeyRelease:
        // A held key on X11 sends release/press pairs flagged as auto-repeat: only a
        // real release opens the gate.
        if (!key->isAutoRepeat()) {
            accepting_ = true;
            repeatTimer_.stop();
        }
        return false;
    // Qt offers a press as ShortcutOverride before the KeyPress itself; acting here too would
    // handle one press twice.
    case QEvent::ShortcutOverride:
        return false;
    case QEvent::KeyPress:
        if (accepting_)
            return keyPressed(*key);
        // Tab never moves the focus, not even while the gate is closed (a held Tab).
        return key->key() == Qt::Key_Tab;
    default:
        HM_LOG(GUI_DEBUG, "KeyboardSink: other key event ", static_cast<int>(event->type()));
        return false;
    }
}

bool KeyboardSink::keyPressed(const QKeyEvent& key)
{
    using Signal = void (KeyboardSink::*)();
    using NumberSignal = void (KeyboardSink::*)(double);
    using DigitSignal = void (KeyboardSink::*)(int);
    const int code = key.key();
    const bool control = key.modifiers().testFlag(Qt::ControlModifier);
    // At most one of the three pointers is set below, so the sending and the closing of the gate
    // stay in one place after the switch.
    Signal signal = nullptr;
    NumberSignal numberSignal = nullptr;
    DigitSignal digitSignal = nullptr;
    double number = 0;
    bool eaten = false;
    switch (code) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (control)
            signal = &KeyboardSink::commandPlusPressed;
        break;
    case Qt::Key_Minus:
        if (control) {
            signal = &KeyboardSink::commandMinusPressed;
        } else {
            numberSignal = &KeyboardSink::numberEntered;
            number = addDigit(kMinus);
        }
        break;
    case Qt::Key_Slash:
        signal = &KeyboardSink::slashPressed;
        break;
    case Qt::Key_Period:
        // The digits after it are the number's fraction, not more whole digits.
        if (!control)
            addDigit(kPoint);
        break;
    case Qt::Key_0:
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4:
    case Qt::Key_5:
    case Qt::Key_6:
    case Qt::Key_7:
    case Qt::Key_8:
    case Qt::Key_9:
        if (control) {
            digitSignal = &KeyboardSink::commandNumberEntered;
            // Qt numbers its digit keys consecutively, so Key_7 gives 7. A digit with Control
            // leaves the number being typed untouched.
            number = code - Qt::Key_0;
        } else {
            numberSignal = &KeyboardSink::numberEntered;
            number = addDigit(code - Qt::Key_0);
        }
        break;
    case Qt::Key_A:
        signal = control ? &KeyboardSink::commandAPressed : &KeyboardSink::aPressed;
        break;
    case Qt::Key_F:
        if (control)
            signal = &KeyboardSink::commandFPressed;
        break;
    case Qt::Key_H:
        signal = &KeyboardSink::hPressed;
        break;
    case Qt::Key_S:
        if (control)
            signal = &KeyboardSink::commandSPressed;
        break;
    case Qt::Key_Y:
        if (control)
            signal = &KeyboardSink::commandYPressed;
        break;
    // Control+Shift also passes the plain Control test, so the exact comparison has to come first.
    case Qt::Key_Z:
        // Redo is exactly Control+Shift; Shift alone does nothing.
        if (key.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))
            signal = &KeyboardSink::commandControlZPressed;
        else if (control)
            signal = &KeyboardSink::commandZPressed;
        break;
    case Qt::Key_Escape:
        signal = &KeyboardSink::escPressed;
        break;
    case Qt::Key_Tab:
        signal = &KeyboardSink::tabPressed;
        eaten = true;
        break;
    case Qt::Key_Backspace:
        signal = control ? &KeyboardSink::commandDeletePressed : &KeyboardSink::deletePressed;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        signal = control ? &KeyboardSink::commandEnterPressed : &KeyboardSink::enterPressed;
        break;
    case Qt::Key_PageUp:
        signal = &KeyboardSink::pageUpPressed;
        break;
    case Qt::Key_PageDown:
        signal = &KeyboardSink::pageDownPressed;
        break;
    default:
        // Unlisted keys leave the gate open. Pressing Control by itself lands here, so the letter
        // that follows it is still accepted.
        return false;
    }
    // The gate closes after the slot: a slot that runs an event loop (a prompt) may
    // outlast the repeat timer, and the same press then goes on to the window, which
    // this sink also watches.  The slot may delete the window, and this sink with it.
    const QPointer<KeyboardSink> alive(this);
    if (signal)
        emit(this->*signal)();
    else if (numberSignal)
        emit(this->*numberSignal)(number);
    else if (digitSignal)
        emit(this->*digitSignal)(int(number));
    // Reached also when no signal was chosen, as for F without Control: a listed key closes the
    // gate either way.
    if (alive) {
        accepting_ = false;
        repeatTimer_.start();
    }
    // A local, so it can be returned even if the slot deleted the sink. Keys other than Tab go on
    // to the watched object.
    return eaten;
}

double KeyboardSink::addDigit(int d)
{
    if (d == kMinus) {
        // The sign is kept apart from the digits, so within an open entry minus may come late: 5,
        // minus, 3 gives 5, -5, -53.
        negative_ = !negative_;
    } else if (!entryOpen_) {
        whole_ = d == kPoint ? 0 : d;
        fraction_ = 0;
        // -1 means no point typed yet, 0 a point without digits after it, and above 0 the count of
        // fraction digits.
        places_ = d == kPoint ? 0 : -1;
    } else if (d == kPoint) {
        if (places_ < 0)
            places_ = 0;
    } else if (places_ >= 0) {
        // Further fraction digits are dropped, yet they still restart the timer below and keep the
        // entry open.
        if (places_ < kMaxPlaces) {
            fraction_ = fraction_ * 10 + d;
            ++places_;
        }
    } else {
        // Tested before multiplying, so the int cannot overflow: 214748364 followed by 7 gives
        // INT_MAX exactly, followed by 8 it is held at INT_MAX.
        whole_ = whole_ > (INT_MAX - d) / 10 ? INT_MAX : whole_ * 10 + d;
    }
    // Restarts a running timer, so the delay counts from the latest key, not from the first.
    numberTimer_.start();
    entryOpen_ = true;
    // The place count keeps leading zeros of the fraction: 12.05 is whole 12, fraction 5 and 2
    // places, hence 12 + 5 / 100.
    const double number = places_ > 0 ? whole_ + fraction_ / std::pow(10.0, places_) : double(whole_);
    return negative_ ? -number : number;
}

void KeyboardSink::numberDelayFired()
{
    // Only the flag drops; the next digit or point overwrites the whole part, the fraction and the
    // place count.
    entryOpen_ = false;
}

void KeyboardSink::keyRepeatDelayFired()
{
    accepting_ = true;
}

} // namespace hm
