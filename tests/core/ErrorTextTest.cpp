/*
 * Checks the text given for system codes, for codes with bit 29 set and for unknown codes, then
 * has two threads ask for different codes at once.
 */
#include "core/ErrorText.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <thread>

TEST(ErrorText, SystemUserAndUnknownCodes)
{
    EXPECT_EQ(ErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(ErrorText(0x20000005u), "User Error: 536870917");
    // Bit 29 is set here too, and the number prints as signed 32-bit: 3758096385 - 4294967296 =
    // -536870911.
    EXPECT_EQ(ErrorText(0xE0000001u), "User Error: -536870911");
    EXPECT_EQ(ErrorText(100000), "Error 100000");
    // Without an argument the code comes from errno, so nothing may run between these two lines.
    errno = EACCES;
    EXPECT_EQ(ErrorText(), "Permission denied");
}

TEST(ErrorText, ThreadsNeverSeeEachOthersText)
{
    // Two threads formatting different errors at once: each keeps reading its own text.
    auto run = [](std::uint32_t code, const std::string& expected, int& wrong) {
        for (int i = 0; i < 20000; ++i)
            if (ErrorText(code) != expected)
                ++wrong;
    };
    int wrongA = 0, wrongB = 0;
    std::thread a(run, ENOENT, std::string("No such file or directory"), std::ref(wrongA));
    std::thread b(run, 0x20000007u, std::string("User Error: 536870919"), std::ref(wrongB));
    a.join();
    b.join();
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
}
