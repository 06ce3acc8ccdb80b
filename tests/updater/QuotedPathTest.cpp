/*
 * Checks the text helpers that put names and reasons into messages: quoting with control bytes
 * escaped, trimming a reason so that it fits inside a sentence, and writing a line.
 */
#include "updater/impl/QuotedPath.h"

#include <gtest/gtest.h>

#include <sstream>

namespace hm {
namespace {

// A name from an archive or a server reaches the terminal: its control bytes are
// escaped, and the quoting still reads back unambiguously.
TEST(QuotedPath, QuotesAndEscapesEveryControlByte)
{
    using namespace std::string_literals;
    // The quote's escape sign is &, itself doubled, while a backslash is doubled and control bytes
    // become \n or \x1b. The s suffix keeps the bytes after the NUL.
    const struct {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"/opt/a b", "\"/opt/a b\""},
        {"say \"hi\" & go", "\"say &\"hi&\" && go\""},
        {"evil\x1b]0;owned\x07.dll", "\"evil\\x1b]0;owned\\x07.dll\""},
        {"line\nbreak\\", "\"line\\nbreak\\\\\""},
        {"nul\0in"s, "\"nul\\x00in\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quotedText(c.in), c.out) << c.out;
    EXPECT_EQ(quotedPath("/a\tb"), "\"/a\\tb\"");
}

TEST(QuotedPath, AReasonAsAClauseLosesItsTrailingStopsAndSpaces)
{
    // Only the end is trimmed: the stops inside "e.g. here" stay.
    const struct {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"...", ""},
        {"Permission denied", "Permission denied"},
        {"the disk is full. ", "the disk is full"},
        {"see \"a.txt\"..", "see \"a.txt\""},
        {"e.g. here", "e.g. here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(asClause(c.in), c.out) << c.in;
}

TEST(QuotedPath, WriteLineIsOneWholeLine)
{
    // An empty text still gives its line end.
    std::ostringstream out;
    writeLine(out, "first");
    writeLine(out, "");
    EXPECT_EQ(out.str(), "first\n\n");
}

} // namespace
} // namespace hm
