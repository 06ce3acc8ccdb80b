/*
 * Checks two escapers against tables. escapeControlChars doubles the backslash and spells out tab,
 * line feed, form feed and carriage return, while escapeEveryControlChar also turns the remaining
 * control bytes, 0x7f included, into \x and two hex digits. Both leave bytes of 0x80 and above
 * alone, so UTF-8 text survives.
 */
#include "util/escapeControlChars.h"

#include <gtest/gtest.h>

using hm::util::escapeControlChars;

TEST(EscapeControlChars, Table) {
    using namespace std::string_literals;
    // The s suffix on a row keeps its embedded zero byte; a plain literal would end the string
    // there.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"\\", "\\\\"},
        {"\n", "\\n"},
        {"\r\n", "\\r\\n"},
        {"a\tb\fc", "a\\tb\\fc"},
        {"\\n", "\\\\n"},                      // an existing escape is not taken for a line feed
        {"\v\x01\x7f", "\v\x01\x7f"},         // other control characters pass
        {"x\0y"s, "x\0y"s},
        {"caf\xc3\xa9\xff", "caf\xc3\xa9\xff"}, // bytes of 0x80 and above pass
        {"line1\nline2\\path\r\n", "line1\\nline2\\\\path\\r\\n"},
    };
    for (auto& c : cases)
        EXPECT_EQ(escapeControlChars(c.in), c.out) << c.out;

    // The result is the return value only; the caller's string must stay as it was.
    std::string original = "a\nb";
    escapeControlChars(original);
    EXPECT_EQ(original, "a\nb");
}

TEST(EscapeControlChars, EveryControlByteForATerminal) {
    using namespace std::string_literals;
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"a\tb\\c\n", "a\\tb\\\\c\\n"},
        {"\x1b[31mred\x1b]0;title\a", "\\x1b[31mred\\x1b]0;title\\x07"},
        {"\v\x01\x7f", "\\x0b\\x01\\x7f"},
        {"x\0y"s, "x\\x00y"},
        {"caf\xc3\xa9\xff", "caf\xc3\xa9\xff"},
    };
    for (auto& c : cases)
        EXPECT_EQ(hm::util::escapeEveryControlChar(c.in), c.out) << c.out;
}
