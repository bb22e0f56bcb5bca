// The board section of a record file, from a board of the open board system.
#include "board/Board.h"
#include "board/CaptureBuffer.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/support/StandInDriver.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using korvel::test::ReadFileBytes;

// BoardSection() returns what the export wrote and Expected() builds the same text from the open
// system, so both need System().Open() to have succeeded first. A test varies the EEPROM or
// database lines and hands only those to Expected().
class RecordExportBoardTest : public korvel::test::BoardSystemTest
{
protected:
    // A text record file of 2 samples of board 0, channel 0; its text between "[KorvelData]"'s
    // blank line and "[Acquisition Settings]".
    std::string BoardSection()
    {
        CCaptureBuffer b;
        Config().DisableMemoryMappedFiles = true;
        EXPECT_TRUE(b.Allocate(1, 4, 1, 8, 0));
        b.BytesPerSample = 1;
        b.BitsPerSample = 8;
        b.SamplesPerRecord = 4;
        b.RecordsPerCapture = 1;
        b.FullScaleCode = 256;
        const auto path = home.Root() / "board";
        EXPECT_TRUE(b.ExportRecord(0, 0, 0, 0, 1, path, 0, nullptr, false, 0, 1, false, 0));
        // The export was given a path without an extension; for this text format the file to read
        // back is board.txt.
        std::string text = ReadFileBytes(home.Root() / "board.txt");
        std::string lf;
        for (const char c : text)
            if (c != '\r')
                lf.push_back(c);
        // Carriage returns are gone by now, so a blank line is two line feeds in a row. If there
        // were none, npos + 2 would wrap to 1 and the comparison would fail on the wrong text.
        const std::size_t from = lf.find("\n\n") + 2;
        return lf.substr(from, lf.find("[Acquisition Settings]") - from);
    }

    std::string Expected(const std::string& eepromLines)
    {
        // Bits and maximum samples come from the board itself, so a change to the simulated
        // board's size moves both sides of the comparison together. The fixed versions, signature
        // and ids do not follow it.
        CBoard* board = System().GetBoard(0);
        std::string name;
        (driverLoaded ? hardware : simulated).GetBoardName(1, 1, name);
        return "[Board Information]\nBoard Type, " + name + "\nBits Per Sample, " +
               std::to_string(board->GetBitsPerSample()) + "\nMax Samples Per Channel, " +
               std::to_string(board->GetMaxSamplesPerChannel()) + "\n" + eepromLines +
               "SDK Version, 0.0.0\nDriver Version, 0.0.0\nCPLD Version, 0.00\nASoPC Signature, 00000000\n"
               "System Id, 1\nBoard Id, 1\n\n";
    }
};

TEST_F(RecordExportBoardTest, EepromLinesOrNoneWhenUnreadable)
{
    SimulatedSystem(1);
    ASSERT_TRUE(System().Open(nullptr));
    ASSERT_FALSE(System().GetBoard(0)->HasConfigDatabase());
    auto& image = simulated.serialEeprom;
    const std::uint8_t serial[] = {1, 2, 3, 4};
    // One decimal digit per byte, in order: 1, 2, 3, 4 at 264 to 267 print as 1234.
    std::copy(std::begin(serial), std::end(serial), image.begin() + 264);
    const std::uint8_t options[] = {0x0F, 0xA0, 0x01, 0x00, 0x00, 0xFF}; // 258..263
    // The six bytes print last first, two hex digits each: 0F A0 01 00 00 FF becomes FF000001A00F.
    std::copy(std::begin(options), std::end(options), image.begin() + 258);
    const std::uint8_t date[] = {2, 7, 0, 3, 2, 5}; // 27/03/2025
    std::copy(std::begin(date), std::end(date), image.begin() + 284);
    EXPECT_EQ(BoardSection(), Expected("Serial Number, 1234\nBoard Options, FF000001A00F\n"
                                       "Latest Calibration, 27/03/2025\n"));
    // The system stays open, so the second export shows that the EEPROM is read at export time.
    // All three lines drop out, with no empty labels left behind.
    simulated.serialEepromReadable = false;
    EXPECT_EQ(BoardSection(), Expected(""));
}

TEST_F(RecordExportBoardTest, ConfigurationDatabaseItems)
{
    korvel::test::StandInDriver fake;
    fake.script.configIds = {1, 2, 3, 4};
    // Values pair with the ids by position: item 2 gives serial number 5, and item 4 with value 0
    // gives the empty options {}.
    fake.script.configValues = {13, 5, 1024, 0};
    driverLoaded = true;
    SimulatedSystem(1);
    // With the simulator off, the board has to be found on the hardware side, so system 1 is put
    // there before Open().
    hardware.systems[1] = simulated.systems[1];
    Config().UseSimulator = false;
    ASSERT_TRUE(System().Open(nullptr));
    ASSERT_TRUE(System().GetBoard(0)->HasConfigDatabase());
    // The memory size (item 3) is no line of its own; the readable serial EEPROM is not read.
    std::string type;
    hardware.GetBoardName(1, 1, type);
    EXPECT_EQ(BoardSection(), Expected("Board type, " + type + "\nSerial number, 5\nOptions, {}\n"));
}

} // namespace
