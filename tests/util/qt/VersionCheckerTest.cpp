// The version check against a TLS server of the test's own on 127.0.0.1, whose
// certificate is made now and trusted by this process only: what each kind of reply
// leaves in hm.prefs (and that the other members stay), an untrusted certificate, an
// address that is not https, the form's fields, and the check period.

#include "util/qt/VersionChecker.h"

#include "util/MachineInfo.h"
#include "util/PathHelper.h"
#include "util/prefs/PrefsFile.h"

#include <QDateTime>
#include <QFile>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>

namespace hm {
namespace {

namespace fs = std::filesystem;
namespace pt = boost::property_tree;

// Fills in a pattern such as /tmp/hm-vc-root-XXXXXX and creates that folder with a unique suffix
// in place of the six X's. The caller owns the folder and has to remove it.
fs::path makeTempDir(const char* stem)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    // mkdtemp writes the suffix into the buffer it is given, so the pattern must be a writable
    // string, and after success it holds the real path that is returned.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Creates the parent folders first, since an ofstream does not. Opening truncates, so a second
// call replaces the earlier content, and the temporary stream closes at the end of the statement,
// before a checker reads the file.
void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Two self-signed certificates for 127.0.0.1, made once per process: the first is
// trusted by this process's default TLS configuration, the second by nobody.
struct Certificates {
    // Initialised before the constructor body runs, which needs the folder for the key and
    // certificate files.
    fs::path dir = makeTempDir("hm-vc-certs");
    QSslConfiguration trusted, untrusted;

    Certificates()
    {
        // Makes one key and certificate pair and returns a server configuration holding both. A
        // failing openssl command throws, so no test goes on with an empty certificate.
        const auto make = [&](const std::string& name) {
            const std::string d = dir.string();
            // The address stands in subjectAltName because a client connecting to an IP address
            // compares it with the IP entries there. The -nodes option leaves the key unencrypted,
            // so QSslKey can read it without a passphrase.
            const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
                                        " -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
                                        d + "/" + name + ".key -out " + d + "/" + name + ".pem >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0)
                throw std::runtime_error("openssl failed");
            QFile cert(QString::fromStdString(d + "/" + name + ".pem")), key(QString::fromStdString(d + "/" + name + ".key"));
            cert.open(QIODevice::ReadOnly);
            key.open(QIODevice::ReadOnly);
            QSslConfiguration server = QSslConfiguration::defaultConfiguration();
            server.setLocalCertificate(QSslCertificate(cert.readAll()));
            server.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
            // The server asks the client for no certificate; the check under test is the client's
            // check of the server.
            server.setPeerVerifyMode(QSslSocket::VerifyNone);
            return server;
        };
        trusted = make("trusted");
        untrusted = make("untrusted");
        QSslConfiguration client = QSslConfiguration::defaultConfiguration();
        // This one line is the difference between the two certificates: the second is made the
        // same way but never added. The default configuration applies to connections set up later,
        // so this has to happen before a checker sends its request.
        client.addCaCertificate(trusted.localCertificate());
        QSslConfiguration::setDefaultConfiguration(client);
    }
    ~Certificates() { fs::remove_all(dir); }
};

// The local static is built at the first call and destroyed at process exit, which removes the
// folder. If the constructor throws, the next call tries again.
const Certificates& certificates()
{
    static Certificates certs;
    return certs;
}

// Answers every request with one canned reply and records what came.
class FakeService {
public:
    // A null pointer gives a plain HTTP server, any other a TLS server with that configuration.
    // The lambdas connected here capture this, so the object must stay at its address while the
    // server lives.
    explicit FakeService(const QSslConfiguration* tls)
    {
        if (tls) {
            auto* server = new QSslServer;
            server->setSslConfiguration(*tls);
            server_.reset(server);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        // Port 0 lets the system choose a free port, so parallel runs do not collide; url() reads
        // the chosen port back.
        server_->listen(QHostAddress::LocalHost, 0);
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection())
                serve(socket);
        });
        // A handshake that fails never becomes a pending connection: count it here.
        if (auto* ssl = qobject_cast<QSslServer*>(server_.get()))
            QObject::connect(ssl, &QSslServer::startedEncryptionHandshake, [this](QSslSocket*) { ++connections; });
    }

    QString url(const char* path = "/version/orvane1.php") const
    {
        return QString("%1://127.0.0.1:%2%3")
            .arg(qobject_cast<QSslServer*>(server_.get()) ? "https" : "http")
            .arg(server_->serverPort())
            .arg(path);
    }

