/*
 * Words the downloader's failures for the user and decides which of them deserve another attempt.
 * The text functions all build their sentence with failed, so each names the file and the server;
 * details that come from outside pass through quotedDetail first. fetchWithRetry consults the two
 * predicates between attempts, and checkFetch asks for a text once the outcome is final. Nothing
 * here keeps state.
 */
#include "downloader/impl/FetchFailure.h"

#include "updater/impl/QuotedPath.h"

#include <cerrno>
#include <cstdio>

namespace hm {

namespace {

// Words from the other side, shown as a quoted detail: bounded, and unable to steer the
// terminal or the window they are shown in.
std::string quotedDetail(const std::string& text)
{
    // Counts bytes of the input, not of the result: 100 control characters grow to 400 characters.
    // A text of exactly 100 bytes gets no dots, one of 101 does.
    constexpr size_t kMax = 100;
    std::string out;
    for (size_t i = 0; i < text.size() && i < kMax; ++i) {
        // With a signed char, bytes from 0x80 up would be negative, fall below 0x20 and be
        // escaped; this way UTF-8 text stays readable.
        const auto u = static_cast<unsigned char>(text[i]);
        // Quotes and backslashes are escaped too, so the detail can neither close its own quotes
        // nor imitate an escape.
        if (u < 0x20 || u == 0x7f || u == '"' || u == '\\') {
            // Four characters such as \x0a and the terminating null.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += text[i];
        }
    }
    if (text.size() > kMax)
        out += "...";
    return "\"" + out + "\"";
}

std::string withDetail(const std::string& sentence, const std::string& detail)
{
    // Without a detail the sentence stands alone, with no empty parentheses after it.
    return detail.empty() ? sentence : sentence + " (" + quotedDetail(detail) + ")";
}

std::string failed(const FetchFailure& f, const std::string& why)
{
    return "The download of " + f.file + " from " + f.server + " failed: " + why + ".";
}

} // namespace

std::string fetchFailureText(const FetchFailure& f, const std::string& why)
{
    return failed(f, why);
}

std::string timeoutText(const FetchFailure& f, bool connecting)
{
    return "Connection timeout! Retry? "
           + failed(f, connecting ? "timeout connecting to the server" : "it did not finish in time");
}

std::string httpFailureText(const FetchFailure& f, long status, const std::string& reason)
{
    std::string why = "the server answered with status " + std::to_string(status);
    if (!reason.empty())
        why += " (" + quotedDetail(reason) + ")";
    // For a 302 with the reason Found, why reads: the server answered with status 302 ("Found"), a
    // redirection, which is not followed.
    if (status >= 300 && status < 400)
        why += ", a redirection, which is not followed";
    return failed(f, why);
}

std::string transferFailureText(const FetchFailure& f, CURLcode code, const std::string& detail, long osErrno)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return failed(f, withDetail("the server's name could not be looked up", detail));
    case CURLE_COULDNT_CONNECT:
        // libcurl reports many causes under this one code; the system's errno singles out the
        // refusal, which needs no further detail.
        if (osErrno == ECONNREFUSED)
            return failed(f, "the connection was refused");
        return failed(f, withDetail("no connection could be made to the server", detail));
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return failed(f, withDetail("the server's certificate is not trusted", detail));
    case CURLE_SSL_CACERT_BADFILE:
        // An empty caFile means that run left the system's store in use, so there is no file to
        // name.
        return failed(f, f.caFile.empty() ? "the system's trusted certificates cannot be read"
                                          : "the certificate file " + quotedPath(f.caFile) + " cannot be read");
    case CURLE_SSL_CONNECT_ERROR:
        return failed(f, withDetail("no secure connection could be set up with the server", detail));
    case CURLE_PARTIAL_FILE:
        return failed(f, "the connection was cut before the whole file arrived");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return failed(f, withDetail("the connection was cut", detail));
    case CURLE_GOT_NOTHING:
        return failed(f, "the server closed the connection without an answer");
    case CURLE_WEIRD_SERVER_REPLY:
        return failed(f, "the server's answer is not HTTP");
    case CURLE_BAD_CONTENT_ENCODING:
        return failed(f, "the server's answer cannot be decoded");
    case CURLE_OUT_OF_MEMORY:
        return failed(f, "out of memory");
    // Codes without a sentence of their own get libcurl's description and the number, so that they
    // can still be told apart.
    default:
        return failed(f, withDetail(std::string(curl_easy_strerror(code)) + ", libcurl error "
                                        + std::to_string(static_cast<int>(code)),
                                    detail));
    }
}

bool isPermanentFailure(CURLcode code)
{
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_FILESIZE_EXCEEDED:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return true;
    // A code not listed counts as worth another attempt, CURLE_SSL_CONNECT_ERROR among them.
    default:
        return false;
    }
}

bool isTransientStatus(long status)
{
    // 408 and 429 are the only statuses below 500 that are tried again; a 302 or 404 is final at
    // once.
    return (status >= 500 && status <= 599) || status == 408 || status == 429;
}

} // namespace hm
