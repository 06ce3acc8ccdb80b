/*
 * Checks how facility and level names turn into numbers and back, how a group of levels is filled
 * from text and printed, and how the front-end hooks use a group to admit or refuse a severity. A
 * severity holds the facility in its high four bits and the level in the low four, and a facility
 * admits levels up to its own. The groups are local except in FrontEndFilter, which shuts the
 * process-wide one and opens it again.
 */
#include "util/log/FacilityGroup.h"
#include "util/log/FrontEndHooks.h"
#include "util/log/Log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using namespace hm::logging;

TEST(FacilityGroupTest, NamesAndSeverityParsing)
{
    struct {
        const char* text;
        int severity;
    } severities[] = {
        {"gui.debug", 0x57}, {"GUI", 0x54},  {"ENG..i", 0x26}, {"nosuch.d", 0x07}, {"", 0x04},
        {" xml . r ", 0xD8}, {"TILE.e", 0xB0}, {"qt.3", 0x94},  {"FJ.dog", 0x47},
    };
    // An unknown facility falls back to 0 and an unknown or absent level to 4, so "nosuch.d" gives
    // 0x07 and "qt.3" gives 9 * 16 + 4 = 0x94. The first letter of the level decides: "FJ.dog" is
    // FJ.d.
    for (const auto& c : severities)
        EXPECT_EQ(parseSeverity(c.text), c.severity) << '"' << c.text << '"';

    struct {
        const char* text;
        int level;
    } levels[] = {{"  Informational\t", 6}, {"off", 4}, {"debug", 7}, {"D", 7}, {"error", 0},
                  {"3", 4},                {"", 4},    {"Alert", 1}, {"crit", 2}, {"notice", 5}};
    // "error" goes by its e and gives Emergency, 0. "off" is no level here and gives the fallback
    // 4, so a caller that wants -1 for it must test for it first.
    for (const auto& c : levels)
        EXPECT_EQ(levelFromName(c.text), c.level) << '"' << c.text << '"';

    EXPECT_EQ(facilityFromName(" plugin "), PLUGIN);
    EXPECT_STREQ(facilityName(14), "UNKNOWN");
    EXPECT_STREQ(facilityName(-1), "UNKNOWN");
    EXPECT_STREQ(facilityName(XML), "XML");
    // Level 3 has no letter, and 9 is one past Ridiculous.
    EXPECT_EQ(severityLetter(3), '?');
    EXPECT_EQ(severityLetter(9), '?');
    EXPECT_EQ(severityLetter(Ridiculous), 'r');
    EXPECT_EQ(severity(FJ, Debug), 0x47);
}

std::string levelsOf(const FacilityGroup& g)
{
    std::string s;
    for (int f = 0; f < FacilityGroup::kFacilities; ++f)
        s += std::to_string(g.level(f)) + (f + 1 < FacilityGroup::kFacilities ? " " : "");
    return s;
}

TEST(FacilityGroupTest, SetAppliesTokensInOrder)
{
    struct {
        const char* text;
        int start;
        const char* levels; // ALWAYS .. XML
    } cases[] = {
        {"GUI.d  ENG.i", 0, "4 0 6 0 0 7 0 0 0 0 0 0 0 0"}, // empty token between the spaces sets ALWAYS
        {"GUI.d GUI.w", 0, "0 0 0 0 0 4 0 0 0 0 0 0 0 0"},
        {"", -1, "-1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1"},
        {"xml.r\ttile.e fj.d", -1, "-1 -1 -1 -1 7 -1 -1 -1 -1 -1 -1 0 -1 8"},
        {" bogus.i", 1, "6 1 1 1 1 1 1 1 1 1 1 1 1 1"}, // leading separator: empty token, then bogus
    };
    for (const auto& c : cases) {
        FacilityGroup g(static_cast<signed char>(c.start));
        // Facilities that no token names keep the start value, and a later token for the same
        // facility wins: "GUI.d GUI.w" ends at 4.
        g.set(c.text);
        EXPECT_EQ(levelsOf(g), c.levels) << '"' << c.text << '"';
    }
}

TEST(FacilityGroupTest, MaxLevelAndGroupText)
{
    FacilityGroup shut(-1);
    EXPECT_EQ(shut.maxLevel(), -1);
    shut.setLevel(ENG, 7);
    EXPECT_EQ(shut.maxLevel(), 7);

    struct {
        int a, la, b, lb;
        const char* text;
    } cases[] = {{ENG, Debug, GUI, Warning, "ENG.d|GUI.w"}, {QT, 3, QT, 3, "QT.u"}, {ATN, 0, ATN, 0, ""},
                 {XML, Ridiculous, ALWAYS, Alert, "ALWAYS.a|XML.r"}, {PS, -1, TEST, 12, "TEST.u"}};
    for (const auto& c : cases) {
        FacilityGroup g(0);
        g.setLevel(c.a, c.la);
        g.setLevel(c.b, c.lb);
        std::ostringstream os;
        os << g;
        // Levels of 0 and below are left out, the rest follow facility order whatever the order of
        // setting, and a level without a letter, such as 3 or 12, prints as u.
        EXPECT_EQ(os.str(), c.text);
    }
}

TEST(FacilityGroupTest, FrontEndFilter)
{
    FacilityGroup g(0);
    g.setLevel(GUI, 4);
    EXPECT_TRUE(pantheios_fe_isSeverityLogged(&g, 0x54, 0));
    EXPECT_TRUE(pantheios_fe_isSeverityLogged(&g, 0x50, 1));
    // 0x55 is level 5 of GUI, one above the 4 it admits.
    EXPECT_FALSE(pantheios_fe_isSeverityLogged(&g, 0x55, 2));
    FacilityGroup shut(-1);
    EXPECT_FALSE(pantheios_fe_isSeverityLogged(&shut, 0, 0));
    EXPECT_STREQ(pantheios_fe_getProcessIdentity(nullptr), "unknown");

    void* token = nullptr;
    EXPECT_EQ(pantheios_fe_init(nullptr, &token), 0);
    EXPECT_EQ(token, &FacilityGroup::instance());
    EXPECT_TRUE(isLogged(severity(TILE, Emergency)));
    EXPECT_FALSE(isLogged(severity(TILE, Alert)));
    pantheios_fe_uninit(token);
    // After uninit even level 0 is refused, so the group is initialised again for tests that run
    // later in this process.
    EXPECT_FALSE(isLogged(0));
    pantheios_fe_init(nullptr, &token);
}

TEST(FacilityGroupTest, PointerInserter)
{
    struct {
        std::uintptr_t value;
        const char* text;
    } cases[] = {{0, "(null)"}, {0x1A2B, "0x1a2b"}, {0x10, "0x10"}, {1, "0x1"}, {~std::uintptr_t{0}, "0xffffffffffffffff"}};
    for (const auto& c : cases) {
        const PointerInserter p = formatPointer(reinterpret_cast<const void*>(c.value));
        // The length comes from size(), so no terminating NUL is assumed.
        EXPECT_EQ(std::string(p.data(), p.size()), c.text);
        std::ostringstream os;
        os << p;
        EXPECT_EQ(os.str(), c.text);
    }
}

} // namespace
