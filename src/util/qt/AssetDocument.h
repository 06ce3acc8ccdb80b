#pragma once
// A rich-text document whose pictures and style sheets are the asset folder's files and
// nothing else, read through the product's open (util::readRegularFile): a FIFO in the
// folder is refused, not waited on, and a page cannot name a file outside the folder.
// The document itself refuses (a plain one reads any local file the page names when
// its browser gives nothing); a picture it refuses or cannot decode is a transparent
// pixel: given a null image, Qt's image handler would load the name as a path itself.
// GUI thread only.

#include <QByteArray>
#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace hm::util {

class AssetDocument : public QTextDocument {
public:
    AssetDocument(const QString& folder, QObject* parent);

    QVariant loadResource(int type, const QUrl& name) override;

private:
    // Only a relative reference without scheme or host names an asset; its canonical path
    // must stay inside the folder (no "..", no link leading out).  Null when refused.
    QByteArray assetBytes(const QUrl& name) const;

    QString folder_;
};

} // namespace hm::util
