/*
 * Tests three places where curl's output is turned into something readable: header lines into a
 * reason phrase and a range start, debug data into trace text, and result codes into exceptions.
 * The parser is fed one line per call, the way curl hands headers to a callback. No network is
 * used; the inputs are literals.
 */
#include "downloader/impl/CurlCheck.h"
#include "downloader/impl/DebugTracing.h"
#include "downloader/impl/ResponseHeaderParser.h"

#include "MessageOf.h"

#include <gtest/gtest.h>

namespace {

TEST(ResponseHeaderParserTest, TheLastStatusLineGivesTheReason)
{
    struct Case {
        std::vector<std::string> lines;
        std::string reason;
        int64_t rangeStart;
    };
    // A new status line discards what the earlier response set: in the last row the 206 gives a
    // start of 7, and the 200 after it brings back -1, which stands for no range. Status text
    // inside a cookie does not count, and header names match in any case.
    const Case cases[] = {
        {{"HTTP/1.1 404 Not Found\r\n"}, "Not Found", -1},
        {{"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n"}, "OK", -1},
        {{"HTTP/1.1 500 \r\n"}, "", -1},
        {{"HTTP/1.1 200 OK\r\n", "Set-Cookie: x=HTTP/1.1 999 Bad; PHPSESSID=abc\r\n"}, "OK", -1},
        {{"HTTP/1.1 206 Partial Content\r\n", "content-range: bytes 200-399/400\r\n"}, "Partial Content", 200},
        {{"HTTP/1.1 206 Partial Content\r\n", "Content-Range: bytes 7-9/10\r\n", "HTTP/1.1 200 OK\r\n"}, "OK", -1},
    };
    for (const auto& c : cases) {
        // Differs from each expected reason, so a parser that never writes through the pointer
        // fails, also in the row that expects an empty phrase.
        std::string reason = "before";
        hm::ResponseHeaderParser p(&reason);
        for (const auto& line : c.lines)
            p.parse(line.data(), line.size());
        EXPECT_EQ(reason, c.reason) << c.lines[0];
        EXPECT_EQ(p.rangeStart(), c.rangeStart) << c.lines[0];
    }
}

TEST(ResponseHeaderParserTest, TheTraceWithholdsCookieValues)
{
    // Cookies are tested in both directions, as request headers arrive in one block and response
    // headers singly. The expected incoming line shows that the entire value is replaced, path
    // included, and that the header name gets a fixed spelling.
    const std::string out = "GET /a HTTP/1.1\r\nHost: h\r\nCookie: PHPSESSID=s3cr3t\r\n\r\n";
    const std::string in = "set-cookie: PHPSESSID=s3cr3t; path=/\r\n";
    const std::string note = "Added cookie PHPSESSID=\"s3cr3t\" for domain 127.0.0.1\n";
    EXPECT_EQ(hm::DebugTracing::traceText(CURLINFO_HEADER_OUT, out.data(), out.size()),
              "H-OUT: GET /a HTTP/1.1\r\nHost: h\r\nCookie: (withheld)\r\n\r\n");
    EXPECT_EQ(hm::DebugTracing::traceText(CURLINFO_HEADER_IN, in.data(), in.size()), "H-IN: Set-Cookie: (withheld)\r\n");
    // Curl's own notes may repeat a cookie, so just the absence of the value is required here and
    // the wording stays open.
    EXPECT_EQ(hm::DebugTracing::traceText(CURLINFO_TEXT, note.data(), note.size()).find("s3cr3t"), std::string::npos);
    // Body data yields no trace text, even when it looks like a header.
    EXPECT_EQ(hm::DebugTracing::traceText(CURLINFO_DATA_IN, in.data(), in.size()), "");
}

TEST(ResponseHeaderParserTest, CurlResultsMapToTheirMessages)
{
    using hm::test::messageOf;
    EXPECT_EQ(messageOf([] { hm::curlCheck(CURLE_OK, "x", "s"); }), "(no exception)");
    // The type is checked apart from the text, because messageOf returns only the message and
    // callers can catch a timeout by its class.
    EXPECT_THROW(hm::curlCheck(CURLE_OPERATION_TIMEDOUT, "x", "s"), hm::DownloaderTimeout);
    EXPECT_EQ(messageOf([] { hm::curlCheck(CURLE_OPERATION_TIMEDOUT, "x", "s"); }), "Connection timeout! Retry?");
    EXPECT_EQ(messageOf([] { hm::curlCheck(CURLE_COULDNT_RESOLVE_HOST, "x", "h.example"); }),
              "The name of h.example could not be looked up.  Check your network connection and try again.");
    EXPECT_EQ(messageOf([] { hm::curlCheck(CURLE_COULDNT_CONNECT, "x", "h.example"); }),
              "Could not connect to h.example.  Check your network connection and try again.");
    // Codes without a sentence of their own fall back to the number and the second argument; the
    // two lookup and connect messages above use the third, the host.
    EXPECT_EQ(messageOf([] { hm::curlCheck(CURLE_SSL_CONNECT_ERROR, "fetching package list", "s"); }),
              "Error 35 fetching package list");
}

} // namespace
