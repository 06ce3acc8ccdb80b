/*
 * Implements the dialog interface by forwarding each call to HMMessageBox or to a standard Qt
 * dialog and returning its result. It holds no state between calls.
 */
#include "util/qt/QtDialogLayer.h"

#include "util/qt/HMMessageBox.h"

#include <QFileDialog>
#include <QMessageBox>

namespace hm::util {

void QtDialogLayer::information(const QString& text)
{
    HMMessageBox::information(text);
}

int QtDialogLayer::question(const QString& text)
{
    return HMMessageBox::question(text);
}

std::optional<QString> QtDialogLayer::askText(const QString& text, const QString& proposed)
{
    HMMessageBox box;
    box.setText(text);
    box.showLineEdit(true, proposed);
    // No value means cancelled or closed, which callers can tell apart from an accepted but empty
    // text.
    if (box.exec() != 1)
        return std::nullopt;
    return box.lineEditText();
}

QString QtDialogLayer::existingDirectory(QWidget* parent, const QString& caption)
{
    // The empty string gives no starting folder; a cancelled dialog returns an empty string.
    return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
}

QStringList QtDialogLayer::openFileNames(QWidget* parent, const QString& caption, const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, QString(), filter);
}

QString QtDialogLayer::saveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

void QtDialogLayer::critical(const QString& title, const QString& text, const QString& details)
{
    // The box has only a Close button, so there is no result to pass on.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Close);
    box.setInformativeText(details);
    box.exec();
}

} // namespace hm::util
