/*
 * Checks what the board factory reports about systems and boards by asking the driver, mostly
 * without opening them. A StandInDriver takes the driver's place; tests fill its script with
 * capabilities, registers, serial texts or an EEPROM, keyed by board number where a board is
 * meant, and compare the factory's answers and log lines. The last two tests also open a board
 * system, because memory sizes in names and the calibration check depend on boards that are open
 * or being opened.
 */
#include "board/KorvelBoardFactory.h"

#include "board/Board.h"
#include "board/BoardTypes.h"
#include "board/DriverApi.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/StandInDriver.h"

#include <gtest/gtest.h>

using namespace korvel::test;

namespace {

TEST(KorvelBoardFactory, WithoutTheLibraryNothingAnswersAndNothingIsLogged)
{
    // The driver API object is shared by the tests, so it is unloaded here instead of being
    // assumed empty.
    theDriverApi.Unload();
    LogCapture log;
    CKorvelBoardFactory factory;
    std::string text = "unchanged";
    std::uint32_t word = 0, capability = 0;
    eeprom::Image image{};
    EXPECT_FALSE(factory.Open());
    EXPECT_FALSE(factory.IsSimulator());
    EXPECT_EQ(factory.GetSystemCount(), 0u);
    EXPECT_EQ(factory.GetBoardCount(1), 0u);
    EXPECT_FALSE(factory.GetCpldVersion(1, 1, text, word, capability));
    EXPECT_FALSE(factory.ReadSerialEeprom(1, 1, image));
    EXPECT_FALSE(factory.GetSerialNumberText(1, 1, text));
    // A failed query must leave the caller's text alone; GetBoardName, tested below, differs in
    // that it writes a placeholder.
    EXPECT_EQ(text, "unchanged");
    EXPECT_TRUE(log.Lines().empty());
}

TEST(KorvelBoardFactory, EnumerationAndFactsOfBoardsThatAreNotOpen)
{
    LogCapture log;
    StandInDriver fake;
    fake.script.boardCount = 2;
    fake.script.boardType = 22; // a board with a coprocessor, on PCI Express
    CKorvelBoardFactory factory;
    EXPECT_TRUE(factory.Open());
    EXPECT_EQ(factory.GetSystemCount(), 1u);
    EXPECT_EQ(factory.GetBoardCount(1), 2u);
    EXPECT_EQ(factory.GetSystemBoardKind(1), 22u);
    EXPECT_EQ(factory.GetChannelCount(1, 2), static_cast<std::uint32_t>(GetChannelCountOfKind(22)));

    // A board that is not open keeps the caller's text; the coprocessor still adds its name.
    fake.script.capabilities[{1, 0x10000071}] = 2;
    std::string name = "caller's";
    EXPECT_TRUE(factory.GetBoardName(1, 1, name));
    EXPECT_EQ(name, "caller's-PW310");
    bool has = false;
    int type = 0;
    // The same capability, set to 2 above, yields both the type number here and the suffix in the
    // name.
    ASSERT_TRUE(factory.GetCoprocessorType(1, 1, has, type));
    EXPECT_TRUE(has);
    EXPECT_EQ(type, 2);

    std::string version;
    std::uint32_t word = 0, capability = 0;
    fake.script.capabilities[{1, 0x1000002C}] = 0x55;
    ASSERT_TRUE(factory.GetCpldVersion(1, 1, version, word, capability));
    EXPECT_EQ(version, "7.0.0");
    EXPECT_EQ(word, (30u << 16) | (3u << 8));
    EXPECT_EQ(capability, 0x55u);

    // Link: lanes and the speed code (3 is 8 GT/s, else 2.5 per step).
    int lanes = 0;
    double speed = 0;
    fake.script.capabilities[{1, 0x10000031}] = 8;
    for (const auto& [code, expected] : {std::pair{3u, 8.0}, std::pair{2u, 5.0}}) {
        fake.script.capabilities[{1, 0x10000030}] = code;
        ASSERT_TRUE(factory.GetLinkInfo(1, 1, lanes, speed));
        EXPECT_EQ(lanes, 8);
        EXPECT_EQ(speed, expected);
    }

    EXPECT_TRUE(factory.SetLED(1, 2, 1));
    EXPECT_EQ(fake.script.leds, (std::vector<std::pair<std::uint32_t, std::int32_t>>{{2, 1}}));
    EXPECT_TRUE(log.Lines().empty());
}

// Eight failing calls must give eight lines in call order. The numbers tell the callers apart: a
// missing handle is reported under 007, 1104, 011, 1237 or 163 depending on the method that asked.
TEST(KorvelBoardFactory, FailuresAreLoggedWithTheirNumbers)
{
    LogCapture log;
    StandInDriver fake;
    CKorvelBoardFactory factory;
    std::string name = "x";
    EXPECT_FALSE(factory.GetBoardName(1, 5, name));
    // Even though the call fails, the name is replaced by system and board number, so a caller has
    // something to show.
    EXPECT_EQ(name, "Unknown 1:5");
    EXPECT_EQ(factory.GetChannelCount(1, 5), 0u);
    EXPECT_EQ(factory.CreateBoard(1, 5, 2), nullptr);
    // The kind of a system is taken from its first board, which is why the log names (3, 1).
    EXPECT_EQ(factory.GetSystemBoardKind(3), 0u);
    EXPECT_FALSE(factory.SetLED(1, 5, 1));
    fake.Fail("KorvelSetLED", 513);
    EXPECT_FALSE(factory.SetLED(1, 1, 0));
    // The kind is read from the driver on each of the calls below, so changing the script after
    // the factory was made still takes effect.
    fake.script.boardType = 99;
    EXPECT_EQ(factory.GetChannelCount(1, 1), 0u);
    EXPECT_EQ(factory.CreateBoard(1, 1, 2), nullptr);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "[007] KorvelGetBoardBySystemID (1, 5) returned invalid handle",
                               "[1104] KorvelGetBoardBySystemID (1, 5) returned invalid handle",
                               "[011] KorvelGetBoardBySystemID (1, 5) returned invalid handle",
                               "[1237] KorvelGetBoardBySystemID (3, 1) returned invalid handle",
                               "[163] KorvelGetBoardBySystemID (1, 5) returned invalid handle",
                               "[164] KorvelSetLED (0x00000000000B0A2D, 0) failed -- 513 (ApiFailed)",
                               "[1105] KorvelGetBoardKind (0x00000000000B0A2D) returned unknown board 99",
                               "[494] KorvelGetBoardKind (0x00000000000B0A2D) returned unknown board 99",
                           }));
}

