#pragma once
// The product's modal message box: the beaker picture, a word-wrapped grey message, an
// optional line edit and two buttons (Cancel, then the accepting one at the right).
// exec() gives 1 for the accepting button and 0 for Cancel or a closed window.
//
// The message is plain text: markup in it shows as written.  GUI thread only.

#include "util/PathHelper.h"

#include <QDialog>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace hm::util {

class HMMessageBox : public QDialog {
    Q_OBJECT
public:
    explicit HMMessageBox(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~HMMessageBox() override;

    // Shows text (plain) in grey; the label is as wide as the text's lines wrapped at
    // 300 pixels and as tall as they need.
    void setText(const QString& text);
    // On: the line edit holds text, all of it selected.  Off: the line edit is gone and
    // 20 pixels of space take its place.
    void showLineEdit(bool on, const QString& text = QString());
    QString lineEditText() const;

    // A notice with one "Ok" button; returns when it is closed.
    static void information(const QString& text);
    // "Yes" (1) and "No" (0); a closed window is 0.
    static int question(const QString& text);

    QLabel* iconLabel;
    QLabel* textLabel;
    QLineEdit* lineEdit;
    QPushButton* okButton;
    QPushButton* cancelButton;

public slots:
    void okClicked();
    void cancelClicked();

private:
    QHBoxLayout* outerLayout;
    QVBoxLayout* textLayout;
    QHBoxLayout* buttonLayout;
    PathHelper paths;
};

} // namespace hm::util
