#pragma once
// Asks the update service, at most once per check period, whether a newer version
// exists, and keeps the answer in the "update" member of hm.prefs (the file the launcher
// panel and the installer share; only that member is this class's).
//
// The exchange: a form POST of version, hwuuid, platform and osver (the three machine
// fields only when the machine has an identifier, and then the product's own name-based
// one, never the system's), over https only: a configured address of another scheme
// gives way to the built-in one.  Certificates are checked as the process's TLS
// configuration says and never ignored; redirects are not followed (a 3xx is a failed
// request); a transfer stalls out after 30 s; a reply over 64 KiB is dropped.  The reply
// is a JSON object carrying version, short and long, or a plain version of digits and
// dots (at most 32 characters).  Anything else is logged and taken as a failed request:
// lastcheck is still stored and versionInfoUpdated() still comes.  Logs name only the
// scheme, host and path of an address.
//
// GUI thread only; the replies arrive as signals on it.  One request at a time, from the
// one start().

#include <boost/property_tree/ptree.hpp>

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <string>

class QNetworkAccessManager;

namespace hm {

class VersionChecker : public QObject {
    Q_OBJECT
public:
    // The built-in address (a build setting) and the running machine.
    explicit VersionChecker(QObject* parent = nullptr);
    // Another built-in address and a folder that stands for "/" when the machine's
    // identifier and system version are read (tests).
    VersionChecker(const QUrl& builtInUrl, const std::filesystem::path& machineRoot, QObject* parent = nullptr);
    ~VersionChecker() override;

    // Reads the cache and schedules runRequest() in 1000 ms; a second call does nothing.
    void start();
    // 0 version, 1 short, 2 long, 3 lastcheck, 4 checkperiod, 5 versionurl; empty for
    // an absent key or any other n.
    QString getVersionInfo(int n) const;
    // So that the next start asks at once: lastcheck becomes the epoch in the file.  Only
    // while no news is known (with a version known there is nothing to ask for).  False
    // when the file could not be written (logged; the old file stays).
    bool resetLastCheck();

    // The "update" member of hm.prefs.  readCache throws when the file does not parse;
    // writeCache re-reads the file under its lock and changes only version, short, long
    // and lastcheck, and answers false (logged, the old file kept) when it cannot write.
    void readCache();
    bool writeCache();
    // Copies one key; an absent one is logged and leaves the target as it was.
    static void copyValue(const boost::property_tree::ptree& source, boost::property_tree::ptree& target,
                          const std::string& key);

    static constexpr qint64 kMaxReplyBytes = 64 * 1024;
    static constexpr int kTransferTimeoutMs = 30000;

signals:
    void versionInfoUpdated();

public slots:
    void runRequest();
    void finished(QNetworkReply* reply);
    void error(QNetworkReply::NetworkError code);
    void sslErrors(QNetworkReply* reply, const QList<QSslError>& errors);

private:
    // The configured address when it is https, else the built-in one.
    QUrl serviceUrl() const;
    QByteArray formBody() const;
    // The reply's text, trimmed; empty when the request failed or the reply was too long.
    std::string replyText(QNetworkReply* reply);
    // The checker's news from a reply's text; false (logged) when it is neither form.
    bool takeNews(const std::string& text);
    void dropRequest();

    QUrl builtInUrl_;
    std::filesystem::path machineRoot_;
    bool started_ = false;
    QNetworkAccessManager* manager_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    bool tooLarge_ = false;
    boost::property_tree::ptree info_;
};

// The address with only its scheme, host and path, for logs.
std::string loggableUrl(const QUrl& url);

} // namespace hm
