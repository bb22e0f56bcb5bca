/*
 * Drives the power monitor's channel list against a scripted driver, covering rail tables built
 * for a board kind, simulated readings, register reads, code conversion and records listed by the
 * driver. A test first fills the driver's registers or records under the script mutex, then builds
 * or loads the list, and afterwards compares channels, driver calls and log lines. Values that the
 * list takes while building, such as chip limits, have to be in the script before that call. The
 * list object is shared through a whole test, so a later check sees the layout and readings that
 * the last call left.
 */
#include "plugins/Voltwatch/AdtChannelList.h"
#include "acquisition/KorvelPlugin.h"
#include "core/LogFile.h"
#include "plugins/common/PluginHost.h"
#include "tests/plugins/PowerMonitorRecords.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandInDriver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace korvel::test {
namespace {

// The value has no meaning to these tests beyond arriving unchanged: the register test expects it
// as the fourth argument of KorvelReadRegister.
constexpr std::uint32_t kAccessCode = 0x5EC0DE42;

// The power monitor's channel list over the stand-in driver (system 1), logging into the
// program log as the plugin's host would.
class AdtChannelListTest : public ::testing::Test
{
protected:
    // Members are constructed before this body runs, so the log capture and the driver are in
    // place when the host opens. The last argument of SetSystem is false, meaning register reads
    // go to the driver; tests of simulated readings call SetSystem again with true.
    AdtChannelListTest()
    {
        PLUGIN_OPEN_PARAMS open{};
        open.Size = sizeof(open);
        open.LogPrintfV = &LogPrintfV;
        CPluginHost::Instance().Open(open);
        list.SetSystem(1, kAccessCode, false);
    }
    // This body runs before the members are destroyed, so the host closes while the log capture
    // still exists.
    ~AdtChannelListTest() override { CPluginHost::Instance().Close(); }

    // Devices count from 1, as the chips do in the list. The function takes the script mutex
    // itself, so call it without holding that lock.
    void SetRegister(std::uint32_t device, std::uint32_t reg, std::uint32_t value, std::uint32_t board = 1)
    {
        std::lock_guard lock(driver.script.mutex);
        driver.script.registers[{board, ChipRegister(device, reg)}] = value;
    }

