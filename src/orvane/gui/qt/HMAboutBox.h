#pragma once
// The filter plug-in's about window: a fixed 400 x 500 box with a page about the product
// (version, build date and revision, the open-source libraries with links to their
// terms) and a "Logging" button that turns the box to the logging settings form
// (HMINIInterface).  The form's "Back" turns back, its "Done" closes the box; so does
// Escape on either page.  The logging settings are written by saveLogging, else when the
// box is destroyed (see HMINIInterface).
//
// GUI thread only.

#include <QWidget>

#include <string>

class QKeyEvent;
class QPushButton;
class QStackedWidget;
class QTextBrowser;

namespace hm {

class HMINIInterface;

class HMAboutBox : public QWidget {
    Q_OBJECT

public:
    // Reads the logging settings: a malformed hm.ini raises the parser's error.
    explicit HMAboutBox(QWidget* parent = nullptr);

    // The logging form's write (HMINIInterface::saveIfChanged).
    std::string saveLogging();

public slots:
    void loggingClicked();
    void backFromLoggingClicked();
    void doneFromLoggingClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStackedWidget* stack = nullptr;
    QTextBrowser* browser = nullptr;
    HMINIInterface* loggingPage = nullptr;
    QPushButton* loggingButton = nullptr;
    QWidget* aboutPage = nullptr;
};

} // namespace hm
