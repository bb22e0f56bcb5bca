/*
 * Pins the version text compiled into the program to one literal.
 */
#include "KorvelVersion.h"

#include <gtest/gtest.h>

TEST(Build, VersionIsTheProgramVersion)
{
    EXPECT_STREQ(KORVEL_VERSION_TEXT, "2.1.5");
}
