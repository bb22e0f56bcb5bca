/*
 * Checks the packed colour layout against QColor, and the program and user folders against the
 * running binary and the environment.
 */
#include "platform/ColorRef.h"
#include "platform/Paths.h"

#include "tests/support/TempHome.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace platform;

TEST(ColorRef, BgrLayoutAndQColor)
{
    // Red sits in the lowest byte and blue in the third, so 0x40, 0x80, 0xFF reads backwards in
    // the number.
    EXPECT_EQ(Rgb(0x40, 0x80, 0xFF), 0x00FF8040u);
    EXPECT_EQ(ColorRefToQColor(0x00FF8040), QColor(0x40, 0x80, 0xFF));
    EXPECT_EQ(ColorRefToQColor(0xAB000000).alpha(), 255); // the high byte is not alpha
    EXPECT_EQ(QColorToColorRef(QColor(1, 2, 3, 10)), 0x00030201u);
    EXPECT_EQ(QColorToColorRef(QColor::fromHsv(120, 255, 255)), Rgb(0, 255, 0));
}

TEST(Paths, ProgramAndUserFolders)
{
    EXPECT_EQ(ProgramPath().filename(), "test_platform");
    EXPECT_EQ(ProgramFolder().string(), ProgramPath().parent_path().string() + "/");

    korvel::test::TempHome home;
    EXPECT_EQ(DocumentsFolder(), home.Documents());
    // The folder is looked up again on each call, so removing the variable takes effect at once.
    unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(DocumentsFolder(), home.Home() / "Documents");
    EXPECT_EQ(TempFolder().string(), home.Temp().string() + "/");
    unsetenv("TMPDIR");
    EXPECT_EQ(TempFolder(), "/tmp/");
}
