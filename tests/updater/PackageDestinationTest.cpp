#include "updater/impl/PackageDestination.h"

#include <gtest/gtest.h>

namespace {

TEST(PackageDestinationTest, OnlyPathsInsideTheKnownFoldersPass)
{
    struct Case {
        std::string path;
        bool allowed;
    };
    const Case cases[] = {
        {"{APPDIR}/Plugins/hm.8bf", true},
        {"{DOCDIR}\\Stylets\\a.stylet", true},
        {"{STYLETSDIR}/./looks//b.stylet", true},
        {"{APPDIR}/a..b/c", true},
        {"{SYSLIBDIR}/x", false},
        {"{HOME}/x", false},
        {"/etc/passwd", false},
        {"Plugins/x", false},
        {"{APPDIR}", false},
        {"{APPDIR}/", false},
        {"{APPDIR}/./", false},
        {"{APPDIR}x", false},
        {"{APPDIR}../x", false},
        {"{APPDIR}/../x", false},
        {"{DOCDIR}/a/../../x", false},
        {"{APPDIR}\\..\\x", false},
        {"{APPDIR}/a/..", false},
        {"{APPDIR}/{DOCDIR}/x", false},
        {"{APPDIR}/{SYSLIBDIR}", false},
        {std::string("{APPDIR}/a\0/x", 13), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!hm::destinationProblem(c.path), c.allowed) << c.path;
}

} // namespace
