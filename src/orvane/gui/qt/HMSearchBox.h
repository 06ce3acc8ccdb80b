#pragma once
// The stylet library's search field with its clear button, drawn wholly by the
// application style.  GUI thread only.

#include <QLineEdit>

namespace hm {

class HMButton;

class HMSearchBox : public QLineEdit {
    Q_OBJECT
public:
    explicit HMSearchBox(QWidget* parent = nullptr);

    HMButton* clearButton;  // child of the box, shown while there is text

public slots:
    void maybeShowClearButton(const QString& text);
    // Clears the text, then emits textEdited(""), so listeners of the user's edits see
    // the clearing too.
    void clearAndEmit();

protected:
    void paintEvent(QPaintEvent* event) override;
    // Keeps the clear button at (width - 70, (height - 6) / 2), above the box.
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace hm
