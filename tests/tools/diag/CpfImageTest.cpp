/*
 * Checks two readings of co-processor image data: the build date decoded from two registers, and
 * the device id taken from an image file and compared with the board type. Both tests run tables
 * of good and bad input, and both compare the captured log as well as the result, so the log is
 * cleared before each row.
 */
#include "tools/diag/CpfBuildDate.h"
#include "tools/diag/CpfImageCheck.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <vector>

using namespace korvel::test;

TEST(CpfBuildDate, DecodesBcdRegistersAndRefusesBadFields)
{
    LogCapture log;
    // The hex digits read as decimal: the low half 2024 of the first register is the year, and 07
    // 15 14 30 are month, day, hour and minute. No register gives seconds, so they are 0.
    const CCpfBuildDate date = CCpfBuildDate::FromRegisters(0x00012024, 0x07151430);
    EXPECT_TRUE(date.valid);
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.month, 7);
    EXPECT_EQ(date.day, 15);
    EXPECT_EQ(date.hour, 14);
    EXPECT_EQ(date.minute, 30);
    EXPECT_EQ(date.second, 0);
    EXPECT_TRUE(log.Lines().empty());

    // The rows put one field at a time out of range: month 13 and 0, day 32, hour 24, minute 60,
    // then the year.
    const struct
    {
        std::uint32_t reg2, reg3;
        const char* logged; // empty: invalid without a line
    } bad[] = {
        {0x2024, 0x13151430, "[1234] Error: Invalid CPF date 13151430"},
        {0x2024, 0x00151430, "[1234] Error: Invalid CPF date 00151430"},
        {0x2024, 0x07321430, "[1234] Error: Invalid CPF date 07321430"},
        {0x2024, 0x07152430, "[1234] Error: Invalid CPF date 07152430"},
        {0x2024, 0x07151460, "[1234] Error: Invalid CPF date 07151460"},
        {0x1899, 0x07151430, "[1234] Error: Invalid CPF date 07151430"},
        {0x20A4, 0x07151430, "[1234] Error: Invalid CPF date 07151430"}, // not BCD: year 20
        {0x2023, 0x02291200, ""},                                        // no 29 February in 2023
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.reg3);
        log.Clear();
        const CCpfBuildDate d = CCpfBuildDate::FromRegisters(c.reg2, c.reg3);
        EXPECT_FALSE(d.valid);
        // A field out of range is logged, but a day that its month lacks is refused silently.
        if (*c.logged)
            EXPECT_EQ(log.Lines(), std::vector<std::string>{c.logged});
        else
            EXPECT_TRUE(log.Lines().empty());
    }
    EXPECT_EQ(CCpfBuildDate::FromRegisters(0x2024, 0x13151430).Text(), "Invalid date");
    EXPECT_TRUE(CCpfBuildDate::FromRegisters(0x2024, 0x02291200).valid); // 2024 has it
}

TEST(CpfImageCheck, DeviceOfTheFileAgainstTheBoard)
{
    TempHome home;
    LogCapture log;
    // Bit 1 of bytes 52..59 gives the device id, byte 52 its least significant bit.
    const auto image = [&](unsigned id, std::size_t size = 200) {
        std::vector<char> bytes(size, 0);
        // 0xFF and 0xFD differ only in bit 1, so reading another bit would give all ones. For id 8
        // only byte 55 is 0xFF.
        for (unsigned k = 0; k < 8 && 52 + k < size; ++k)
            bytes[52 + k] = static_cast<char>(((id >> k) & 1u) ? 0xFF : 0xFD);
        // The whole table is built before the loop runs, so id and size go into the name to keep
        // image(4) and image(4, 127) apart.
        const std::filesystem::path path =
            home.Root() / ("image" + std::to_string(id) + "_" + std::to_string(size));
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    // Type 1 belongs with id 8 and type 2 with id 4. The short file is one byte under the 128 that
    // are read.
    const struct
    {
        const char* name;
        int boardType;
        std::filesystem::path file;
        bool ask;
        const char* logged;
    } cases[] = {
        {"same device", 1, image(8), false, ""},
        {"same device, type 2", 2, image(4), false, ""},
        {"other device", 1, image(4), true, ""},
        {"other device, type 2", 2, image(8), true, ""},
        {"unknown id", 1, image(0x0C), false, "[1209] Unexpected device ID 0x0C"},
        {"short file", 1, image(4, 127), false, "[1208] fread 128 bytes failed -- 0"},
        {"missing file", 1, home.Root() / "none.rbf", false, nullptr},
        {"board type 3", 3, image(4), false, "[1206] Unexpected co-processor type 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        const CCpfImageCheck check = CCpfImageCheck::Run(c.boardType, c.file);
        // Only a known device of the other type asks; an unknown id or an unreadable file is just
        // logged.
        EXPECT_EQ(check.ask, c.ask);
        const std::vector<std::string> lines = log.Lines();
        // Null marks the row whose line contains a path known only at run time. It must be tested
        // before logged is dereferenced.
        if (!c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "[1207] Open " + c.file.string() + " failed -- 2");
        } else if (*c.logged) {
            EXPECT_EQ(lines, std::vector<std::string>{c.logged});
        } else {
            EXPECT_TRUE(lines.empty());
        }
        if (c.ask) {
            EXPECT_EQ(check.boardDevice, CCpfImageCheck::DeviceName(c.boardType));
            // 3 minus the type swaps 1 and 2, giving the other device.
            EXPECT_EQ(check.fileDevice, CCpfImageCheck::DeviceName(3 - c.boardType));
        }
    }
    EXPECT_STREQ(CCpfImageCheck::DeviceName(1), "EP3RT40");
    EXPECT_STREQ(CCpfImageCheck::DeviceName(2), "EP3PW310");
    EXPECT_STREQ(CCpfImageCheck::DeviceName(0), "?");
}
