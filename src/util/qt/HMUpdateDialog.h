#pragma once
// The fixed-size dialog that shows the version check's news: an HTML page in a text
// browser and a "Close" button.
//
// The page comes from a server, so the browser trusts none of it: pictures and other
// resources load only from the asset folder (by file name, e.g.
// "progress-bar-beaker-icon.png"), never from elsewhere on disk or the network; a
// clicked https: link opens in the system's browser and the dialog stays open; a link
// of any other scheme does nothing.
//
// GUI thread only.

#include "util/PathHelper.h"

#include <QDialog>

class QPushButton;
class QTextBrowser;
class QUrl;

namespace hm {

class HMUpdateDialog : public QDialog {
    Q_OBJECT
public:
    HMUpdateDialog(const QString& title, const QString& html, QWidget* parent = nullptr);
    ~HMUpdateDialog() override;

    QTextBrowser* textBrowser;
    QPushButton* closeButton;

private:
    void linkClicked(const QUrl& url);

    PathHelper paths;
};

} // namespace hm
