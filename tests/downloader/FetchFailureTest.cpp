/*
 * Checks the wording of download failures by running a table of cases. Each row pairs a label with
 * a callable that builds a message and the complete sentence it must return, so a change of one
 * comma fails the test. The HTTP status, transfer, timeout, disk space and byte count texts all go
 * through the same loop. The split between permanent and other curl results is checked separately
 * at the end.
 */
#include "downloader/impl/FetchFailure.h"
#include "updater/impl/Extraction.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

using hm::FetchFailure;

// Every message a failed download can end with: what, from where, and why, in words.
TEST(FetchFailure, EveryFailureIsASentenceNamingTheFileAndTheServer)
{
    // The two objects differ in their third field on purpose. With a path there,
    // CURLE_SSL_CACERT_BADFILE names that file; with none, the same code blames the system's
    // trusted certificates.
    const FetchFailure list{"the package list", "dl.example:8443", "/etc/ca.pem"};
    const FetchFailure pkg{"app/Plugins/b.bin", "dl.example:8443", ""};
    // The shared openings keep each row down to its reason. The timeout rows put "Connection
    // timeout! Retry? " in front of them, and the disk space row uses neither, since no server is
    // involved.
    const std::string listFailed = "The download of the package list from dl.example:8443 failed: ";
    const std::string pkgFailed = "The download of app/Plugins/b.bin from dl.example:8443 failed: ";
    // The long phrase row fixes the order of cutting and escaping. Its input is 8 characters and
    // then 120 x, and 92 x are expected before the dots: 8 + 92 = 100, so the limit counts
    // characters before escaping. An escape such as \x1b takes four places in the output but
    // counts as one.
    const struct {
        const char* what;
        // Runs in the loop below, not while the table is built. The lambdas capture the two
        // objects above by reference, so the table must not outlive them.
        std::function<std::string()> text;
        std::string expected;
    } cases[] = {
        {"a 503 whose phrase reads as success",
         [&] { return hm::httpFailureText(list, 503, "Installation complete - you can close this window"); },
         listFailed + "the server answered with status 503 (\"Installation complete - you can close this window\")."},
        {"a redirect", [&] { return hm::httpFailureText(pkg, 302, "Found"); },
         pkgFailed + "the server answered with status 302 (\"Found\"), a redirection, which is not followed."},
        {"no phrase", [&] { return hm::httpFailureText(pkg, 500, ""); },
         pkgFailed + "the server answered with status 500."},
        {"a phrase that would steer the terminal, and a long one",
         [&] { return hm::httpFailureText(pkg, 404, "a\x1b[2J\"b\\" + std::string(120, 'x')); },
         pkgFailed + "the server answered with status 404 (\"a\\x1b[2J\\x22b\\x5c" + std::string(92, 'x') + "...\")."},
        {"an untrusted certificate",
         [&] { return hm::transferFailureText(list, CURLE_PEER_FAILED_VERIFICATION, "self-signed certificate"); },
         listFailed + "the server's certificate is not trusted (\"self-signed certificate\")."},
        {"an unreadable certificate file", [&] { return hm::transferFailureText(list, CURLE_SSL_CACERT_BADFILE, "x"); },
         listFailed + "the certificate file \"/etc/ca.pem\" cannot be read."},
        {"the system's certificates", [&] { return hm::transferFailureText(pkg, CURLE_SSL_CACERT_BADFILE, ""); },
         pkgFailed + "the system's trusted certificates cannot be read."},
        {"no TLS", [&] { return hm::transferFailureText(list, CURLE_SSL_CONNECT_ERROR, ""); },
         listFailed + "no secure connection could be set up with the server."},
        {"a cut body", [&] { return hm::transferFailureText(pkg, CURLE_PARTIAL_FILE, "transfer closed"); },
         pkgFailed + "the connection was cut before the whole file arrived."},
        {"a reset", [&] { return hm::transferFailureText(pkg, CURLE_RECV_ERROR, "Connection reset by peer"); },
         pkgFailed + "the connection was cut (\"Connection reset by peer\")."},
        // no connection: not a timeout, unless it is one
        {"a refused connection",
         [&] { return hm::transferFailureText(list, CURLE_COULDNT_CONNECT, "Failed to connect", ECONNREFUSED); },
         listFailed + "the connection was refused."},
        {"an unreachable server",
         [&] { return hm::transferFailureText(pkg, CURLE_COULDNT_CONNECT, "No route to host", EHOSTUNREACH); },
         pkgFailed + "no connection could be made to the server (\"No route to host\")."},
        {"a name not found",
         [&] { return hm::transferFailureText(pkg, CURLE_COULDNT_RESOLVE_HOST, "Could not resolve host"); },
         pkgFailed + "the server's name could not be looked up (\"Could not resolve host\")."},
        {"a connection that timed out", [&] { return hm::timeoutText(list, true); },
         "Connection timeout! Retry? " + listFailed + "timeout connecting to the server."},
        {"a transfer that timed out", [&] { return hm::timeoutText(pkg); },
         "Connection timeout! Retry? " + pkgFailed + "it did not finish in time."},
        {"anything else", [&] { return hm::transferFailureText(pkg, CURLE_TOO_MANY_REDIRECTS, ""); },
         pkgFailed + curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS) + ", libcurl error 47."},
        {"a full disk", [&] { return hm::noRoomText("app/Support Files", 5ull << 30, 300ull << 20, "/opt/Hollowmere"); },
         "There is not enough room on the disk for app/Support Files: it needs 5.0 GiB, and only 300.0 MiB are free "
         "in \"/opt/Hollowmere\"."},
        {"sizes", [] { return hm::byteCountText(1) + ", " + hm::byteCountText(1023) + ", " + hm::byteCountText(1536); },
         "1 byte, 1023 bytes, 1.5 KiB"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every wrong sentence, each
    // with its label.
    for (const auto& c : cases)
        EXPECT_EQ(c.text(), c.expected) << c.what;
    // A rejected certificate and an exceeded size count as permanent, while a body cut short does
    // not.
    EXPECT_TRUE(hm::isPermanentFailure(CURLE_PEER_FAILED_VERIFICATION));
    EXPECT_TRUE(hm::isPermanentFailure(CURLE_FILESIZE_EXCEEDED));
    EXPECT_FALSE(hm::isPermanentFailure(CURLE_PARTIAL_FILE));
}
