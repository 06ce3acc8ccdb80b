/*
 * Asks the update service for news at most once per period and keeps the answer in the "update"
 * section of the preferences file. start loads that section into info_ and schedules runRequest,
 * which either reports the cached news at once or posts a form. The reply comes back through
 * finished, which reads it, drops the request, takes over the news, saves and signals. Both ways
 * end in versionInfoUpdated, after which getVersionInfo gives the values. manager_ is set only
 * while a request is in flight, and that guards against a second one.
 */
#include "util/qt/VersionChecker.h"

#include "util/MachineInfo.h"
#include "util/PathHelper.h"
#include "util/escapeControlChars.h"
#include "util/log/Log.h"
#include "util/log/Severities.h"
#include "util/prefs/PrefsFile.h"
#include "util/qt/ClientVersion.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>

#ifndef HM_VERSION_CHECK_URL
// Applies only if the build defines no address of its own; the download page below works the same
// way.
#define HM_VERSION_CHECK_URL "https://updates.hollowmere.invalid/version/orvane1.php"
#endif
#ifndef HM_DOWNLOAD_PAGE_URL
#define HM_DOWNLOAD_PAGE_URL "https://www.hollowmere.invalid/orvane/download"
#endif

namespace hm {

namespace {

namespace pt = boost::property_tree;

// getVersionInfo takes a position in this list, from 0 for "version" to 5 for "versionurl", so
// reordering it changes what callers get.
constexpr const char* kKeys[] = {"version", "short", "long", "lastcheck", "checkperiod", "versionurl"};
// Must stay readable with kIsoBasic, as runRequest parses it with that format.
constexpr const char* kEpoch = "19700101T000000";
constexpr const char* kIsoBasic = "yyyyMMdd'T'HHmmss";
constexpr int32_t kDefaultPeriod = 86400;
constexpr std::size_t kMaxVersionLength = 32;

// Keys are single names: no path separator may split them.
pt::ptree::path_type key(const std::string& name)
{
    return pt::ptree::path_type(name, '\0');
}

std::optional<std::string> valueOf(const pt::ptree& tree, const std::string& name)
{
    const auto value = tree.get_optional<std::string>(key(name));
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

// Drops the milliseconds, which the stored text form has no room for.
QDateTime nowInSeconds()
{
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return now;
}

// Accepts 1 to 32 digits and dots: "1.2.3" passes, "v1.2" does not. This keeps other text out of
// the headline that takeNews builds.
bool isPlainVersion(const std::string& text)
{
    if (text.empty() || text.size() > kMaxVersionLength)
        return false;
    for (char c : text)
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return false;
    return true;
}

std::string newsPage()
{
    return std::string("<body text=\"#4d4d4f\" style=\"font-size:14px;font-weight:normal;\">"
                       "<p align=\"center\" style=\"text-align:center;\"><img src=\"progress-bar-beaker-icon.png\"></p>"
                       "<p>A new version of Orvane is available! Visit the <a href=\"") +
           HM_DOWNLOAD_PAGE_URL + "\">Orvane download page</a> to download it.</p></body>";
}

std::filesystem::path prefsPath()
{
    return PathHelper::toPath(PathHelper().prefsFile);
}

} // namespace

// Leaves out user name, password, port, query and fragment, so none of them reaches the log.
std::string loggableUrl(const QUrl& url)
{
    return (url.scheme() + "://" + url.host() + url.path()).toStdString();
}

VersionChecker::VersionChecker(QObject* parent)
    : VersionChecker(QUrl(QStringLiteral(HM_VERSION_CHECK_URL)), "/", parent)
{
}

VersionChecker::VersionChecker(const QUrl& builtInUrl, const std::filesystem::path& machineRoot, QObject* parent)
    : QObject(parent), builtInUrl_(builtInUrl), machineRoot_(machineRoot)
{
    HM_LOG(UTIL_INFO, "VersionChecker::ctor ", logging::formatPointer(this));
}

VersionChecker::~VersionChecker()
{
    HM_LOG(UTIL_INFO, "VersionChecker::dtor ", logging::formatPointer(this));
    // A request in flight ends here without reaching the slots of a half-destroyed object.
    if (manager_) {
        // Deleting the manager also deletes its reply, and either could still signal on the way,
        // so both are disconnected first.
        manager_->disconnect(this);
        if (reply_)
            reply_->disconnect(this);
        delete manager_;
    }
}

void VersionChecker::start()
{
    HM_LOG(UTIL_INFO, "VersionChecker::start ", logging::formatPointer(this));
    if (started_) {
        HM_LOG(UTIL_ALERT, "VersionChecker::start ", logging::formatPointer(this),
               " called unexpectedly.  Doing nothing.");
        return;
    }
    // Set before the cache is read, so a failed read still counts as started.
    started_ = true;
    try {
        // A broken preferences file must not stop the check: without a stored time, runRequest
        // treats the check as due.
        readCache();
    } catch (const std::exception& e) {
        HM_LOG(UTIL_EMERGENCY, "start caught ", e.what());
    } catch (...) {
        HM_LOG(UTIL_EMERGENCY, "start caught other exception");
    }
    // Runs from the event loop a second later, so callers can connect to versionInfoUpdated after
    // start returns. With this as context, the call is dropped if the object is gone by then.
    QTimer::singleShot(1000, this, &VersionChecker::runRequest);
    HM_LOG(UTIL_INFO, "VersionChecker::start ", logging::formatPointer(this), " done");
}

QString VersionChecker::getVersionInfo(int n) const
{
    // An index outside the list gives an empty name and so an empty result, not an error.
    const std::string name = n >= 0 && n < int(std::size(kKeys)) ? kKeys[n] : "";
    const std::string value = name.empty() ? std::string() : valueOf(info_, name).value_or(std::string());
    HM_LOG(UTIL_INFO, "VersionChecker::getVersionInfo ", name, "=", value);
    return QString::fromStdString(value);
}

// Lets the next check run early by moving the last one back to 1970, but only while no version is
// known. True means saved or nothing to do; false means that the write failed.
bool VersionChecker::resetLastCheck()
{
    if (!valueOf(info_, "version").value_or(std::string()).empty()) {
        HM_LOG(UTIL_INFO, "VersionChecker::resetLastCheck: a version is known, nothing to reset");
        return true;
    }
    info_.put(key("lastcheck"), kEpoch);
    return writeCache();
}

void VersionChecker::readCache()
{
    HM_LOG(UTIL_INFO, "VersionChecker::readCache ");
    const std::filesystem::path path = prefsPath();
    std::error_code ec;
    // No file yet is normal and leaves info_ empty; a file that cannot be read throws, and start
    // logs it.
    if (!std::filesystem::exists(path, ec))
        return;
    pt::ptree root;
    if (!prefs::readTree(path, root))
        throw std::runtime_error("cannot read or parse " + path.string());
    const auto update = root.get_child_optional(key("update"));
    if (!update)
        return;
    for (const char* name : {"lastcheck", "checkperiod", "versionurl", "version", "short", "long"})
        copyValue(*update, info_, name);
}

bool VersionChecker::writeCache()
{
    HM_LOG(UTIL_INFO, "VersionChecker::writeCache ");
    try {
        prefs::updateTree(prefsPath(), [&](pt::ptree& root) {
            // get_child throws on a missing section, so an empty one is added first.
            if (!root.get_child_optional(key("update")))
                root.put_child(key("update"), pt::ptree());
            pt::ptree& update = root.get_child(key("update"));
            // "checkperiod" and "versionurl" are read but not written back, so this never
            // overwrites those settings in the file.
            for (const char* name : {"version", "short", "long", "lastcheck"})
                copyValue(info_, update, name);
        });
        return true;
    } catch (const std::exception& e) {
        HM_LOG(UTIL_CRITICAL, "VersionChecker::writeCache failed: ", e.what());
        return false;
    }
}

// A missing source value makes get throw; that is logged and the target keeps what it had. One
// absent key therefore does not stop the callers' loops.
void VersionChecker::copyValue(const pt::ptree& source, pt::ptree& target, const std::string& name)
{
    HM_LOG(UTIL_INFO, "VersionChecker::copyValue ", name);
    try {
        const std::string value = source.get<std::string>(key(name));
        HM_LOG(UTIL_DEBUG, " val=", value);
        target.put(key(name), value);
    } catch (const pt::ptree_error& e) {
        HM_LOG(UTIL_NOTICE, "copyValue caught ", e.what());
    } catch (...) {
        HM_LOG(UTIL_NOTICE, "Caught some other error in copyValue");
    }
}

// A configured address counts only if it parses strictly, uses https and names a host. Anything
// else falls back to the built-in one.
QUrl VersionChecker::serviceUrl() const
{
    const auto configured = valueOf(info_, "versionurl");
    if (!configured)
        return builtInUrl_;
    const QUrl url(QString::fromStdString(*configured), QUrl::StrictMode);
    if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        return url;
    HM_LOG(UTIL_WARNING, "VersionChecker: the configured address ", loggableUrl(url),
           " is not https; using the built-in one");
    return builtInUrl_;
}

QByteArray VersionChecker::formBody() const
{
    using Field = std::pair<QByteArray, QByteArray>;
    QList<Field> fields{Field("version", clientVersion)};
    try {
        const util::MachineInfo machine(machineRoot_);
        // The three machine fields go together: without an identifier the form carries only the
        // version.
        if (!machine.machineGuid.empty()) {
            fields.append(Field("hwuuid", QByteArray::fromStdString(machine.machineGuid)));
            fields.append(Field("platform", "linux"));
            fields.append(Field("osver", QByteArray::fromStdString(machine.osVersion2)));
        }
    } catch (const std::exception& e) {
        HM_LOG(UTIL_NOTICE, "VersionChecker: no machine information: ", e.what());
    }
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Encoding keeps a value from breaking the form apart: "a b&c" goes out as "a%20b%26c".
        // The names are plain literals and need none.
        body += name + '=' + value.toPercentEncoding();
    }
    return body;
}

void VersionChecker::runRequest()
{
    HM_LOG(UTIL_NOTICE, "VersionChecker::runRequest ", logging::formatPointer(this));
    if (manager_) {
        HM_LOG(UTIL_ALERT, "VersionChecker::runRequest ", logging::formatPointer(this),
               " called unexpectedly.  Doing nothing.");
        return;
    }
    // A missing or unreadable time counts as 1970, which makes the check due.
    QDateTime last = QDateTime::fromString(kEpoch, kIsoBasic);
    if (const auto text = valueOf(info_, "lastcheck")) {
        const QDateTime parsed = QDateTime::fromString(QString::fromStdString(*text), kIsoBasic);
        if (parsed.isValid())
            last = parsed;
    }
    const int32_t period = prefs::parseInt(valueOf(info_, "checkperiod").value_or(std::string()), kDefaultPeriod);
    const QDateTime now = nowInSeconds();
    // After a check at noon with a period of 86400, 11:59:59 the next day is too early and
    // 12:00:00 is due. When it is too early, the signal still goes out so that listeners pick up
    // the cached news.
    if (now < last.addSecs(period)) {
        emit versionInfoUpdated();
        return;
    }
    // Noted before the outcome is known; finished saves it even after a failure, so an unreachable
    // service is not asked again until the period is over.
    info_.put(key("lastcheck"), now.toString(kIsoBasic).toStdString());

    const QUrl url = serviceUrl();
    HM_LOG(UTIL_NOTICE, "VersionChecker URL ", loggableUrl(url));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // Asks for an uncompressed body, so that the size limit counts the bytes really handled.
    request.setRawHeader("Accept-Encoding", "identity");
    // A redirect is not followed; its 3xx status is then turned down in replyText.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);

    manager_ = new QNetworkAccessManager(this);
    connect(manager_, &QNetworkAccessManager::finished, this, &VersionChecker::finished);
    connect(manager_, &QNetworkAccessManager::sslErrors, this, &VersionChecker::sslErrors);
    tooLarge_ = false;
    reply_ = manager_->post(request, formBody());
    if (reply_) {
        connect(reply_, &QNetworkReply::errorOccurred, this, &VersionChecker::error);
        // Stop a long reply as it comes, not once it is all in memory.
        connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            // total is -1 while the length is unknown, so the received count is checked as well.
            // The flag is set before abort because abort can run finished at once, which reads the
            // flag and clears reply_.
            if ((received > kMaxReplyBytes || total > kMaxReplyBytes) && reply_ && !tooLarge_) {
                tooLarge_ = true;
                reply_->abort();
            }
        });
    } else {
        HM_LOG(UTIL_NOTICE, "VersionChecker::runRequest ", logging::formatPointer(this), " NULL QNetworkReply");
        // Without a reply finished will never run, so the clean-up and the signal happen here.
        dropRequest();
        emit versionInfoUpdated();
    }
    HM_LOG(UTIL_NOTICE, "VersionChecker::runRequest ", logging::formatPointer(this), " done");
}

