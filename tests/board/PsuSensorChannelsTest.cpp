/*
 * Checks the table of power and temperature sensor channels: how raw codes become values, how
 * limits arise, and which entries each board type family gets. A table is filled by family and
 * device count, ten entries to a device, either directly or through a board that then reads its
 * chips' limits into it. A fill that fails leaves the table empty. Afterwards entries are reached
 * by a flat index, and reading a value goes through the board. Board behaviour is supplied by
 * callbacks on a test board, and log lines are compared with their numbers.
 */
#include "board/PsuSensorChannels.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestBoard.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <string>
#include <vector>

using namespace korvel::test;

namespace {

using Info = CPsuSensorChannelInfo;

// Sets the fields by hand to test the index bounds without a family fill.
TEST(PsuSensorChannels, EmptyUntilFilled)
{
    CPsuSensorChannels table;
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.m_deviceCount, 0);
    EXPECT_EQ(table.m_board, nullptr);
    EXPECT_EQ(table.GetChannelInfo(0), nullptr);
    table.m_deviceCount = 2;
    // Two devices of ten channels give valid indexes 0 to 19; 20 and -1 must yield null.
    table.m_channels.resize(20);
    EXPECT_NE(table.GetChannelInfo(19), nullptr);
    EXPECT_EQ(table.GetChannelInfo(20), nullptr);
    EXPECT_EQ(table.GetChannelInfo(-1), nullptr);
    EXPECT_FALSE(table.GetChannelInfo(0)->IsPresent());
    table.Clear();
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.m_deviceCount, 0);
}

// Temperature codes are quarter degrees, with codes above 512 standing for negative values: 513
// gives (513 - 1024) / 4 = -127.75. Voltages are code * fullScale / 1024 + offset, so 512 gives
// 3.5 - 1 = 2.5. A diode's voltage is first reduced by its diode offset and then multiplied by the
// gain: 350 gives 0.7 V and (0.7 - 0.708) * -500 = 4 degrees.
TEST(PsuSensorChannelInfo, CodesBecomeValuesByType)
{
    LogCapture log;
    CPsuSensorChannelInfo temperature;
    temperature.type = CPsuSensorChannelInfo::TypeInternalTemperature;
    CPsuSensorChannelInfo voltage;
    voltage.type = CPsuSensorChannelInfo::TypeVoltage;
    voltage.fullScale = 7.0;
    voltage.offset = -1.0;
    // The diode offset is left at its default, which is where the 0.708 in the expected value
    // comes from.
    CPsuSensorChannelInfo diode;
    diode.type = CPsuSensorChannelInfo::TypeDiodeTemperature;
    diode.fullScale = 2.048;
    diode.gain = -500.0;

    struct Case
    {
        const CPsuSensorChannelInfo* channel;
        int code;
        double value;
    };
    const Case cases[] = {
        {&temperature, 100, 25.0},    {&temperature, 512, 128.0},
        {&temperature, 513, -127.75}, {&temperature, 1023, -0.25},
        {&voltage, 512, 2.5},         {&voltage, 1024, 1023 * 7.0 / 1024 - 1.0},
        {&voltage, -5, -1.0},         {&diode, 350, (0.7 - 0.708) * -500.0},
    };
    // Codes outside 0 to 1023 are logged and pulled to the nearest end, and the conversion still
    // returns true: 1024 is converted as 1023, -5 as 0.
    for (const Case& c : cases) {
        double value = 0;
        EXPECT_TRUE(c.channel->CodeToValue(c.code, &value));
        EXPECT_NEAR(value, c.value, 1e-9) << c.code;
    }
    EXPECT_TRUE(log.Has("[1379] Code out of range 1024"));
    EXPECT_TRUE(log.Has("[1379] Code out of range -5"));
}