    // Declared first and therefore destroyed last: the driver and the list can still log while
    // they go away.
    LogCapture log;
    StandInDriver driver;
    CAdtChannelList list;
};

TEST_F(AdtChannelListTest, BoardKindsShareTheirLayouts)
{
    list.SetSystem(1, kAccessCode, true);
    // Rebuilds the shared list in place and returns its label and kind pairs. Checks on the list
    // after a call therefore see the layout built last.
    const auto labels = [&](std::uint32_t kind) {
        list.BuildRailTables(kind);
        std::vector<std::string> text;
        for (std::size_t i = 0; i < list.Count(); ++i)
            text.push_back(list.Channel(i).label + "/" + std::to_string(list.Channel(i).kind));
        return text;
    };
    // Thirty channels are three devices of ten; kind 11 below has twenty on two.
    const auto kind14 = labels(14);
    ASSERT_EQ(kind14.size(), 30u);
    EXPECT_EQ(list.DeviceCount(), 3);
    EXPECT_EQ(list.Channel(3).label, "TP41 5V");
    EXPECT_EQ(list.Channel(22).kind, CAdtChannel::KindDiodeTemperature);
    for (const std::uint32_t kind : {15u, 18u, 19u})
        EXPECT_EQ(labels(kind), kind14) << kind;
    const auto kind11 = labels(11);
    EXPECT_EQ(kind11.size(), 20u);
    EXPECT_EQ(list.DeviceCount(), 2);
    EXPECT_EQ(list.Channel(4).kind, CAdtChannel::KindUnassigned); // AIN3
    EXPECT_EQ(labels(20), kind11);
    // The order in which the two arguments are evaluated is not fixed, so either kind may be the
    // one left in the list. The next check holds for both because their layouts are equal.
    EXPECT_EQ(labels(42), labels(25));
    EXPECT_EQ(list.Channel(22).label, "ADC Temperature");
    // A neutral answer beyond the list.
    EXPECT_EQ(list.Channel(30).kind, CAdtChannel::KindAbsent);
    EXPECT_EQ(list.Channel(30).name, "");
    // Simulated: no register read at all.
    EXPECT_EQ(driver.Calls("KorvelReadRegister"), 0);
}

TEST_F(AdtChannelListTest, SimulatedReadingsScatterAboutTheIdealWithoutTheDriver)
{
    list.SetSystem(1, kAccessCode, true);
    for (const std::uint32_t kind : {14u, 16u}) {
        SCOPED_TRACE(kind);
        list.BuildRailTables(kind);
        // Taken after this pass's build. Reading channel 22 updates the channel behind the
        // reference, so the limit check in the loop judges the reading just made.
        const CAdtChannel& adc = list.Channel(22);
        ASSERT_EQ(adc.label, "ADC Temperature");
        // The readings scatter, so one sample could land inside the band by luck; fifty make a
        // wrong spread show.
        for (int i = 0; i < 50; ++i) {
            const auto celsius = list.ReadChannelValue(1, 22);
            ASSERT_TRUE(celsius);
            // The tolerance is 80 * 0.105 + 1 = 9.4, so 70.6 to 89.4 degrees pass. For the 5 V
            // input it is 0.535 V.
            EXPECT_NEAR(*celsius, 80.0, 80.0 * 0.105 + 1.0);
            EXPECT_FALSE(adc.IsOutsideErrorLimits());
            const auto volts = list.ReadChannelValue(1, 3); // AIN2, 5 V
            ASSERT_TRUE(volts);
            EXPECT_NEAR(*volts, 5.0, 5.0 * 0.105 + 0.01);
        }
        EXPECT_FALSE(list.ReadChannelValue(1, 13)); // unassigned
    }
    EXPECT_EQ(driver.Calls("KorvelReadRegister"), 0);
    EXPECT_EQ(driver.Calls("KorvelGetPowerMonitorChannels"), 0);
}

TEST_F(AdtChannelListTest, RegisterBoardsReadCodesAndChipLimits)
{
    // Chip 1 of a kind 14 board: AIN2's high byte 189 and low bits 3 give code 759.
    SetRegister(1, 0x09, 189);
    // The low bits of AIN2 sit at bits 2 and 3 of the shared register: 189 * 4 + 3 = 759.
    SetRegister(1, 0x04, 3u << 2);
    // VDD holds limits, AIN2 none (0 low, 255 high); the rest reads 0 and 0.
    SetRegister(1, 0x23, 200);
    // Limit registers hold the upper eight bits of a ten-bit code, so 200 and 100 stand for codes
    // 800 and 400, about 5.47 V and 2.73 V at a full scale of 7 V.
    SetRegister(1, 0x24, 100);
    SetRegister(1, 0x2B, 255);
    SetRegister(1, 0x2C, 0);
    list.BuildRailTables(14);
    double high = 0, low = 0;
    EXPECT_TRUE(list.Channel(0).GetErrorLimits(high, low));
    EXPECT_DOUBLE_EQ(high, 800 * 7.0 / 1024);
    EXPECT_DOUBLE_EQ(low, 400 * 7.0 / 1024);
    EXPECT_FALSE(list.Channel(3).GetErrorLimits(high, low));
    // Warning limits stay the defaults.
    EXPECT_TRUE(list.Channel(3).GetWarningLimits(high, low));
    EXPECT_DOUBLE_EQ(high, 5.25);

    const auto value = list.ReadChannelValue(1, 3);
    ASSERT_TRUE(value);
    // 759 * 6.75 / 1024 is about 5.003 V.
    EXPECT_DOUBLE_EQ(*value, 759 * 6.75 / 1024);
    EXPECT_EQ(list.ReadChannelCode(1, 3), 759);
    const auto args = driver.Entry("KorvelReadRegister").args;
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[1], ChipRegister(1, 0x09));
    EXPECT_EQ(args[3], kAccessCode);

    // The low bits of every input, read before its high byte.
    struct Case
    {
        // The position in the list also selects the chip: index / 10 + 1, so 19 is on chip 2 and
        // the other cases are on chip 1.
        std::size_t index;
        std::uint32_t lowRegister, shift, highRegister;
    };
    for (const Case& c : {Case{0, 0x03, 2, 0x06}, Case{1, 0x03, 0, 0x07}, Case{2, 0x04, 0, 0x08},
                          Case{5, 0x04, 6, 0x0B}, Case{6, 0x05, 0, 0x0C}, Case{19, 0x05, 6, 0x0F}}) {
        SCOPED_TRACE(c.index);
        const std::uint32_t device = static_cast<std::uint32_t>(c.index / 10 + 1);
        // Low bits 2 with high byte 7 give 7 * 4 + 2 = 30 for every case, whatever the shift.
        SetRegister(device, c.lowRegister, 2u << c.shift);
        SetRegister(device, c.highRegister, 7);
        {
            // Logging starts after the registers are set, and the block gives up the lock before
            // ReadChannelCode enters the driver, which works on the same script.
            std::lock_guard lock(driver.script.mutex);
            driver.script.logCalls = true;
            driver.script.callLog.clear();
        }
        EXPECT_EQ(list.ReadChannelCode(1, c.index), 30);
        std::lock_guard lock(driver.script.mutex);
        std::vector<std::uint64_t> order;
        for (const auto& call : driver.script.callLog)
            if (call.name == "KorvelReadRegister")
                order.push_back(call.args[1]);
        EXPECT_EQ(order, (std::vector<std::uint64_t>{ChipRegister(device, c.lowRegister),
                                                     ChipRegister(device, c.highRegister)}));
        driver.script.logCalls = false;
        // Cases share low registers, 0x03 for indexes 0 and 1 for example, so leftovers could hide
        // a wrong shift in the next case.
        driver.script.registers.clear();
    }

