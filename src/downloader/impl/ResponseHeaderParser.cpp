/*
 * Picks the reason phrase and the range start out of the header lines that libcurl hands to
 * callback one at a time.
 */
#include "downloader/impl/ResponseHeaderParser.h"

#include <boost/regex.hpp>

namespace hm {

void ResponseHeaderParser::parse(const char* line, size_t length)
{
    static const boost::regex statusLine(R"(^HTTP/\d+\.\d+\s+(\d+)\s+(.*?)\s*$)", boost::regex::perl);
    static const boost::regex sessionCookie(R"(\<PHPSESSID=([^ ;]+))", boost::regex::perl);
    // At most 18 digits fit an int64_t, so stoll below cannot overflow.
    static const boost::regex contentRange(R"(^content-range:\s*bytes\s+(\d{1,18})-)",
                                           boost::regex::perl | boost::regex::icase);
    const char* end = line + length;
    if (boost::regex_search(line, end, sessionCookie))
        return;
    boost::cmatch m;
    if (boost::regex_match(line, end, m, statusLine)) {
        *statusText_ = m[2].str();
        // A new response begins; an earlier one's range must not carry over.
        rangeStart_ = -1;
    } else if (boost::regex_search(line, end, m, contentRange)) {
        rangeStart_ = std::stoll(m[1].str());
    }
}

size_t ResponseHeaderParser::callback(char* data, size_t size, size_t count, void* parser)
{
    static_cast<ResponseHeaderParser*>(parser)->parse(data, size * count);
    // Any other count would make libcurl abort the transfer.
    return size * count;
}

} // namespace hm