    // Sent byte for byte, status line included, so a test must set it before the request arrives.
    QByteArray reply;
    // Counts TLS handshakes started, or accepted sockets on a plain server. It can therefore be 1
    // while heads is empty, when the client broke off the handshake.
    int connections = 0;
    // Both lists grow together, so the same index in each belongs to the same request.
    QList<QByteArray> heads, bodies;

private:
    // Collects one request from the socket, records it, sends the canned reply and closes. It runs
    // from signals on the test's own thread, so it makes progress only while the test runs an
    // event loop.
    void serve(QTcpSocket* socket)
    {
        // A TLS connection was already counted when its handshake started; counting it here too
        // would give 2 for one request.
        if (!qobject_cast<QSslServer*>(server_.get()))
            ++connections;
        // A request may arrive in several pieces. The lambda shares ownership of the buffer, which
        // keeps the bytes between calls until the socket is deleted.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            qsizetype length = 0;
            // The prefix "content-length:" is 15 characters long, and trimmed() drops the carriage
            // return left by splitting at the newline. Without such a header the length stays 0
            // and the body counts as empty.
            for (const QByteArray& line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            // Waits for the whole body: with a head of 100 bytes and a length of 13, nothing is
            // recorded until 117 bytes are there, the 4 being the blank line's separator.
            if (buffer->size() < end + 4 + length)
                return;
            heads.append(head);
            bodies.append(buffer->mid(end + 4, length));
            buffer->clear();
            socket->write(reply);
            // Qt closes the socket after the pending bytes are written, so a reply of 1 MB still
            // goes out whole.
            socket->disconnectFromHost();
        });
        // Frees the socket once it is closed; otherwise it would stay until the server, its
        // parent, is destroyed.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::unique_ptr<QTcpServer> server_;
};

// Builds a complete reply; the body "2.0\r\n" gets Content-Length: 5. Lines passed in extra must
// bring their own line ends. Without a length, the closing of the connection is what marks the end
// of the body.
QByteArray httpReply(int status, const QByteArray& body, const QByteArray& extra = {}, bool withLength = true)
{
    QByteArray r = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Other") + "\r\n" + extra;
    if (withLength)
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "Connection: close\r\n\r\n" + body;
}

// Gives each test no prefs file and a new empty root folder. The prefs path is the one PathHelper
// yields, so what a test writes there is what the checker finds, and what the checker stores can
// be read back.
class VersionCheckerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Called for its side effect: the default TLS configuration must hold the trusted
        // certificate even in a test that starts no server.
        certificates();
        prefs_ = PathHelper::toPath(PathHelper().prefsFile);
        root_ = makeTempDir("hm-vc-root");
        fs::remove(prefs_);
    }
    void TearDown() override
    {
        fs::remove_all(root_);
        fs::remove(prefs_);
    }

    // Reads the cache and runs one request now; true when versionInfoUpdated() came once.
    bool check(VersionChecker& checker)
    {
        // The spy must exist before the request runs, because the signal may be emitted during the
        // call itself; then waiting for another would take the full 10 seconds.
        QSignalSpy updated(&checker, &VersionChecker::versionInfoUpdated);
        checker.readCache();
        checker.runRequest();
        if (updated.isEmpty())
            updated.wait(10000);
        // Gives a second, queued signal the chance to arrive; it would make the count 2 and the
        // result false.
        QCoreApplication::processEvents();
        return updated.size() == 1;
    }

    // A file that cannot be read marks the test as failed but does not stop it; the caller then
    // goes on with whatever the tree holds.
    pt::ptree file() const
    {
        pt::ptree tree;
        EXPECT_TRUE(prefs::readTree(prefs_, tree));
        return tree;
    }

    // Gives the names under "update" as a set, so a comparison shows extra members as well as
    // lacking ones. No "update" member gives an empty set.
    std::set<std::string> updateKeys() const
    {
        std::set<std::string> keys;
        const pt::ptree tree = file();
        if (const auto update = tree.get_child_optional("update"))
            for (const auto& [name, value] : *update)
                keys.insert(name);
        return keys;
    }

    fs::path prefs_;
    fs::path root_;
};