    // Index 3 reads its low bits first, so the failure is reported for register 4 and not for the
    // high byte.
    driver.Fail("KorvelReadRegister", 513);
    EXPECT_FALSE(list.ReadChannelValue(1, 3));
    EXPECT_TRUE(log.Has("[852] KorvelReadRegister 00000004 failed"));
    // The failed reading keeps the last value.
    EXPECT_DOUBLE_EQ(list.Channel(3).actual, 759 * 6.75 / 1024);
    EXPECT_FALSE(list.ReadChannelValue(2, 3));
    EXPECT_TRUE(log.Has("[850] Open system Id 1 board Id 2 failed."));
    EXPECT_FALSE(list.ReadDeviceLimits(6));
    EXPECT_TRUE(log.Has("[851] Invalid device Id 6"));
}

TEST_F(AdtChannelListTest, CodesConvertByKindAndOutOfRangeCodesAreClamped)
{
    CAdtChannel internal;
    // Codes above 512 wrap to negative, at a quarter degree a step: 513 gives (513 - 1024) / 4 =
    // -127.75. Code 1200 is clamped to 1023 and so reads -0.25.
    internal.kind = CAdtChannel::KindInternalTemperature;
    internal.offset = 5.0; // never added to the chip's own temperature
    EXPECT_DOUBLE_EQ(internal.CodeToValue(511), 127.75);
    EXPECT_DOUBLE_EQ(internal.CodeToValue(512), 128.0);
    EXPECT_DOUBLE_EQ(internal.CodeToValue(513), -127.75);
    EXPECT_DOUBLE_EQ(internal.CodeToValue(1020), -1.0);
    EXPECT_DOUBLE_EQ(internal.CodeToValue(1200), -0.25);
    EXPECT_TRUE(log.Has("[857] Code out of range 1200"));
    CAdtChannel volts;
    volts.kind = CAdtChannel::KindVoltage;
    volts.fullScale = 9.36;
    volts.offset = -7.9;
    // The code is clamped to 0, which leaves the offset alone.
    EXPECT_DOUBLE_EQ(volts.CodeToValue(-3), -7.9);
    EXPECT_TRUE(log.Has("[857] Code out of range -3"));
    EXPECT_DOUBLE_EQ(volts.CodeToValue(1023), 1023 * 9.36 / 1024 - 7.9);
    CAdtChannel diode;
    diode.kind = CAdtChannel::KindDiodeTemperature;
    diode.diodeOffset = 2.105;
    // The gain is negative: voltage falls as temperature rises, and 0.88 V below the offset times
    // 90.909 is 80 degrees.
    diode.gain = -90.90909090909092;
    // 80 degrees: 2.105 V less 0.88 V, code 557.
    EXPECT_NEAR(diode.CodeToValue(557), 80.0, 0.3);
    // Limits exist only with high above low, and the edges count as outside.
    volts.actual = 5.0;
    // The actual value equals the high limit and counts as outside. The warning pair 0 and 0 is no
    // limit, so it raises nothing.
    volts.SetLimits(5.0, 1.0, 0.0, 0.0);
    EXPECT_TRUE(volts.IsOutsideErrorLimits());
    EXPECT_FALSE(volts.IsOutsideWarningLimits());
    volts.SetLimits(1.0, 1.0, 0.0, 0.0);
    EXPECT_FALSE(volts.IsOutsideErrorLimits());
}

