#pragma once
// The about box's logging page: a form over the four keys of the logging settings file
// hm.ini in the user's product folder (logging, log.file, log.level.default,
// log.facilities), which setupLogging reads at the start of every program entry.  The
// only place that writes the file.
//
// The form shows the file's values, and the defaults for keys it lacks (all four when
// there is no file).  It writes when it is destroyed, and only after a field changed or
// Done was pressed: the lines of its four keys get the fields' values, keys the file
// lacks are added, and every other line stays as it was; the new file replaces the old
// one only once it is complete; a key's comment stays on its line.  A value holding "#"
// is not written, since the file would read it cut.  The about run saves before it
// deletes the box and shows a failure; one left to the destructor goes to standard error.
//
// GUI thread only.

#include "util/PathHelper.h"

#include <QWidget>

#include <array>
#include <string>

class QLineEdit;
class QPushButton;

namespace hm {

class HMINIInterface : public QWidget {
    Q_OBJECT

public:
    // The keys in the order of the file's lines, and their defaults.
    static constexpr int kKeys = 4;
    static const std::array<const char*, kKeys> keys;
    static const std::array<const char*, kKeys> defaults;

    // Creates the user's product folder when it is missing, and reads hm.ini: a file
    // the settings parser refuses raises its error (std::exception).
    explicit HMINIInterface(QWidget* parent = nullptr);
    ~HMINIInterface() override;

    // Writes hm.ini when a field changed or Done was pressed, once; the failure's
    // sentence, or nothing.
    std::string saveIfChanged();

signals:
    void backClickedSignal();
    void doneClickedSignal();

public slots:
    // The folder chooser (through the dialog layer); a chosen folder F makes log.file
    // F/hm_%%%%%%.log, a cancelled one changes nothing.
    void dirSelectClicked();
    void backClicked();
    void doneClicked();

private:
    void load();

    PathHelper paths;
    std::string iniPath;
    std::array<QLineEdit*, kKeys> edits{};
    QPushButton* browseButton = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* backButton = nullptr;
    bool changed = false;
};

} // namespace hm