TEST(PsuSensorChannelInfo, DefaultLimitsByType)
{
    Info negative;
    negative.type = Info::TypeVoltage;
    negative.ideal = -4.75;
    negative.SetDefaultLimits();
    EXPECT_NEAR(negative.limitLow, -5.225, 1e-12);
    EXPECT_NEAR(negative.limitHigh, -4.275, 1e-12);
    EXPECT_NEAR(negative.warningLow, -4.9875, 1e-12);
    EXPECT_NEAR(negative.warningHigh, -4.5125, 1e-12);
    double high = 0, low = 0;
    EXPECT_TRUE(negative.GetLimits(high, low));
    EXPECT_EQ(high, negative.limitHigh);

    // The limits of 120 and -40 do not depend on the ideal: the diode entry checked in
    // FamilyEntriesTakeTheirLimits has ideal 0 and gets the same pair.
    for (const std::int32_t type : {Info::TypeInternalTemperature, Info::TypeDiodeTemperature}) {
        Info t;
        t.type = type;
        t.ideal = 50;
        t.SetDefaultLimits();
        EXPECT_EQ(std::vector<double>({t.limitHigh, t.limitLow, t.warningHigh, t.warningLow}),
                  std::vector<double>({120, -40, 90, 30}));
    }
    // These types have no default band, so SetDefaultLimits must also wipe limits that were set
    // before. GetLimits then returns false but still writes the zeros to its outputs.
    for (const std::int32_t type : {Info::TypeUnassigned, Info::TypeCurrent, Info::TypeAbsent}) {
        Info other;
        other.type = type;
        other.ideal = 2;
        other.SetLimits(1, 2, 3, 4);
        other.SetDefaultLimits();
        EXPECT_FALSE(other.GetLimits(high, low));
        EXPECT_EQ(high, 0);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(other.warningHigh, 0);
    }
    // Equal limits count as no limits, yet the stored 3 is handed out. Callers have to go by the
    // return value, not by the numbers.
    Info equal;
    equal.SetLimits(3, 3, 0, 0);
    EXPECT_FALSE(equal.GetLimits(high, low));
    EXPECT_EQ(high, 3);
}

// An entry as the family tables below write it: description ("-" for none), type letter,
// ideal / full scale and offset where they matter, a diode's gain and diode offset, a current
// entry's limits and warnings.
std::string Describe(const Info& e)
{
    const std::string d = e.description.empty() ? "-" : e.description;
    // fmt prints a double with the fewest digits that read back to the same value, so comparing
    // these strings compares the numbers exactly, not to a tolerance.
    switch (e.type) {
    case Info::TypeUnassigned:
        return d + " U";
    case Info::TypeInternalTemperature:
        return fmt::format("{} T {}", d, e.ideal);
    case Info::TypeDiodeTemperature:
        return fmt::format("{} D {}/{} {} g{} d{}", d, e.ideal, e.fullScale, e.offset, e.gain, e.diodeOffset);
    case Info::TypeCurrent:
        return fmt::format("{} I {}/{} {}..{} {}..{}", d, e.ideal, e.fullScale, e.limitLow, e.limitHigh,
                           e.warningLow, e.warningHigh);
    case Info::TypeVoltage:
        // A zero offset is left out, which is why most voltage entries below show only ideal and
        // full scale.
        return e.offset != 0 ? fmt::format("{} V {}/{} {}", d, e.ideal, e.fullScale, e.offset)
                             : fmt::format("{} V {}/{}", d, e.ideal, e.fullScale);
    // No expected entry ends in a question mark, so an absent or unknown type shows up as a
    // mismatch.
    default:
        return d + " ?";
    }
}

using Device = std::vector<std::string>;

// Keeps the devices in order, so that position i in the result is entry i of the filled table.
std::vector<std::string> Join(std::initializer_list<Device> devices)
{
    std::vector<std::string> all;
    for (const Device& d : devices)
        all.insert(all.end(), d.begin(), d.end());
    return all;
}