TEST_F(AdtChannelListTest, DriverListedChannels)
{
    // The first number selects the channel kind and the scale of the values: 3300000 becomes 3.3
    // V, 45000 becomes 45 degrees, 500000 becomes 0.5 A, and the unknown type 9 keeps its 4.
    std::vector<kvx::c_power_monitor_channel> records = {
        Record(3, "P3V3", 3300000, 3300000, 3630000, 2970000),
        Record(0, "unUSED", 1, 1, 5, 1),
        Record(1, "FPGA", 45000, 50000, 100000, 0),
        Record(5, "I12", 500000, 1000000, 2000000, 0),
        Record(2, "Same", 1, 1, 7, 7),
        Record(9, "Odd", 4, 4, 10, 0),
    };
    while (records.size() < 23)
        records.push_back(Record(0, "", 0, 0, 1, 0));
    {
        std::lock_guard lock(driver.script.mutex);
        driver.script.powerMonitor = records;
    }
    ASSERT_TRUE(list.LoadDriverChannels(1));
    EXPECT_EQ(list.Count(), 23u);
    EXPECT_EQ(list.DeviceCount(), 3);
    EXPECT_EQ(list.BoardKind(), 0u);
    const CAdtChannel& p3v3 = list.Channel(0);
    EXPECT_EQ(p3v3.kind, CAdtChannel::KindVoltage);
    EXPECT_EQ(p3v3.name, "P3V3");
    EXPECT_DOUBLE_EQ(p3v3.actual, 3.3);
    EXPECT_DOUBLE_EQ(p3v3.limitHigh, 3.63);
    // Warnings lie a tenth of the band inside the limits: 3.63 - 2.97 = 0.66, so 0.066 from either
    // edge.
    EXPECT_NEAR(p3v3.warningHigh, 3.63 - 0.066, 1e-12);
    EXPECT_NEAR(p3v3.warningLow, 2.97 + 0.066, 1e-12);
    EXPECT_EQ(list.Channel(1).kind, CAdtChannel::KindUnassigned);
    EXPECT_EQ(list.Channel(2).kind, CAdtChannel::KindInternalTemperature);
    EXPECT_DOUBLE_EQ(list.Channel(2).actual, 45.0);
    EXPECT_EQ(list.Channel(3).kind, CAdtChannel::KindCurrent);
    EXPECT_DOUBLE_EQ(list.Channel(3).actual, 0.5);
    EXPECT_EQ(list.Channel(4).kind, CAdtChannel::KindUnassigned);
    EXPECT_EQ(list.Channel(5).kind, CAdtChannel::KindUnassigned);
    EXPECT_DOUBLE_EQ(list.Channel(5).actual, 4.0);
    EXPECT_EQ(list.Channel(6).kind, CAdtChannel::KindUnassigned);

    // A refresh reads as many records as the driver now has and updates only the list's.
    {
        std::lock_guard lock(driver.script.mutex);
        driver.script.powerMonitor[0].value = 3000000;
        driver.script.powerMonitor.push_back(Record(0, "New", 1, 1, 2, 0));
        driver.script.powerMonitorWord = 0x5;
    }
    // The return value is the driver's count, 24, while the list keeps the 23 channels it was
    // loaded with.
    EXPECT_EQ(list.ReadDriverChannels(1), 24u);
    EXPECT_EQ(list.Count(), 23u);
    EXPECT_DOUBLE_EQ(list.Channel(0).actual, 3.0);
    const auto value = list.ReadChannelValue(1, 0);
    ASSERT_TRUE(value);
    EXPECT_DOUBLE_EQ(*value, 3.0);
    EXPECT_EQ(list.ReadDriverAlarms(1), 0x5u);
    // A board that cannot be opened has its own result, distinct from the 0 that a failing driver
    // call returns further down.
    EXPECT_EQ(list.ReadDriverChannels(3), CAdtChannelList::kBoardMissing);
    EXPECT_TRUE(log.Has("[856] Open system Id 1 board Id 3 failed."));

    // A count no board has fails as the first question does.
    {
        std::lock_guard lock(driver.script.mutex);
        driver.script.powerMonitorCount = 100000;
    }
    // A new list has no channels yet, so Count shows that a failed load adds none.
    CAdtChannelList other;
    other.SetSystem(1, kAccessCode, false);
    EXPECT_FALSE(other.LoadDriverChannels(1));
    EXPECT_TRUE(log.Has("[854] KorvelGetPowerMonitorChannels failed"));
    EXPECT_EQ(other.Count(), 0u);
    driver.Fail("KorvelGetPowerMonitorChannels", 513);
    EXPECT_EQ(list.ReadDriverChannels(1), 0u);
    EXPECT_TRUE(log.Has("[857] KorvelGetPowerMonitorChannels failed"));
    EXPECT_EQ(list.ReadDriverAlarms(1), 0u);
    EXPECT_TRUE(log.Has("[860] KorvelGetPowerMonitorChannels failed"));
}

} // namespace
} // namespace korvel::test
