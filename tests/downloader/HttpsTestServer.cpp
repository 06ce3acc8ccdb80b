/*
 * Runs a Python web server as a child process and steers it through files in a temporary folder.
 * The routes are written there as JSON, and the requests are read back from a log the child
 * appends to. The constructor prepares both files, spawns the child and blocks until it prints its
 * port. The child's standard input is a pipe held open here, and closing it is the signal to quit.
 * Certificates are made once per process, on first need, and shared by the servers.
 */
#include "downloader/HttpsTestServer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawnp so that the child gets this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace hm::test {

namespace {

fs::path makeTempDir(const char* stem)
{
    // mkdtemp overwrites the six X in place, so it needs a writable buffer, and the same string
    // then holds the real name. Removing the folder is up to the caller.
    std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void run(const std::string& command)
{
    // The shell splits the command and nothing here is quoted, so names and paths put into it must
    // be free of spaces and shell characters. The output is discarded; the exception carries the
    // command so that it can be repeated by hand.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// Every certificate, made once per process; the folder goes at exit.
struct Certificates {
    fs::path dir = makeTempDir("hm-certs");

    // The order matters: both CAs must exist before the leaves, because signing a leaf reads the
    // signer's .pem and .key from the folder.
    Certificates()
    {
        const std::string d = dir.string();
        // With -nodes the keys are stored without a passphrase, so neither openssl nor the server
        // stops to ask for one.
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        auto ca = [&](const std::string& name) {
            run("openssl req -x509" + ec + " -days 2 -keyout " + d + "/" + name + ".key -out " + d + "/" + name
                + ".pem -subj /CN=" + name + " -addext basicConstraints=critical,CA:TRUE"
                + " -addext keyUsage=critical,keyCertSign,cRLSign");
        };
        // Takes two steps, a signing request and then the signature. The alternative names go
        // through an extension file because openssl x509 -req takes them from -extfile; the
        // request itself carries only the common name.
        auto leaf = [&](const std::string& name, const std::string& signer, const std::string& san) {
            std::ofstream(dir / (name + ".ext")) << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\n";
            run("openssl req" + ec + " -keyout " + d + "/" + name + ".key -out " + d + "/" + name + ".csr -subj /CN="
                + name);
            run("openssl x509 -req -days 2 -in " + d + "/" + name + ".csr -CA " + d + "/" + signer + ".pem -CAkey " + d
                + "/" + signer + ".key -CAcreateserial -out " + d + "/" + name + ".pem -extfile " + d + "/" + name
                + ".ext");
        };
        // Includes the address that hostPort() returns, so a client that trusts ca.pem accepts the
        // "trusted" certificate under that address.
        const std::string right = "DNS:localhost,IP:127.0.0.1";
        ca("ca");
        ca("rogue-ca");
        leaf("trusted", "ca", right);
        leaf("other-name", "ca", "DNS:other.example");
        leaf("unknown-ca", "rogue-ca", right);
        run("openssl req -x509" + ec + " -days 2 -keyout " + d + "/self-signed.key -out " + d
            + "/self-signed.pem -subj /CN=localhost -addext subjectAltName=" + right);
    }
    ~Certificates()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const Certificates& certificates()
{
    // Built on the first call, and only once even if several threads arrive together. Tests that
    // use only Plain servers and never ask for caFile() don't run openssl at all.
    static Certificates certs;
    return certs;
}

const char* certName(ServerCert c)
{
    // The names must match the files that Certificates creates. Plain gives null, which the
    // constructor turns into --plain.
    switch (c) {
    case ServerCert::Trusted: return "trusted";
    case ServerCert::OtherName: return "other-name";
    case ServerCert::SelfSigned: return "self-signed";
    case ServerCert::UnknownCa: return "unknown-ca";
    case ServerCert::Plain: break;
    }
    return nullptr;
}

std::string jsonString(const std::string& s)
{
    // Escapes the quote and the backslash, so a"b becomes "a\"b". JSON forbids raw control
    // characters in strings, so text with line breaks belongs in a file route.
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

HttpsTestServer::HttpsTestServer(ServerCert cert) : dir_(makeTempDir("hm-https"))
{
    // The routes and an empty log are in place before the child starts, so it finds both from its
    // first moment.
    writeRoutes();
    std::ofstream(dir_ / "requests.log");
    const fs::path script = HM_HTTPS_SERVER_SCRIPT;
    // The system's interpreter when there is one: a version manager's shim on PATH can
    // take seconds to start.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args = {python, script.string(), "--routes", (dir_ / "routes.json").string(),
                                     "--log", (dir_ / "requests.log").string()};
    if (const char* name = certName(cert)) {
        const fs::path& d = certificates().dir;
        args.insert(args.end(), {"--cert", (d / (std::string(name) + ".pem")).string(), "--key",
                                 (d / (std::string(name) + ".key")).string()});
    } else {
        args.push_back("--plain");
    }
    int in[2], out[2];
    // Close-on-exec matters here: the child keeps just the two ends that dup2 puts on 0 and 1. If
    // it also inherited in[1], it would hold its own input open and never see the end of file that
    // tells it to quit.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn
    // returns.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Returns the error number instead of setting errno. The p variant searches PATH, which the
    // plain "python3" fallback needs.
    int rc = posix_spawnp(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdinFd_ = in[1];
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start python3");
    }
    pid_ = pid;
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    char c = 0;
    // Reads byte by byte up to the newline. The 20 seconds apply to each wait, not to the whole
    // line; a timeout, an error or a child that exits early also ends the loop.
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) == 1 && ::read(out[0], &c, 1) == 1)
        line += c;
    ::close(out[0]);
    // "54321\n" gives 54321. An empty line gives 0, which the check below treats as a failed
    // start.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        // A constructor that throws gets no destructor call, so the child and the folder are
        // cleaned up here.
        stop();
        throw std::runtime_error("the test server did not start");
    }
}

HttpsTestServer::~HttpsTestServer() { stop(); }

// Can be called again without effect on the child, since both ids are reset to -1.
void HttpsTestServer::stop()
{
    if (stdinFd_ >= 0)
        ::close(stdinFd_);
    stdinFd_ = -1;
    if (pid_ > 0) {
        // Closing its standard input ends it; a server that hangs is stopped by its id.
        int status = 0;
        // Waits up to 100 times 20 ms, about two seconds. A nonzero result means that the child
        // has been reaped.
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            ::usleep(20000);
        // Zero means still running. If the loop already reaped the child, this returns -1 instead,
        // so no signal goes to an id that may belong to another process by then.
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    pid_ = -1;
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string HttpsTestServer::hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

fs::path HttpsTestServer::caFile() { return certificates().dir / "ca.pem"; }

fs::path HttpsTestServer::writeFile(const std::string& name, const std::string& content) const
{
    fs::path p = dir_ / name;
    // The temporary stream closes at the end of the statement, so the content is complete before
    // the path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

void HttpsTestServer::route(const std::string& path, const ServerRoute& r)
{
    // A path is kept once: a repeated one has its settings replaced in place, which keeps its
    // position.
    for (auto& [p, old] : routes_)
        if (p == path) {
            old = r;
            return writeRoutes();
        }
    routes_.emplace_back(path, r);
    writeRoutes();
}

void HttpsTestServer::clearRoutes()
{
    routes_.clear();
    writeRoutes();
}

void HttpsTestServer::writeRoutes() const
{
    // The generation tells the server to count each path's requests afresh.
    static std::atomic<int> generation = 0;
    std::ostringstream json;
    json << "{\"_generation\": " << ++generation;
    const char* sep = ", ";
    for (const auto& [path, r] : routes_) {
        json << sep << jsonString(path) << ": {\"status\": " << r.status;
        // An omitted key leaves the phrase to the server, while noReason writes an explicit empty
        // one.
        if (!r.reason.empty() || r.noReason)
            json << ", \"reason\": " << jsonString(r.reason);
        // A file takes precedence; a body set beside it is not written.
        if (!r.file.empty())
            json << ", \"file\": " << jsonString(r.file);
        else
            json << ", \"body\": " << jsonString(r.body);
        // Zero is a real value, a cut before the first byte, which is why "off" is -1. A cut of
        // 0.5 with the default count gives "cut": 0.5, "cut_times": 1.
        if (r.cut >= 0)
            json << ", \"cut\": " << r.cut << ", \"cut_times\": " << r.cutTimes;
        if (r.stall > 0)
            json << ", \"stall\": " << r.stall;
        if (r.statusTimes > 0)
            json << ", \"status_times\": " << r.statusTimes;
        if (r.ranges)
            json << ", \"ranges\": true";
        if (r.endless > 0)
            json << ", \"endless\": " << r.endless;
        if (!r.cookie.empty())
            json << ", \"cookie\": " << jsonString(r.cookie);
        json << "}";
        sep = ", ";
    }
    json << "}";
    // Whole or not at all: the server reads it on every request.
    const fs::path tmp = dir_ / "routes.json.tmp";
    // The stream is closed by the end of this statement, before the rename puts the finished file
    // in place of the old one.
    std::ofstream(tmp) << json.str();
    fs::rename(tmp, dir_ / "routes.json");
}

std::vector<ServerRequest> HttpsTestServer::requests() const
{
    std::vector<ServerRequest> out;
    std::ifstream in(dir_ / "requests.log");
    std::string line;
    // A line holds four fields split by tabs: target, range, cookie and bytes sent. A field that
    // is absent stays empty, and a missing count reads as 0.
    while (std::getline(in, line)) {
        ServerRequest r;
        std::istringstream fields(line);
        std::string sent;
        std::getline(fields, r.target, '\t');
        std::getline(fields, r.range, '\t');
        std::getline(fields, r.cookie, '\t');
        std::getline(fields, sent, '\t');
        r.bytesSent = std::atoll(sent.c_str());
        out.push_back(std::move(r));
    }
    return out;
}

void HttpsTestServer::clearLog() { std::ofstream(dir_ / "requests.log", std::ios::trunc); }

} // namespace hm::test