// Three sources are tried in turn: the driver's own text, then the serial capability, then the
// digits in the EEPROM. Each step clears the source before it, since an earlier one would win.
TEST(KorvelBoardFactory, SerialNumberFromTheDriverTheCapabilityOrTheEeprom)
{
    StandInDriver fake;
    fake.script.boardType = 1; // serials from 100000
    CKorvelBoardFactory factory;
    std::string text;
    fake.script.serialTexts[1] = "KV-0042";
    ASSERT_TRUE(factory.GetSerialNumberText(1, 1, text));
    EXPECT_EQ(text, "KV-0042");

    fake.script.serialTexts.clear();
    fake.script.capabilities[{1, 0x10000024}] = 42;
    ASSERT_TRUE(factory.GetSerialNumberText(1, 1, text));
    // A number from the capability is padded to six digits after the S.
    EXPECT_EQ(text, "S000042");

    fake.script.capabilities.clear();
    std::vector<std::uint8_t> image(512, 0);
    image[264] = 0;
    image[265] = 4;
    image[266] = 2;
    image[267] = 7;
    // The EEPROM has room for four digits, so the model's first serial number is added: 100000 +
    // 0427 = 100427.
    fake.script.eeprom = image;
    ASSERT_TRUE(factory.GetSerialNumberText(1, 1, text));
    EXPECT_EQ(text, "S100427");

    // Without the driver's EEPROM entry the image reads as zeros.
    fake.Rebind({"PlxSerialEepromRead"});
    eeprom::Image read{};
    // Filled with 9 first, so that a read which left the image alone could not pass for zeros.
    read.fill(9);
    ASSERT_TRUE(factory.ReadSerialEeprom(1, 1, read));
    EXPECT_EQ(read[264], 0);
}

