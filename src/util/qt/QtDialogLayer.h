#pragma once
// The dialog layer of the running program: HMMessageBox for notices, questions and the
// name prompt, Qt's standard dialogs for folders and files, a QMessageBox for the
// fatal error.  Each call runs its dialog modally.  GUI thread only.

#include "util/qt/DialogLayer.h"

namespace hm::util {

class QtDialogLayer : public DialogLayer {
public:
    void information(const QString& text) override;
    int question(const QString& text) override;
    std::optional<QString> askText(const QString& text, const QString& proposed) override;
    QString existingDirectory(QWidget* parent, const QString& caption) override;
    QStringList openFileNames(QWidget* parent, const QString& caption, const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override;
    void critical(const QString& title, const QString& text, const QString& details) override;
};

} // namespace hm::util
