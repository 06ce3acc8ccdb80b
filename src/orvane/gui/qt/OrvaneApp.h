#pragma once
// The Qt application object of the editor's programs, and their last line of defence:
// every event passes through notify, which logs it and turns any error that escapes an
// event handler or a queued slot into a log entry, lines on the standard error stream
// and the panicking signal; then the event loop goes on.  It also keeps the asset
// folder the style and the canvases load their pictures from, and puts QSettings in
// the user's settings folder of PathHelper (inside HM_HOME when that is set).
//
// Threads: GUI thread only; panicking is emitted there, directly.

#include "orvane/gui/qt/ReturnCode.h"
#include "util/PathHelper.h"

#include <QApplication>
#include <QString>

#include <exception>
#include <string>

namespace hm {

class OrvaneApp : public QApplication {
    Q_OBJECT

public:
    // argc must outlive the object (QApplication keeps a reference to it).
    OrvaneApp(int& argc, char** argv);
    ~OrvaneApp() override;

    // The running application object; throws the HM_ASSERT error when there is none
    // or it is not an OrvaneApp.
    static OrvaneApp& running();

    void setPaths(PathHelper paths);
    std::wstring assetsDir() const { return assetsDir_; }

    bool notify(QObject* receiver, QEvent* event) override;

    // Stores the error's text as the message, prints it, then lastDitch.
    void reportException(const std::exception& error, ReturnCode code);
    // Logs and prints the code, sets priorException and resultCode, emits panicking.
    void lastDitch(ReturnCode code);

    bool priorException() const noexcept { return priorException_; }
    const QString& message() const noexcept { return message_; }
    ReturnCode resultCode() const noexcept { return resultCode_; }

signals:
    void panicking(QString message, hm::ReturnCode code);

public slots:
    void ovAppQuit();

private:
    bool priorException_ = false;
    QString message_;
    ReturnCode resultCode_ = RC_DONE;
    std::wstring assetsDir_;
};

} // namespace hm