TEST(KorvelBoardFactory, PcbRevisionIsInTheBitsThatDoNotTakeAWrite)
{
    LogCapture log;
    StandInDriver fake;
    fake.script.boardType = 29; // PCI Express
    CKorvelBoardFactory factory;
    std::uint32_t revision = 0;
    fake.script.registers[{1, 0}] = 0x2000ABCD;
    fake.script.readOnlyBits[{1, 0}] = 0x30000000;
    // Bits 28 and 29 refuse the trial write and so hold the revision: 2 in 0x2000ABCD. The result
    // carries 1 in the high byte and this value in the low one.
    ASSERT_TRUE(factory.GetPcbRevision(1, 1, revision));
    EXPECT_EQ(revision, 0x102u); // revision 1.2
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ((fake.script.registers[{1, 0}]), 0x2000ABCDu);

    // Writable bits are no revision: the register gets its value back.
    fake.script.readOnlyBits.clear();
    fake.script.registers[{1, 0}] = 0x1000ABCD;
    EXPECT_FALSE(factory.GetPcbRevision(1, 1, revision));
    EXPECT_EQ((fake.script.registers[{1, 0}]), 0x1000ABCDu);
    // One write for the first query and two for the second, the trial and the one that restores
    // the value.
    EXPECT_EQ(fake.Calls("KorvelWriteRegister"), 3);

    // PCI boards have none.
    fake.script.boardType = 1;
    EXPECT_FALSE(factory.GetPcbRevision(1, 1, revision));
    EXPECT_EQ(fake.Calls("KorvelWriteRegister"), 3);
    EXPECT_TRUE(log.Lines().empty());
}

// Names of open boards carry their memory.
TEST_F(BoardSystemTest, OpenBoardNamesCarryTheirMemory)
{
    SimulatedSystem(1, 29);
    ASSERT_TRUE(System().Open(nullptr));
    StandInDriver fake;
    fake.script.boardType = 29;
    fake.script.registers[{1, 0}] = 0x1234'00D6; // low byte 214
    CKorvelBoardFactory factory;
    struct Case
    {
        std::uint64_t samples;
        const char* name;
    };
    // Sizes are cut to whole units: 2^31 is 2G, 3 * 2^20 is 3M, and 8193 is 8K. Exactly 8192
    // samples is named FIFO instead.
    for (const Case c : {Case{1ull << 31, "KV129-N5-2G"}, Case{3ull << 20, "KV129-N5-3M"},
                         Case{8192, "KV129-N5-FIFO"}, Case{8193, "KV129-N5-8K"}}) {
        simulated.Board(1)->samplesPerChannel = c.samples;
        std::string name;
        ASSERT_TRUE(factory.GetBoardName(1, 1, name));
        EXPECT_EQ(name, c.name);
    }
    // The letter and digit follow the low byte of register 0: 214 gave N5, 163 gives J8. The
    // memory is still 8193 from the last case, hence 8K again.
    fake.script.registers[{1, 0}] = 163;
    std::string name;
    ASSERT_TRUE(factory.GetBoardName(1, 1, name));
    EXPECT_EQ(name, "KV129-J8-8K");
}

// The calibration database check concerns only boards that keep their calibration there.
TEST_F(BoardSystemTest, CorruptedCalibrationIsReportedOnlyForBoardsWithDatabases)
{
    StandInDriver fake;
    driverLoaded = true;
    Config().UseSimulator = false;
    hardware.systems[1] = {};
    {
        ScriptedPrompts none; // a board without databases: no question at all
        ASSERT_TRUE(System().Open(nullptr));
    }

    // Both databases, and nothing in the calibration store the board runs on.
    fake.script.configIds = {1};
    fake.script.configValues = {0};
    kvx::c_calibration_info record{};
    record.id = 1;
    fake.script.calibrationRecords = {record};
    {
        ScriptedPrompts prompts;
        prompts.Answer(platform::IDOK, "Corrupted calibration data on board serial number S1.");
        // The report does not stop the open: once it is acknowledged, Open succeeds.
        ASSERT_TRUE(System().Open(nullptr));
    }

    // With the store filled the board is fine.
    fake.script.storeValues[3] = {7};
    ScriptedPrompts none;
    ASSERT_TRUE(System().Open(nullptr));
}

} // namespace
