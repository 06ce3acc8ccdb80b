// The news dialog shows a page from a server: it may show the asset folder's pictures
// and hand https links to the system's browser, and nothing else.

#include "util/qt/HMUpdateDialog.h"

#include "util/qt/SolidAsset.h"

#include <QDesktopServices>
#include <QFile>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <gtest/gtest.h>

namespace hm {
namespace {

// Stands in for the system's browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // The desktop services call this by its name, "open", so it must stay a slot that takes one
    // QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

TEST(HMUpdateDialogTest, PicturesComeOnlyFromTheAssetFolder)
{
    // Two distinct colours let a grab of the page tell which picture, if either, was drawn.
    const QColor asset(200, 20, 40), outside(20, 40, 200);
    test::writeSolidAsset("news.png", asset, QSize(40, 40));
    // A picture beside the asset folder, reachable by path or by climbing out.
    const QString outsidePath = test::writeSolidAsset("../outside.png", outside, QSize(40, 40));
    struct Case {
        QString src;
        QColor colour;
        bool shown;
    };
    // The outside picture is tried by a climbing path, an absolute path and a file URL. The https
    // address ends in the name of a real asset, which must not be shown in its place.
    const Case cases[] = {
        {"news.png", asset, true},
        {"../outside.png", outside, false},
        {outsidePath, outside, false},
        {QUrl::fromLocalFile(outsidePath).toString(), outside, false},
        {"https://news.invalid/news.png", asset, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src.toStdString());
        HMUpdateDialog dialog("News", "<p><img src=\"" + c.src.toHtmlEscaped() + "\"></p>");
        dialog.show();
        EXPECT_EQ(test::showsColour(dialog.textBrowser->viewport()->grab().toImage(), c.colour), c.shown);
    }
    // It lies beside the asset folder, so it is removed by hand.
    QFile::remove(outsidePath);
}

TEST(HMUpdateDialogTest, OnlyHttpsLinksGoToTheSystemBrowser)
{
    UrlRecorder browser;
    // All four schemes lead to the recorder, so a link wrongly passed on is noted and starts no
    // real program.
    for (const char* scheme : {"https", "http", "file", "mailto"})
        QDesktopServices::setUrlHandler(scheme, &browser, "open");
    const char* links[] = {"https://news.invalid/1.3.4", "http://news.invalid/", "file:///etc/passwd",
                           "mailto:a@news.invalid"};
    for (const char* link : links) {
        SCOPED_TRACE(link);
        browser.opened.clear();
        HMUpdateDialog dialog("News", QString("<a href=\"%1\">WWWWWWWWWWWWWWWWWWWWWWWW</a>").arg(link));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The long run of W's makes the link wide enough to lie under this point near the top left
        // corner.
        QTest::mouseClick(dialog.textBrowser->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
        const bool https = QUrl(link).scheme() == "https";
        EXPECT_EQ(browser.opened, https ? QList<QUrl>{QUrl(link)} : QList<QUrl>{});
        EXPECT_TRUE(dialog.isVisible());
        // The click must not make the text browser load the link as its own page either.
        EXPECT_TRUE(dialog.textBrowser->source().isEmpty());
    }
    // The handlers hold for the whole process, while the recorder dies with this test.
    for (const char* scheme : {"https", "http", "file", "mailto"})
        QDesktopServices::unsetUrlHandler(scheme);
}

} // namespace
} // namespace hm

#include "HMUpdateDialogTest.moc"