// Spells out the whole expected table for each family. The digit in a device name is its place in
// the table, the letter the family it was first written for; families that differ in a few entries
// copy another's device and patch those.
TEST(PsuSensorChannels, EveryFamilyHoldsItsEntries)
{
    // Every device starts with these two entries, its own supply and its internal temperature.
    const std::string vdd = "- V 3.3/7", chip = "- T 35";
    const Device device1A = {vdd,
                             chip,
                             "P3V3 V 3.3/3.75",
                             "5V V 5/6.75",
                             "2_5VD V 2.5/3",
                             "1_8VD V 1.8/2.25",
                             "1_2VD V 1.2/2.25",
                             "VTT V 0.9/2.25",
                             "+12V_VI I 2/9 0..6 0.8..5.4",
                             "3V3_VI I 1.2/2.25 0..2 0.2..1.6"};
    const Device device1B = {vdd,
                             chip,
                             "1_8VOSC_R V 1.8/2.25",
                             "2V4 V 2.4/2.9975083056478407",
                             "2.5V V 2.5/2.9975083056478407",
                             "0_9VD V 0.9/2.25",
                             "1_5VD V 1.2/2.25",
                             "VTT V 0.75/2.25",
                             "+12V_VI I 1.5/4.5 0..3 0.4..2.4",
                             "+3.3_VI I 4.166666666666667/9.375 0..8.333333333333334 "
                             "0.8333333333333335..6.666666666666668"};
    Device device1D = device1A;
    // Only the ideal differs from family A, 4.8 in place of 2; the limits and warnings stay the
    // same.
    device1D[8] = "+12V_VI I 4.8/9 0..6 0.8..5.4";
    Device device1F = device1A;
    device1F[9] = "3V3_VI I 2/9 0..8 0.8..6.4";
    const Device device1G = {vdd,
                             chip,
                             "P3V3 V 3.3/3.75",
                             "5V V 5/6.75",
                             "2V5 V 2.5/3",
                             "1V8 V 1.8/2.25",
                             "1V2 V 1.2/2.25",
                             "VTT V 0.9/2.25",
                             "12V_VI I 4.8/9 0..6 0.8..5.4",
                             "3V3_VI I 1.2/2.25 0..2 0.2..1.6"};
    const Device device1E = {vdd,
                             chip,
                             "P3V3 V 3.3/3.75",
                             "5V V 5/6.75",
                             "- U",
                             "1V8 V 1.8/2.25",
                             "1V2 V 1.2/2.25",
                             "VTT V 0.9/2.25",
                             "- U",
                             "- U"};

    const Device device2A = {vdd,
                             chip,
                             "FPGA Temperature T 50",
                             "- U",
                             "VCCA V 1.2/2.25",
                             "TXVR_VCCA V 3.3/3.75",
                             "- U",
                             "TXVR_VCCT V 1.2/2.25",
                             "TXVR_VCCR V 1.2/2.25",
                             "TXVR_VCCHTX V 1.2/2.25"};
    Device device2F = device2A;
    // Still unassigned, but now with a description.
    device2F[6] = "TP48 U";
    const Device device2B = {vdd,
                             chip,
                             "FPGA Temperature T 50",
                             "- U",
                             "S4VCCPT V 1.5/2.25",
                             "S4VCCD_PLL V 0.9/2.25",
                             "S4VCCA_GXB V 3/3.75",
                             "S4VCCAUX V 2.5/2.9975083056478407",
                             "S4VCC_GXB V 1.1/2.25",
                             "S4VCCH_GXB V 1.5/2.25"};
    Device device2C = device2B;
    device2C[9] = "S4VCCH_GXB V 1.4/2.25";

    // Full scale shared by several entries, kept in one place because all its digits must match
    // the printed value.
    const std::string fs676 = "/6.759018036072144";
    // Negative supplies are read through a negative offset. N4V75_A reads -7.9 V at code 0 and
    // climbs by 9.36 V over 1024 codes, so its nominal -4.75 V lies near code 345.
    const Device device3A = {vdd,
                             chip,
                             "ADC Temperature D 0/2.25 80 g-666.6666666666667 d0.708",
                             "4V5_R V 5" + fs676,
                             "4V75_A V 4.75" + fs676,
                             "A_VCCA5 V 5/6.75",
                             "B_VCCA5 V 5/6.75",
                             "N4V75_A V -4.75/9.36 -7.9",
                             "A_M1V V -1.2/6.75 -6.6",
                             "B_M1V V -1.2/6.75 -6.6"};
    const Device device3G = {vdd,
                             chip,
                             "ADC Temperature D 80/2.25 80 g-666.6666666666667 d0.708",
                             "4V5_R V 5" + fs676,
                             "4V75_A V 4.75" + fs676,
                             "2V5_A V 2.5/2.7338709677419355",
                             "2V5_B V 2.5/2.7338709677419355",
                             "N4V75_A V -4.75/9.36 -7.9",
                             "N2V5_A V -2.5/9.36 -7.9",
                             "N2V5_B V -2.5/9.36 -7.9"};
    const Device device3B = {vdd,
                             chip,
                             "ADC Temperature T 50",
                             "- U",
                             "+4.75VA V 4.75" + fs676,
                             "3.3V V 3.3" + fs676,
                             "1.9A V 1.9/2.25",
                             "N5V V -5/9.36 -7.9",
                             "+5VR V 5" + fs676,
                             "ADC Amp Voltages V 1.833/2.25"};
    Device device3C = device3B;
    device3C[2] = "3.8V V 3.8/6.75";
    device3C[3] = "P_3V3V_AMP V 3.3/6.75";
    device3C[9] = "N1V5_P3V3_AMP V 6.75/2.25 -5";
    const Device device3D = {vdd,
                             chip,
                             "ADC Temperature D 80/2.25 0 g-90.90909090909092 d2.105",
                             "TP5 U",
                             "+4.75VA V 4.75" + fs676,
                             "- U",
                             "- U",
                             "N4V75_A V -4.75/9.36 -7.9",
                             "-2.4A V -2.4/9.36 -7.9",
                             "+3.3VA V 3.3/6.75"};
    const Device device3F = {vdd,
                             chip,
                             "1.1VD V 1.1/2.25",
                             "+3.3VADC V 3.3/3.75",
                             "+4.75VA V 4.75" + fs676,
                             "A_AVDD1 V 1.8/2.25",
                             "B_AVDD1 V 1.8/2.25",
                             "-4.75VA V -4.75/9.36 -7.9",
                             "+3.3VA V 3.3/3.75",
                             "CPF_1_25V V 1.25/2.25"};

    // Board types that must produce the same table. The letter serves only to label failures.
    struct Family
    {
        char letter;
        std::vector<std::uint32_t> types;
        std::vector<std::string> entries;
    };
    // Family E has two devices and thus 20 entries; the others have three devices and 30.
    const Family families[] = {
        {'A', {14, 15, 18, 19}, Join({device1A, device2A, device3A})},
        {'B', {25, 27, 29, 33, 42}, Join({device1B, device2B, device3B})},
        {'C', {30}, Join({device1B, device2C, device3C})},
        {'D', {16, 17}, Join({device1D, device2A, device3D})},
        {'E', {11, 20}, Join({device1E, device2A})},
        {'F', {22, 24}, Join({device1F, device2F, device3F})},
        {'G', {13, 21, 26}, Join({device1G, device2A, device3G})},
    };
    const char* names[] = {
        "VDD", "Internal Temperature", "AIN1", "AIN2", "AIN3", "AIN4", "AIN5", "AIN6", "AIN7", "AIN8"};
    for (const Family& f : families) {
        for (const std::uint32_t type : f.types) {
            CPsuSensorChannels table;
            // The device count follows from the expected entries, 30 / 10 = 3 or 20 / 10 = 2, and
            // has to be the one the family accepts.
            const int devices = static_cast<int>(f.entries.size() / 10);
            ASSERT_TRUE(table.FillFromFamily(type, devices)) << f.letter << type;
            // Must stop the test on a mismatch, since the loop below indexes f.entries by the
            // table's count.
            ASSERT_EQ(table.GetCount(), static_cast<int>(f.entries.size()));
            EXPECT_EQ(table.m_deviceCount, devices);
            for (int i = 0; i < table.GetCount(); ++i) {
                const Info& e = *table.GetChannelInfo(i);
                EXPECT_EQ(Describe(e), f.entries[i]) << f.letter << " entry " << i;
                // Devices count from 1 and chip channels from 0: entry 22 is device 3, channel 2,
                // named AIN1.
                EXPECT_EQ(e.device, i / 10 + 1);
                EXPECT_EQ(e.chipChannel, i % 10);
                EXPECT_EQ(e.name, names[i % 10]);
            }
        }
    }
}

