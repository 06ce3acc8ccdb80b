#pragma once
// The fixed-size progress window of the GUI programs: the product name and version in
// its title, the beaker picture, a headline, a progress bar, a status line and a Cancel
// button, at fixed positions (no layout).  It has no behaviour of its own: the owner
// sets the texts, the bar's range and value, and connects the Cancel button.
//
// GUI thread only.

#include "util/PathHelper.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace hm::util {

class HMProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 592;
    static constexpr int kHeight = 96;

    explicit HMProgressBar(QWidget* parent = nullptr);
    ~HMProgressBar() override;

    // Children of the widget, owned by it.
    QLabel* iconLabel;
    QLabel* headlineLabel;
    QProgressBar* progressBar;
    QLabel* statusLabel;
    QPushButton* cancelButton;

private:
    PathHelper paths;
};

// "Orvane · v" and the product version: the title of the product's windows.
QString productWindowTitle();

} // namespace hm::util
