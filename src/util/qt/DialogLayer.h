#pragma once
// Every prompt the editor puts to the user, behind one interface: notices, questions,
// the name prompt, the folder and file dialogs and the fatal-error box.  The running
// program uses QtDialogLayer (the product's message boxes and Qt's standard dialogs);
// tests install a ScriptedDialogLayer, which answers from a queue, so that no test
// waits for a hand on a modal window.
//
// GUI thread only.

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace hm::util {

class DialogLayer {
public:
    virtual ~DialogLayer() = default;

    // A notice with one "Ok" button.
    virtual void information(const QString& text) = 0;
    // 1 for "Yes", 0 for "No" or a closed window.
    virtual int question(const QString& text) = 0;
    // A box with text and a line edit holding `proposed`: the edited text when the user
    // accepted, nothing when cancelled.
    virtual std::optional<QString> askText(const QString& text, const QString& proposed) = 0;
    // The standard folder dialog; empty when cancelled.
    virtual QString existingDirectory(QWidget* parent, const QString& caption) = 0;
    // The standard dialog for several existing files; empty when cancelled.
    virtual QStringList openFileNames(QWidget* parent, const QString& caption, const QString& filter) = 0;
    // The standard save dialog; empty when cancelled.
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    // A critical box with one Close button, for an error that ends the program.
    virtual void critical(const QString& title, const QString& text, const QString& details) = 0;

    // The layer in use: the installed one, else a process-wide QtDialogLayer.
    static DialogLayer& current();
    // Installs layer (null: back to the Qt one) and returns the one it replaces.  The
    // caller keeps the layer alive while it is installed.
    static DialogLayer* install(DialogLayer* layer);
};

} // namespace hm::util