// Takes type 14 with three devices as the worked case, then goes through one type of each family
// to see which voltage entries receive limits.
TEST(PsuSensorChannels, FamilyEntriesTakeTheirLimits)
{
    CPsuSensorChannels a;
    ASSERT_TRUE(a.FillFromFamily(14, 3));
    const Info& adc = *a.GetChannelInfo(22); // device 3 AIN1, the ADC's diode
    double celsius = 0;
    // 322 * 2.25 / 1024 is 0.70752 V. Less the diode offset 0.708 and times -666.67 that is about
    // 0.32, and the entry's offset of 80 brings it to 80.32, within the tolerance.
    adc.CodeToValue(322, &celsius);
    EXPECT_NEAR(celsius, 80.3, 0.05);
    double high = 0, low = 0;
    EXPECT_TRUE(a.GetLimits(22, high, low));
    EXPECT_EQ(high, 120);
    EXPECT_EQ(low, -40);
    EXPECT_TRUE(a.GetLimits(27, high, low)); // N4V75_A, -4.75 V
    EXPECT_NEAR(low, -5.225, 1e-12);
    EXPECT_NEAR(high, -4.275, 1e-12);
    EXPECT_NEAR(a.GetChannelInfo(27)->warningLow, -4.9875, 1e-12);
    // 3.3 V plus 10 % is 3.63 V.
    EXPECT_TRUE(a.GetLimits(0, high, low)); // VDD
    EXPECT_NEAR(high, 3.63, 1e-12);
    // Preset to 7 so that the zeros below prove GetLimits wrote its outputs although it returned
    // false.
    high = low = 7;
    EXPECT_FALSE(a.GetLimits(13, high, low)); // device 2 AIN2, unassigned
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 0);

    // Of every voltage entry of every family, only KV130's "N1V5_P3V3_AMP" (6.75 V nominal on
    // an input reading -5 .. -2.75 V) has a default band outside what it can read: it gets
    // none.
    for (const std::uint32_t type : {14u, 25u, 30u, 16u, 11u, 22u, 13u}) {
        CPsuSensorChannels table;
        // Type 11 belongs to the two-device family; asking it for three would be refused.
        ASSERT_TRUE(table.FillFromFamily(type, type == 11 ? 2 : 3));
        for (int i = 0; i < table.GetCount(); ++i) {
            const Info& e = *table.GetChannelInfo(i);
            if (e.type != Info::TypeVoltage)
                continue;
            // The band would be 6.075 to 7.425 V, well above the -2.75 V at which the input's
            // range ends.
            const bool none = type == 30 && e.description == "N1V5_P3V3_AMP";
            EXPECT_EQ(e.GetLimits(high, low), !none) << type << " " << e.description;
            if (none) {
                EXPECT_EQ(e.warningHigh, 0);
            }
        }
    }
}

