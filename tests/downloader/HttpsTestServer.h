#pragma once
// A download server for tests and benchmarks: tests/downloader/https_server.py on
// 127.0.0.1 at a free port, with certificates made by the openssl command at run time.
// The server serves the files of its own temporary folder by scripted routes and logs
// every request; it ends with this object (or when this process ends).

#include <filesystem>
#include <string>
#include <vector>

namespace hm::test {

// What the server presents.
enum class ServerCert {
    Trusted,     // signed by caFile(), for localhost and 127.0.0.1
    OtherName,   // signed by caFile(), for another host name only
    SelfSigned,  // the right names, signed by itself
    UnknownCa,   // the right names, signed by a CA nobody trusts
    Plain,       // no TLS at all
};

struct ServerRoute {
    int status = 200;
    int statusTimes = 0;    // > 0: status for this many requests of the path, then 200
    std::string reason;     // empty: "OK" for 200, else "Error"
    std::string file;       // a file in dir(), or
    std::string body;       // the answer's body
    double cut = -1;        // >= 0: send that fraction of the body, then drop the connection
    int cutTimes = 1;       // ... for this many requests of the path
    double stall = 0;       // > 0: at the cut, pause this many seconds and send the rest
    bool ranges = false;    // answer "Range: bytes=N-" with 206
    std::string cookie;     // set a PHPSESSID session cookie of this value
    bool noReason = false;  // a status line with an empty reason phrase
    double endless = 0;     // > 0: a 200 body without end, at this many bytes a second
};

// A plain 200 answer with a file of dir().
inline ServerRoute fileRoute(const std::string& name)
{
    ServerRoute r;
    r.file = name;
    return r;
}

struct ServerRequest {
    std::string target;  // path and query as sent
    std::string range;
    std::string cookie;
    long long bytesSent = 0;
};

class HttpsTestServer {
public:
    explicit HttpsTestServer(ServerCert cert = ServerCert::Trusted);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // "127.0.0.1:PORT" (the form of installer.server).
    std::string hostPort() const;
    int port() const { return port_; }
    // The CA that signs the Trusted and OtherName certificates.
    static std::filesystem::path caFile();

    // The folder the routes' files live in.
    const std::filesystem::path& dir() const { return dir_; }
    // Writes dir()/name.
    std::filesystem::path writeFile(const std::string& name, const std::string& content) const;
    // Adds or replaces a route; takes effect with the next request.
    void route(const std::string& path, const ServerRoute& r);
    void clearRoutes();

    // Every request so far, in arrival order; clearLog() forgets them.
    std::vector<ServerRequest> requests() const;
    void clearLog();

private:
    void writeRoutes() const;
    void stop();

    std::filesystem::path dir_;
    std::vector<std::pair<std::string, ServerRoute>> routes_;
    int pid_ = -1;
    int stdinFd_ = -1;
    int port_ = 0;
};

} // namespace hm::test
