/*
 * Runs a table of client paths through destinationProblem, which gives no value for a path a
 * package may be written to and a reason otherwise. The table covers the three allowed folder
 * placeholders, both kinds of slash, ways of climbing out, further placeholders and the names
 * reserved for the installer and updater. Cases that look alike stand on both sides of the line,
 * so a check that becomes too wide fails as surely as one that becomes too narrow.
 */
#include "updater/impl/PackageDestination.h"

#include <gtest/gtest.h>

namespace {

TEST(PackageDestinationTest, OnlyPathsInsideTheKnownFoldersPass)
{
    const char* const noRoot = "does not start with {APPDIR}, {DOCDIR} or {STYLETSDIR}";
    const char* const noPath = "names no path inside its folder";
    const char* const own = "names the installer's own records";
    const char* const config = "names the installer's own configuration";
    // The path is a std::string because one case holds a NUL byte: built with its length, 13, it
    // keeps the "/x" after the NUL, where a C string would end at "{APPDIR}/a".
    struct Case {
        std::string path;
        const char* problem;  // nullptr: allowed
    };
    // The reserved names belong to one folder each: package.db is refused in {DOCDIR} and allowed
    // in {APPDIR}, and installer.ini the other way round. Doubled slashes, "./" and letter case do
    // not get a path round the rule.
    const Case cases[] = {
        {"{APPDIR}/Plugins/hm.8bf", nullptr},
        {"{DOCDIR}\\Stylets\\a.stylet", nullptr},
        {"{STYLETSDIR}/./looks//b.stylet", nullptr},
        {"{APPDIR}/a..b/c", nullptr},
        {"{SYSLIBDIR}/x", noRoot},
        {"{HOME}/x", noRoot},
        {"{NOSUCH}/x", noRoot},
        {"/etc/passwd", noRoot},
        {"/tmp/x", noRoot},
        {"Plugins/x", noRoot},
        {"{APPDIR}", noPath},
        {"{APPDIR}/", noPath},
        {"{APPDIR}/./", noPath},
        {"{APPDIR}x", noPath},
        {"{APPDIR}../x", noPath},
        {"{APPDIR}/../x", "climbs out of its folder"},
        {"{DOCDIR}/a/../../x", "climbs out of its folder"},
        {"{APPDIR}\\..\\x", "climbs out of its folder"},
        {"{APPDIR}/a/..", "climbs out of its folder"},
        {"{APPDIR}/{DOCDIR}/x", "holds a further placeholder"},
        {"{APPDIR}/{SYSLIBDIR}", "holds a further placeholder"},
        {std::string("{APPDIR}/a\0/x", 13), "holds a NUL byte"},
        {"", noRoot},
        {"{DOCDIR}/package.db", own},
        {"{DOCDIR}//./package.db", own},
        {"{DOCDIR}\\package.db.lock", own},
        {"{DOCDIR}/package.db-journal", own},
        {"{DOCDIR}/package.db-wal", own},
        {"{DOCDIR}/package.db-shm", own},
        {"{DOCDIR}/package.db/x", own},
        {"{DOCDIR}/Downloader", own},
        {"{DOCDIR}/Downloader/incoming", own},
        {"{DOCDIR}/Downloader\\incoming\\1234-abcd", own},
        {"{DOCDIR}/Downloader/./incoming/x/y", own},
        {"{DOCDIR}/Package.DB", own},
        {"{DOCDIR}/DOWNLOADER/Incoming/x", own},
        {"{APPDIR}/installer.ini", config},
        {"{APPDIR}\\installer.ini", config},
        {"{APPDIR}//./installer.ini/", config},
        {"{APPDIR}/Installer.INI", config},
        {"{APPDIR}/installer.ini/x", config},
        {"{APPDIR}/sub/installer.ini", nullptr},
        {"{DOCDIR}/installer.ini", nullptr},
        {"{APPDIR}/installer.ini.sample", nullptr},
        {"{DOCDIR}/package.db.old", nullptr},
        {"{DOCDIR}/Downloader/other", nullptr},
        {"{APPDIR}/package.db", nullptr},
        {"{STYLETSDIR}/Downloader/incoming", nullptr},
        // The applier's own hidden files, removed once a batch is recorded.
        {"{APPDIR}/.x.hm-copy", "names a working file of the updater (.x.hm-copy)"},
        {"{APPDIR}/sub/.x.hm-copy-12", "names a working file of the updater (.x.hm-copy-12)"},
        {"{DOCDIR}/.x.hm-old", "names a working file of the updater (.x.hm-old)"},
        {"{STYLETSDIR}/.hm-unzip-notes/a", "names a working file of the updater (.hm-unzip-notes)"},
        {"{APPDIR}/.x.hm-copy-", nullptr},
        {"{APPDIR}/.x.hm-copy-2b", nullptr},
        {"{APPDIR}/x.hm-copy", nullptr},
        {"{APPDIR}/.hm-old", nullptr},
        {"{APPDIR}/hm-unzip-x", nullptr},
    };
    // No value and a null problem both turn into "allowed", so one comparison serves both outcomes
    // and no null pointer is compared.
    for (const auto& c : cases)
        EXPECT_EQ(hm::destinationProblem(c.path).value_or("allowed"), c.problem ? c.problem : "allowed") << c.path;
}

} // namespace