TEST_F(VersionCheckerTest, EachReplyLeavesTheRightNewsAndTheOtherMembers)
{
    FakeService service(&certificates().trusted);
    const std::string versionUrl = service.url().toStdString();
    struct ReplyCase {
        const char* name;
        QByteArray reply;
        const char* version;  // null: none stored
        const char* shortText;
    };
    // News that would be taken but for its size.
    const QByteArray big = R"({"version": "5.0", "short": "s", "long": ")" + QByteArray(1024 * 1024, 'x') + "\"}";
    // The refused replies mostly carry a body that would pass as news, such as "3.0" with status
    // 500 or "4.0" with the redirect, so that the status or size alone explains why nothing is
    // stored.
    const ReplyCase cases[] = {
        {"plain version", httpReply(200, "2.0\r\n"), "2.0", "New version available: 2.0"},
        {"empty object", httpReply(200, "{}"), nullptr, nullptr},
        {"empty", httpReply(200, " \n\t"), nullptr, nullptr},
        {"JSON news", httpReply(200, R"({"version": "2.1", "short": "Two point one", "long": "<p>news</p>"})"),
         "2.1", "Two point one"},
        {"server error", httpReply(500, "3.0"), nullptr, nullptr},
        {"1 MB", httpReply(200, big), nullptr, nullptr},
        {"1 MB, no length", httpReply(200, big, {}, false), nullptr, nullptr},
        {"redirect", httpReply(302, "4.0", "Location: " + service.url("/elsewhere").toUtf8() + "\r\n"), nullptr, nullptr},
        {"not a version", httpReply(200, "2.0<script>"), nullptr, nullptr},
        {"broken JSON", httpReply(200, "{\"version\": "), nullptr, nullptr},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for each case, so news stored by one case cannot be taken for that of the
        // next. The members beside versionurl are there to show that storing a result keeps them.
        writeFile(prefs_, R"({"panel": {"xpos": "250"}, "update": {"versionurl": ")" + versionUrl +
                              R"(", "checkperiod": "3600", "etag": "kept"}, "list": ["1", "2"]})");
        service.reply = c.reply;
        service.heads.clear();
        // The built-in address points to a port where no service of this test listens, so a
        // request that arrives proves that versionurl from the prefs was used.
        VersionChecker checker(QUrl("https://127.0.0.1:1/unused"), root_);
        ASSERT_TRUE(check(checker));

        // The redirect leads back to this same service, so following it would make this 2.
        EXPECT_EQ(service.heads.size(), 1);
        const pt::ptree tree = file();
        EXPECT_EQ(tree.get<std::string>("panel.xpos", ""), "250");
        EXPECT_EQ(tree.get_child("list").size(), 2u);
        EXPECT_EQ(tree.get<std::string>("update.etag", ""), "kept");
        EXPECT_EQ(tree.get<std::string>("update.checkperiod", ""), "3600");
        EXPECT_EQ(tree.get<std::string>("update.versionurl", ""), versionUrl);
        // The time has the form 19700101T000000: 8 digits, the T and 6 digits make 15 characters.
        EXPECT_EQ(tree.get<std::string>("update.lastcheck", "").size(), 15u);
        if (c.version) {
            EXPECT_EQ(tree.get<std::string>("update.version", ""), c.version);
            EXPECT_EQ(tree.get<std::string>("update.short", ""), c.shortText);
            EXPECT_EQ(checker.getVersionInfo(0).toStdString(), c.version);
        } else {
            // The member must be absent, not merely empty, which is why get_optional is used here
            // and not get with a default.
            EXPECT_FALSE(tree.get_optional<std::string>("update.version"));
            EXPECT_FALSE(tree.get_optional<std::string>("update.short"));
            EXPECT_TRUE(checker.getVersionInfo(0).isEmpty());
        }
    }
    // The plain form's news page links to the download page.
    service.reply = httpReply(200, "2.0");
    writeFile(prefs_, R"({"update": {"versionurl": ")" + versionUrl + R"("}})");
    VersionChecker checker(QUrl("https://127.0.0.1:1/unused"), root_);
    ASSERT_TRUE(check(checker));
    EXPECT_NE(file().get<std::string>("update.long", "").find("Orvane download page</a>"), std::string::npos);
}

TEST_F(VersionCheckerTest, AnUntrustedCertificateStoresOnlyTheTimeOfTheCheck)
{
    FakeService service(&certificates().untrusted);
    service.reply = httpReply(200, "2.0");
    writeFile(prefs_, R"({"update": {"versionurl": ")" + service.url().toStdString() + R"("}})");
    VersionChecker checker(QUrl("https://127.0.0.1:1/unused"), root_);
    ASSERT_TRUE(check(checker));
    // One handshake was begun but no request head came: the client turned the certificate down
    // before it sent the form.
    EXPECT_EQ(service.connections, 1);
    EXPECT_TRUE(service.heads.isEmpty());
    EXPECT_EQ(updateKeys(), (std::set<std::string>{"lastcheck", "versionurl"}));
}

TEST_F(VersionCheckerTest, AFailedCheckGoesToTheLogNotTheTerminal)
{
    // Port 1 of the loopback: nothing listens, the connection is refused.
    VersionChecker checker(QUrl("https://127.0.0.1:1/version/orvane1.php"), root_);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool updated = check(checker);
    // Both captures end before the first ASSERT, because leaving the test early with a capture
    // open would disturb the tests after it.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(updated);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err.find("network error"), std::string::npos) << err;
    // SetUp removed the prefs file, so the checker made it anew, and the time is the sole member
    // of "update" after a failed check.
    EXPECT_EQ(updateKeys(), (std::set<std::string>{"lastcheck"}));
}

