/*
 * Builds a dialog out of child widgets and nested layouts, which setText and showLineEdit then
 * adapt before exec shows it. The two button slots end the dialog with the number that exec hands
 * back. Both static helpers make a box on the stack, adjust its buttons, take the line edit out
 * and run it, so nothing outlives the call.
 */
#include "util/qt/HMMessageBox.h"

#include "util/qt/AssetFolder.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hm::util {

namespace {

// Made at the first call rather than at program start, because a QFont needs the application
// object to exist.
const QFont& boxFont()
{
    static const QFont font(QStringLiteral("Verdana"), 10);
    return font;
}

} // namespace

HMMessageBox::HMMessageBox(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags),
      iconLabel(new QLabel(this)),
      textLabel(new QLabel(this)),
      lineEdit(new QLineEdit(this)),
      okButton(new QPushButton(QStringLiteral("Ok"), this)),
      cancelButton(new QPushButton(QStringLiteral("Cancel"), this)),
      outerLayout(new QHBoxLayout),
      textLayout(new QVBoxLayout),
      buttonLayout(new QHBoxLayout)
{
    iconLabel->setFixedSize(84, 85);
    iconLabel->setPixmap(assetPixmap(paths, kBeakerPicture));
    textLabel->resize(465, 20);
    textLabel->setFont(boxFont());
    lineEdit->resize(200, 20);
    lineEdit->setFont(boxFont());
    okButton->setFont(boxFont());
    cancelButton->setFont(boxFont());
    connect(okButton, &QPushButton::clicked, this, &HMMessageBox::okClicked);
    connect(cancelButton, &QPushButton::clicked, this, &HMMessageBox::cancelClicked);

    // The stretch takes all spare width, which pushes both buttons to the right edge.
    buttonLayout->addStretch(100);
    buttonLayout->addWidget(cancelButton);
    buttonLayout->addWidget(okButton);
    textLayout->setContentsMargins(5, 5, 5, 5);
    textLayout->addWidget(textLabel);
    textLayout->addWidget(lineEdit);
    textLayout->addLayout(buttonLayout);
    outerLayout->setContentsMargins(5, 5, 5, 5);
    outerLayout->addWidget(iconLabel);
    outerLayout->addLayout(textLayout);
    // The layouts were made without a parent; addLayout and this call give them their owner.
    setLayout(outerLayout);
}

HMMessageBox::~HMMessageBox() = default;

void HMMessageBox::setText(const QString& text)
{
    // The measuring box only sets where lines wrap: the result may be taller than it.
    const QRect bounds =
        QFontMetrics(textLabel->font()).boundingRect(QRect(0, 0, 300, 100), Qt::TextWordWrap, text);
    textLabel->setFixedSize(bounds.width(), bounds.height());
    textLabel->setWordWrap(true);
    // Callers pass file and recipe names: escaped, so that markup in them shows as written.
    QString shown = text.toHtmlEscaped();
    // Must follow the escaping, or the added tags would be escaped too: "a<b", a newline and "c"
    // become "a&lt;b<br>c".
    shown.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    textLabel->setText(QStringLiteral("<font color='#4d4d4d'>") + shown + QStringLiteral("</font>"));
}

void HMMessageBox::showLineEdit(bool on, const QString& text)
{
    if (on) {
        lineEdit->setText(text);
        lineEdit->selectAll();
        return;
    }
    // indexOf gives -1 once the line edit has been removed, so switching it off again adds no
    // second gap.
    if (textLayout->indexOf(lineEdit) < 0)
        return;
    lineEdit->hide();
    textLayout->removeWidget(lineEdit);
    // With the line edit gone, the label is item 0 and the button row item 1, so the space lands
    // between them.
    textLayout->insertSpacing(1, 20);
}

QString HMMessageBox::lineEditText() const
{
    return lineEdit->text();
}

void HMMessageBox::okClicked()
{
    done(1);
}

void HMMessageBox::cancelClicked()
{
    done(0);
}

void HMMessageBox::information(const QString& text)
{
    HMMessageBox box;
    box.setText(text);
    box.okButton->setText(QStringLiteral("Ok"));
    box.cancelButton->hide();
    box.showLineEdit(false);
    box.exec();
}

int HMMessageBox::question(const QString& text)
{
    HMMessageBox box;
    box.setText(text);
    box.okButton->setText(QStringLiteral("Yes"));
    box.cancelButton->setText(QStringLiteral("No"));
    box.showLineEdit(false);
    // Closing the window rejects the dialog, which gives 0, the same as "No".
    return box.exec() == 1 ? 1 : 0;
}

} // namespace hm::util
