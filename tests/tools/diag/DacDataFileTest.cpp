/*
 * Checks the DAC value rules and the text file that stores DAC codes. CDacRows gives the limits of
 * each row, the text and button helpers apply such limits to typed codes, and the reader applies
 * them to each address and code in a file. Malformed content makes the reader return false with a
 * message naming the line, while a file that can't be opened throws. The file tests work in a
 * temporary folder.
 */
#include "tools/diag/DacDataFile.h"

#include "core/FileException.h"
#include "tests/support/TempHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace korvel::test;

namespace {

// Type 32's rows: 18 DACs of 8 bits, DACs 16 and 17 of 10 bits.
const CDacRows kVaricap = CDacRows::FromBits(8, 18, 0x30000, 10);

class DacDataFileTest : public ::testing::Test
{
protected:
    // Each call overwrites the same dac.txt. Binary mode keeps the CR LF pairs exactly as the
    // cases spell them.
    std::filesystem::path Write(const std::string& bytes)
    {
        const std::filesystem::path path = home.Root() / "dac.txt";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string Bytes(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    TempHome home;
};

} // namespace

TEST(DacRows, WidthsGiveMaximumAndMid)
{
    // A row of n bits has the maximum 2^n - 1 and the middle 2^(n-1), so 16 bits give 65535 and
    // 32768.
    const CDacRows sixteen = CDacRows::FromBits(16, 24, 0, 0);
    EXPECT_EQ(sixteen.RowMax(0), 65535);
    EXPECT_EQ(sixteen.RowMid(23), 32768);
    EXPECT_EQ(kVaricap.RowMax(15), 255);
    EXPECT_EQ(kVaricap.RowMid(15), 128);
    // Mask 0x30000 has bits 16 and 17 set, so just these two rows take the second width of 10
    // bits: 1023 and 512.
    EXPECT_EQ(kVaricap.RowMax(16), 1023);
    EXPECT_EQ(kVaricap.RowMid(17), 512);
    EXPECT_EQ(kVaricap.dacCount, 18);
    // Without a board.
    const CDacRows none;
    EXPECT_EQ(none.RowMax(0), 255);
    EXPECT_EQ(none.dacCount, 16);
    // A count of 40 is cut to 24 rows.
    EXPECT_EQ(CDacRows::FromBits(16, 40, 0, 0).dacCount, 24);
}

TEST(DacRows, CodeTextAndButtons)
{
    // Blanks around the number are accepted but any other extra character refuses it, unlike the
    // file reader, which ignores text after a number.
    EXPECT_EQ(ReadDacCode(" 12 "), 12);
    EXPECT_EQ(ReadDacCode("-3"), -3);
    EXPECT_EQ(ReadDacCode(""), std::nullopt);
    EXPECT_EQ(ReadDacCode("12x"), std::nullopt);
    EXPECT_EQ(ValidDacCode("255", 255), 255);
    EXPECT_EQ(ValidDacCode("256", 255), std::nullopt);
    EXPECT_EQ(ValidDacCode("-1", 255), std::nullopt); // negative codes fail the unsigned comparison

    using B = DacRowButtons;
    // The first flag is set when the code differs from the last one written, where -1 differs from
    // every valid code. The others are cleared at 0, at the maximum 255 and at the middle 128, in
    // that order. For 128 after 128 the first and last are therefore off.
    const struct
    {
        std::int32_t code, lastWritten;
        B buttons;
    } cases[] = {
        {0, -1, {true, false, true, true}},    {0, 0, {false, false, true, true}},
        {255, 255, {false, true, false, true}}, {128, 128, {false, true, true, false}},
        {128, -1, {true, true, true, false}},   {7, 3, {true, true, true, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RowButtons(c.code, c.lastWritten, 255, 128), c.buttons) << c.code << " " << c.lastWritten;
}

TEST_F(DacDataFileTest, WrittenFileReadsBack)
{
    dacfile::Codes codes;
    for (int row = 0; row < 18; ++row)
        codes[static_cast<std::size_t>(row)] = row * 10;
    codes[17] = 1023;
    codes[20] = 5; // beyond the count: not written
    const std::filesystem::path path = home.Root() / "out.txt";
    dacfile::WriteDacDataFile(path, 18, codes);
    // The file is compared byte for byte, so spacing, line ends and row order are all part of the
    // format.
    std::string golden = "DAC Data File, Version 1\r\nCount = 18\r\n";
    for (int row = 0; row < 17; ++row)
        golden += "Address " + std::to_string(row) + " = " + std::to_string(row * 10) + "\r\n";
    golden += "Address 17 = 1023\r\n";
    EXPECT_EQ(Bytes(path), golden);

    dacfile::Codes back;
    std::string error;
    ASSERT_TRUE(dacfile::ReadDacDataFile(path, kVaricap, back, error)) << error;
    // Row 20 was never written, so it has to be unset here before the two sets can be equal.
    codes[20].reset();
    EXPECT_EQ(back, codes);
}

TEST_F(DacDataFileTest, ReaderCases)
{
    const std::string head = "DAC Data File, Version 1\r\n";
    // With 18 rows the highest count is 18 and the highest address 17, so 19 and 18 are the first
    // values refused. The code limit depends on the address: 256 is too much for row 4, while row
    // 16 takes up to 1023. A number too large for an int is held at 2147483647 and then fails the
    // range check.
    const struct
    {
        std::string bytes;
        bool ok;
        std::string error;
        // Also filled for a failing file: rows read before the error stay set, as in the file that
        // ends after two of its three addresses.
        std::vector<std::pair<int, int>> codes; // (row, code) read
    } cases[] = {
        {"", false, "Unexpected EOF at line 1", {}},
        {head, false, "Unexpected EOF at line 2", {}},
        {"DAC Data File, Version 2\r\nCount = 0\r\n", false, "Unexpected data at line 1", {}},
        {head + "Count 1\r\n", false, "Line 2 does not begin with \"Count =\".", {}},
        {head + "Count = 19\r\n", false, "Inalid address count 19 at line 2", {}},
        {head + "Count = -1\r\n", false, "Inalid address count -1 at line 2", {}},
        {head + "Count = 0\r\n", true, "", {}},
        {head + "Count = 3\r\nAddress 0 = 1\r\nAddress 1 = 2\r\n", false, "Unexpected EOF at line 5",
         {{0, 1}, {1, 2}}},
        {head + "Count = 1\r\nAddr 0 = 1\r\n", false, "Line 3 does not start with \"Address\".", {}},
        {head + "Count = 1\r\nAddress 18 = 1\r\n", false, "Address 18 at line 3 invalid.", {}},
        {head + "Count = 1\r\nAddress -2 = 1\r\n", false, "Address -2 at line 3 invalid.", {}},
        {head + "Count = 1\r\nAddress 4 1\r\n", false, "Line 3 missing equal sign after address.", {}},
        {head + "Count = 1\r\nAddress 4 = 256\r\n", false, "Code 256 at line 3 out of range 0 .. 255.", {}},
        {head + "Count = 1\r\nAddress 16 = 1024\r\n", false, "Code 1024 at line 3 out of range 0 .. 1023.", {}},
        // Any order, repeats (the last wins), numbers with leading blanks and trailing text, no
        // digits read as 0, lines after the count ignored.
        {head + "Count =  3 rows\r\nAddress 16 = 1023\r\nAddress  2 =  7 V\r\nAddress 2 = x\r\nrest\r\n", true,
         "", {{16, 1023}, {2, 0}}},
        {head + "Count = 1\r\nAddress 3 = 99999999999\r\n", false, "Code 2147483647 at line 3 out of range 0 .. 255.",
         {}},
    };
    for (const auto& c : cases) {
        // Fresh codes for each case, so that rows from an earlier file can't hide a missing one.
        dacfile::Codes codes;
        std::string error;
        EXPECT_EQ(dacfile::ReadDacDataFile(Write(c.bytes), kVaricap, codes, error), c.ok) << c.bytes;
        EXPECT_EQ(error, c.error) << c.bytes;
        dacfile::Codes expected;
        for (const auto& [row, code] : c.codes)
            expected[static_cast<std::size_t>(row)] = code;
        EXPECT_EQ(codes, expected) << c.bytes;
    }
}

TEST_F(DacDataFileTest, MissingFileThrows)
{
    dacfile::Codes codes;
    std::string error;
    EXPECT_THROW(dacfile::ReadDacDataFile(home.Root() / "none.txt", kVaricap, codes, error), CFileException);
    // The folder "no" doesn't exist, and the writer throws rather than create it.
    EXPECT_THROW(dacfile::WriteDacDataFile(home.Root() / "no" / "dir.txt", 1, codes), CFileException);
}