// Returns the trimmed body, or an empty string for every kind of failure.
std::string VersionChecker::replyText(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Checked before the error, since the abort sets one too and the log should name the real
    // cause.
    if (tooLarge_) {
        HM_LOG(UTIL_NOTICE, "VersionChecker::finished the reply is over ", kMaxReplyBytes, " bytes");
        return {};
    }
    if (reply->error() != QNetworkReply::NoError)
        return {};
    // A reply without a status reads as 0 and is refused here as well.
    if (status < 200 || status > 299) {
        HM_LOG(UTIL_NOTICE, "VersionChecker::finished HTTP status ", status, " is no answer");
        return {};
    }
    HM_LOG(UTIL_INFO, "VersionChecker::finished reading reply");
    std::string text;
    char chunk[4096];
    for (;;) {
        const qint64 n = reply->read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        text.append(chunk, std::size_t(n));
        // Counts again what was really read: a body of exactly the limit passes, one byte more
        // does not.
        if (qint64(text.size()) > kMaxReplyBytes) {
            HM_LOG(UTIL_NOTICE, "VersionChecker::finished the reply is over ", kMaxReplyBytes, " bytes");
            return {};
        }
    }
    HM_LOG(UTIL_INFO, "VersionChecker::finished done reading reply (", text.size(), " bytes)");
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t first = 0, end = text.size();
    // For " 1.2" followed by CR and LF, first stops at 1 and end at 4, leaving "1.2". A body of
    // blanks only ends with both equal and gives an empty string.
    while (first < end && blank(text[first]))
        ++first;
    while (end > first && blank(text[end - 1]))
        --end;
    HM_LOG(UTIL_INFO, "VersionChecker::finished reply converted to string");
    return text.substr(first, end - first);
}

