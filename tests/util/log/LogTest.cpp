/*
 * Runs HM_LOG statements and reads them back from a dump of the in-memory back end, so a check
 * covers the whole way from the pieces to the stored text. The tests first set the process-wide
 * level of TEST to Debug, since a statement above its facility's level stores nothing.
 */
#include "util/log/Log.h"
#include "util/log/Severities.h"

#include "util/log/MyBackEnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

using namespace hm::logging;
using hm::TEST_DEBUG;
using hm::TEST_RIDICULOUS;

int streamed = 0;

struct Streamed {
    int v;
};
std::ostream& operator<<(std::ostream& os, const Streamed& s)
{
    // The count shows whether a statement streamed its pieces at all.
    ++streamed;
    return os << "<" << s.v << ">";
}

enum class Colour { Red = 2 };

// Logs while it is being streamed into another statement.
struct Printer {};
std::ostream& operator<<(std::ostream& os, const Printer&)
{
    HM_LOG(TEST_DEBUG, "inner line");
    return os << "printed";
}

// The text of the newest entry that starts with the marker.
std::string newestEntry(const std::string& marker)
{
    // A new folder for each call gives the dump a path that cannot exist yet. The result is empty
    // when the folder cannot be made or no entry matches.
    char tmpl[] = "/tmp/hm-logtest-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr)
        return {};
    const std::string path = std::string(tmpl) + "/d";
    MyBackEnd::attach().setDumpPath(path);
    MyBackEnd::attach().dump();
    MyBackEnd::attach().setDumpPath("");
    std::ifstream in(path);
    std::string found;
    for (std::string l; std::getline(in, l);) {
        const std::size_t p = l.find("  " + marker);
        if (p != std::string::npos && l.find("TEST.") != std::string::npos) {
            found = l.substr(p + 2);
            // The dump lists the newest entry first, so the first match is the wanted one.
            break;
        }
    }
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
    return found;
}

TEST(LogTest, PiecesAreJoinedWithoutSeparators)
{
    FacilityGroup::instance().setLevel(TEST, Debug);
    const std::string s = "str";
    const char* nullText = nullptr;
    const double x = 0.1;
    HM_LOG(TEST_DEBUG, "pieces ", s, '|', -42, '|', 18446744073709551615ull, '|', x, '|', 1e21, '|',
           formatPointer(nullptr), '|', formatPointer(reinterpret_cast<void*>(0xbeef)), '|', Streamed{7}, '|',
           Colour::Red, '|', true, '|', nullText, '|', std::string_view("view"));
    // Numbers take their short form (0.1, 1e+21), an enum class prints its value, true prints 1,
    // and a null C string prints as (null) instead of being read.
    EXPECT_EQ(newestEntry("pieces "),
              "pieces str|-42|18446744073709551615|0.1|1e+21|(null)|0xbeef|<7>|2|1|(null)|view");
}

TEST(LogTest, RefusedStatementEvaluatesNothing)
{
    FacilityGroup::instance().setLevel(TEST, Debug);
    int calls = 0;
    auto costly = [&] {
        ++calls;
        return std::string("costly");
    };
    streamed = 0;
    HM_LOG(TEST_RIDICULOUS, "refused ", costly(), Streamed{1});
    // Ridiculous, 8, is above Debug, 7. The level has to be tested before the arguments are
    // evaluated, or costly() would run for nothing.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(streamed, 0);
    HM_LOG(TEST_DEBUG, "admitted ", costly(), Streamed{1});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(streamed, 1);
    EXPECT_EQ(newestEntry("refused"), "");
    EXPECT_EQ(newestEntry("admitted"), "admitted costly<1>");
}

TEST(LogTest, StatementInsideAPieceKeepsBothTexts)
{
    FacilityGroup::instance().setLevel(TEST, Debug);
    HM_LOG(TEST_DEBUG, "outer ", Printer{}, " end");
    // The inner statement runs while the outer text is half built, so the two must not share one
    // buffer position.
    EXPECT_EQ(newestEntry("outer"), "outer printed end");
    EXPECT_EQ(newestEntry("inner"), "inner line");
}

} // namespace