TEST_F(VersionCheckerTest, AnAddressOfAnotherSchemeGivesWayToTheBuiltInOne)
{
    FakeService plain(nullptr), builtIn(&certificates().trusted);
    plain.reply = builtIn.reply = httpReply(200, "2.0");
    writeFile(prefs_, R"({"update": {"versionurl": ")" + plain.url().toStdString() + R"("}})");
    VersionChecker checker(QUrl(builtIn.url()), root_);
    ASSERT_TRUE(check(checker));
    // Zero connections means the http address was not even tried, rather than tried and then given
    // up for the built-in one.
    EXPECT_EQ(plain.connections, 0);
    ASSERT_EQ(builtIn.heads.size(), 1);
    EXPECT_TRUE(builtIn.heads[0].startsWith("POST /version/orvane1.php HTTP/1.1\r\n"));
}

TEST_F(VersionCheckerTest, TheFormCarriesTheProductsIdentifierNeverTheMachines)
{
    FakeService service(&certificates().trusted);
    service.reply = httpReply(200, "{}");
    const std::string rawId = "0123456789abcdef0123456789abcdef";
    writeFile(root_ / "with-id" / "etc" / "machine-id", rawId + "\n");
    writeFile(root_ / "with-id" / "proc" / "sys" / "kernel" / "osrelease", "6.1.0-test\n");
    // The expected identifier comes from the product's own function: 32 hex digits and 4 hyphens
    // make 36 characters. The test then asserts that this form is sent and the raw id is not.
    const std::string withId = util::machineGuid(root_ / "with-id").value_or("");
    ASSERT_EQ(withId.size(), 36u);
    struct FormCase {
        const char* root;
        std::string body;
    };
    // The release "6.1.0-test" is sent as osver=6.1. The folder "without-id" is never created, so
    // no id is found and the form shrinks to the version alone.
    const FormCase cases[] = {
        {"with-id", "version=1.3.3&hwuuid=" + withId + "&platform=linux&osver=6.1"},
        {"without-id", "version=1.3.3"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.root);
        fs::remove(prefs_);
        writeFile(prefs_, R"({"update": {"versionurl": ")" + service.url().toStdString() + R"("}})");
        service.bodies.clear();
        service.heads.clear();
        VersionChecker checker(QUrl("https://127.0.0.1:1/unused"), root_ / c.root);
        ASSERT_TRUE(check(checker));
        ASSERT_EQ(service.bodies.size(), 1);
        EXPECT_EQ(service.bodies[0].toStdString(), c.body);
        EXPECT_EQ(service.bodies[0].indexOf(rawId.c_str()), -1);
        EXPECT_NE(service.heads[0].toLower().indexOf("content-type: application/x-www-form-urlencoded"), -1);
    }
}

TEST_F(VersionCheckerTest, TheCheckWaitsItsPeriodUnlessResetWithoutNews)
{
    FakeService service(&certificates().trusted);
    service.reply = httpReply(200, "{}");
    const std::string hourAgo = QDateTime::currentDateTime().addSecs(-3600).toString("yyyyMMdd'T'HHmmss").toStdString();
    // The text in more follows the closing quote of lastcheck, so it must be empty or start with a
    // comma, as in the second block.
    const auto prefsWith = [&](const std::string& more) {
        writeFile(prefs_, R"({"update": {"versionurl": ")" + service.url().toStdString() + R"(", "lastcheck": ")" +
                              hourAgo + "\"" + more + "}}");
    };
    {
        prefsWith("");
        VersionChecker checker(QUrl("https://127.0.0.1:1/unused"), root_);
        // The last check is an hour old and no checkperiod is stored, so the wait is not over: the
        // signal still comes, but no request is sent.
        ASSERT_TRUE(check(checker));
        EXPECT_EQ(service.heads.size(), 0);
        ASSERT_TRUE(checker.resetLastCheck());
        EXPECT_EQ(file().get<std::string>("update.lastcheck", ""), "19700101T000000");
        // check() reads the cache again, and the time now stands at 1970, so the period has long
        // passed and the request goes out.
        ASSERT_TRUE(check(checker));
        EXPECT_EQ(service.heads.size(), 1);
    }
    {
        // With news known, the reset leaves the time alone.
        prefsWith(R"(, "version": "2.0")");
        VersionChecker checker(QUrl("https://127.0.0.1:1/unused"), root_);
        checker.readCache();
        EXPECT_TRUE(checker.resetLastCheck());
        EXPECT_EQ(file().get<std::string>("update.lastcheck", ""), hourAgo);
    }
}

} // namespace
} // namespace hm