// text must not be empty, because front() is read at once; finished checks that before calling.
bool VersionChecker::takeNews(const std::string& text)
{
    pt::ptree news;
    if (text.front() == '{') {
        if (!prefs::parseTree(text, news)) {
            HM_LOG(UTIL_WARNING, "VersionChecker::finished the reply is no JSON object it can read");
            return false;
        }
    } else if (isPlainVersion(text)) {
        news.put(key("version"), text);
        news.put(key("short"), "New version available: " + text);
        news.put(key("long"), newsPage());
    } else {
        HM_LOG(UTIL_WARNING, "VersionChecker::finished the reply is neither a version nor JSON");
        return false;
    }
    // Only these three are taken over, so a reply cannot change the check period, the last check
    // time or the service address.
    for (const char* name : {"version", "short", "long"})
        copyValue(news, info_, name);
    return true;
}

// Usually runs inside a signal of these very objects, so they are deleted later, from the event
// loop. Disconnecting first keeps late signals out, and the null pointers allow a new request.
void VersionChecker::dropRequest()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->deleteLater();
        reply_ = nullptr;
    }
    if (manager_) {
        manager_->disconnect(this);
        manager_->deleteLater();
        manager_ = nullptr;
    }
}

void VersionChecker::finished(QNetworkReply* reply)
{
    HM_LOG(UTIL_NOTICE, "VersionChecker::finished ", logging::formatPointer(this));
    // The body has to be read before the reply is closed and dropped.
    const std::string text = replyText(reply);
    reply->close();
    if (reply != reply_) {
        reply->disconnect(this);
        reply->deleteLater();
    }
    dropRequest();
    HM_LOG(UTIL_NOTICE, "VersionChecker::finished ", logging::formatPointer(this), ", got ",
           util::escapeControlChars(text));
    if (!text.empty())
        takeNews(text);
    // Saved even without news, because the time of this check must be kept.
    writeCache();
    // Comes last, so listeners find the news in place and no request pending.
    emit versionInfoUpdated();
    HM_LOG(UTIL_NOTICE, "VersionChecker::finished ", logging::formatPointer(this), " done");
}

void VersionChecker::error(QNetworkReply::NetworkError code)
{
    // An unreachable update service is normal use: the log has it, the terminal not.
    HM_LOG(UTIL_EMERGENCY, "VersionChecker::error ", logging::formatPointer(this), " network error ", int(code),
           " while checking for new version");
}

// Only logs: the errors are not ignored, so Qt fails the request and finished still follows.
void VersionChecker::sslErrors(QNetworkReply*, const QList<QSslError>& errors)
{
    HM_LOG(UTIL_NOTICE, "SSL errors while checking for new version");
    for (const QSslError& e : errors)
        HM_LOG(UTIL_NOTICE, "  ", e.errorString().toStdString());
}

} // namespace hm