// An unknown type and a wrong device count are both refused before anything stays in the table.
TEST(PsuSensorChannels, FillFailuresLeaveTheTableEmpty)
{
    struct Case
    {
        std::uint32_t type;
        std::int32_t devices;
        const char* line;
    };
    // The line number tells which family refused the count. Types 29 and 30 share 1383, although
    // their tables differ. Type 20 is refused with three devices, the count that the other
    // families need.
    const Case cases[] = {
        {23, 3, "[1381] Unexpected board type family 23"},
        {14, 2, "[1382] Unexpected ADT7411 device count 2"},
        {29, 2, "[1383] Unexpected ADT7411 device count 2"},
        {30, 4, "[1383] Unexpected ADT7411 device count 4"},
        {17, 2, "[1384] Unexpected ADT7411 device count 2"},
        {20, 3, "[1385] Unexpected ADT7411 device count 3"},
        {24, 2, "[1386] Unexpected ADT7411 device count 2"},
        {26, 1, "[1387] Unexpected ADT7411 device count 1"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        CPsuSensorChannels table;
        EXPECT_FALSE(table.FillFromFamily(c.type, c.devices));
        // Compares the whole log, so a second line would fail the test as well.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(table.GetCount(), 0);
        EXPECT_EQ(table.m_deviceCount, 0);
    }
}

// InitChannelInfoArray takes the type from the board, fills the table and then has the board read
// its limits. Each way it can fail is tried before the successful fill.
TEST(PsuSensorChannels, FillsForABoardThatReadsItsLimits)
{
    LogCapture log;
    CPsuSensorChannels table;
    EXPECT_FALSE(table.InitChannelInfoArray(nullptr));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[1380] Null pointer"});
    log.Clear();

    TestBoard::Shape none;
    none.boardType = 5; // no sensor chips
    TestBoard plain(none);
    // The limit read would succeed here, so the failure can only come from the board type. It is a
    // silent one: nothing is logged.
    plain.readPsuSensors = [] { return true; };
    EXPECT_FALSE(plain.GetSensorTable().InitChannelInfoArray(&plain));
    EXPECT_EQ(plain.GetSensorTable().GetCount(), 0);
    EXPECT_TRUE(log.Lines().empty());

    TestBoard::Shape shape;
    shape.boardType = 14;
    TestBoard board(shape);
    CPsuSensorChannels& sensors = board.GetSensorTable();
    // The board reads the chips' limits into the filled table; failing, it leaves it empty.
    EXPECT_FALSE(sensors.InitChannelInfoArray(&board));
    EXPECT_EQ(sensors.GetCount(), 0);
    // A failed limit read also takes back the board pointer that was set for it.
    EXPECT_EQ(sensors.m_board, nullptr);
    int limitsRead = 0;
    // Runs inside InitChannelInfoArray, when all 30 entries and the board pointer are already in
    // place. The limits it sets on entry 2 have to outlast the fill: the default for that 3.3 V
    // entry would be 2.97 to 3.63, not 3.0 to 3.5.
    board.readPsuSensors = [&] {
        ++limitsRead;
        EXPECT_EQ(sensors.GetCount(), 30);
        EXPECT_EQ(sensors.m_board, &board);
        sensors.GetChannelInfo(2)->SetLimits(3.5, 3.0, 0, 0);
        return true;
    };
    ASSERT_TRUE(sensors.InitChannelInfoArray(&board));
    ASSERT_TRUE(sensors.InitChannelInfoArray(&board)); // a second fill replaces the first
    // One limit read for each of the two successful fills.
    EXPECT_EQ(limitsRead, 2);
    EXPECT_EQ(sensors.GetCount(), 30);
    EXPECT_EQ(sensors.m_deviceCount, 3);
    double high = 0, low = 0;
    EXPECT_TRUE(sensors.GetLimits(2, high, low));
    EXPECT_EQ(high, 3.5);
    EXPECT_EQ(low, 3.0);
    // The log was last cleared after the null board, so this covers the failed limit read too.
    EXPECT_TRUE(log.Lines().empty());
}

// Type 11 gives two devices, so indexes 0 to 19 exist and 20 is the first one past the end.
TEST(PsuSensorChannels, ReadsAndFieldsByIndex)
{
    TestBoard::Shape shape;
    shape.boardType = 11;
    TestBoard board(shape);
    board.readPsuSensors = [] { return true; };
    std::int32_t nextCode = 512;
    std::vector<int> asked;
    // Records each index the board is asked for and answers with nextCode, which the test changes
    // between reads. A negative code makes the read fail.
    board.readPsuSensorChannel = [&](int index, std::int32_t& code) {
        asked.push_back(index);
        code = nextCode;
        return nextCode >= 0;
    };
    CPsuSensorChannels& sensors = board.GetSensorTable();
    ASSERT_TRUE(sensors.InitChannelInfoArray(&board));

    double value = 0;
    EXPECT_TRUE(sensors.GetActualValue(1, &value)); // internal temperature
    EXPECT_EQ(value, 128.0);
    EXPECT_EQ(sensors.GetChannelInfo(1)->actual, 128.0);
    nextCode = 513;
    // The output pointer may be null; the value is then kept only in the entry's actual field.
    EXPECT_TRUE(sensors.GetActualValue(1, nullptr));
    EXPECT_EQ(sensors.GetChannelInfo(1)->actual, -127.75);
    nextCode = -1; // a failed read keeps the last value
    value = 5;
    EXPECT_FALSE(sensors.GetActualValue(1, &value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(sensors.GetChannelInfo(1)->actual, -127.75);
    // Three calls, three reads: the table asks the board each time and does not answer from the
    // stored value.
    EXPECT_EQ(asked, (std::vector<int>{1, 1, 1}));

    std::string text = "x";
    std::int32_t type = -1;
    double ideal = -1;
    // Index 12 is device 2, channel 2. The name is that of the chip's input, the description says
    // what the board connects to it.
    EXPECT_TRUE(sensors.GetChannelName(12, text));
    EXPECT_EQ(text, "AIN1");
    EXPECT_TRUE(sensors.GetChannelDescription(12, text));
    EXPECT_EQ(text, "FPGA Temperature");
    EXPECT_TRUE(sensors.GetChannelType(12, type));
    EXPECT_EQ(type, Info::TypeInternalTemperature);
    EXPECT_TRUE(sensors.GetIdealValue(12, ideal));
    EXPECT_EQ(ideal, 50.0);

    // A code that would read successfully, so a bad index can fail only by its own check.
    nextCode = 7;
    for (const int index : {-1, 20}) {
        // Each output gets a marker value first. A bad index must leave all of them alone,
        // GetLimits included, whereas for an existing entry without limits GetLimits writes zeros.
        text = "x", type = -1, ideal = -1, value = -1;
        double high = -1, low = -1;
        EXPECT_FALSE(sensors.GetActualValue(index, &value));
        EXPECT_FALSE(sensors.GetChannelName(index, text));
        EXPECT_FALSE(sensors.GetChannelDescription(index, text));
        EXPECT_FALSE(sensors.GetChannelType(index, type));
        EXPECT_FALSE(sensors.GetIdealValue(index, ideal));
        EXPECT_FALSE(sensors.GetLimits(index, high, low));
        EXPECT_EQ(text, "x");
        EXPECT_EQ(type, -1);
        EXPECT_EQ(ideal, -1);
        EXPECT_EQ(value, -1);
        EXPECT_EQ(high, -1);
        EXPECT_EQ(low, -1);
    }
    // Still the three reads from before: a bad index is turned away before the board is asked.
    EXPECT_EQ(asked.size(), 3u);
}

} // namespace
