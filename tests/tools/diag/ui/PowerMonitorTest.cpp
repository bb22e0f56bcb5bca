/*
 * Runs the power monitor dialog against a scripted driver and checks what it shows, when it polls,
 * and how it reports alarms and failed queries. Channel records are set before Open, because
 * opening the dialog already queries the driver. After that the tests work the controls or call
 * Tick directly instead of waiting for the timer. Texts, colours and tips are read back from the
 * widgets, while the recorded driver calls tell which board was asked.
 */
#include "tools/diag/ui/TemperatureStatusDlg.h"

#include "platform/ui/Ids.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/tools/diag/ui/DiagToolFixture.h"
#include "tools/diag/PowerMonitorView.h"

#include <QComboBox>
#include <QLineEdit>
#include <cstring>

using namespace korvel::test;

namespace {

using X = CTemperatureStatusDlg;

// Values and limits are raw integers whose scale depends on the unit: 3300 with unit 0 shows as
// 3.3 V, 96000 with unit 1 as 96.0 degrees, and 45500000 with unit 4 as 45.5 degrees.
kvx::c_power_monitor_channel Record(std::uint32_t unit, const char* name, std::int32_t value, std::int32_t low,
                                    std::int32_t ideal, std::int32_t high)
{
    kvx::c_power_monitor_channel r{};
    r.unit = unit;
    // A name must be shorter than the field, since strncpy adds a terminator only when there is
    // room left.
    std::strncpy(r.name, name, sizeof r.name);
    r.value = value;
    r.limit_low = low;
    r.ideal = ideal;
    r.limit_high = high;
    return r;
}

class PowerMonitor : public DiagToolFixture
{
protected:
    explicit PowerMonitor(bool simulated = false) : DiagToolFixture(simulated) {}
    void Open()
    {
        tool = std::make_unique<X>();
        tool->InitDialog();
        tool->show();
    }
    std::string Box(int channel) const
    {
        return tool->ItemText(power_view::BoxId(channel));
    }
    QColor Background(int channel) const
    {
        return tool->Control<QLineEdit>(power_view::BoxId(channel))->palette().color(QPalette::Base);
    }
    std::string Tip(int channel) const
    {
        return tool->Control<QLineEdit>(power_view::BoxId(channel))->toolTip().toStdString();
    }
    // The board handles the channel queries were asked with, in order.
    std::vector<std::uint64_t> QueriedHandles()
    {
        std::vector<std::uint64_t> handles;
        for (const auto& args : Calls("KorvelGetPowerMonitorChannels"))
            handles.push_back(args.at(0));
        return handles;
    }
    // The driver log keeps arguments as integers, so the handle pointer is converted to the same
    // form for comparison.
    static std::uint64_t Handle(std::uint32_t board)
    {
        return reinterpret_cast<std::uintptr_t>(StandInDriver::BoardHandle(board));
    }

    // As a member of the derived fixture, the dialog is destroyed before the base fixture's own
    // state.
    std::unique_ptr<X> tool;
};

class PowerMonitorSimulated : public PowerMonitor
{
protected:
    PowerMonitorSimulated() : PowerMonitor(true) {}
};

} // namespace

TEST_F(PowerMonitor, ShowsTheChannelsColouredWithTheirTips)
{
    // All 36 channels exist, but those not overwritten below keep an empty name, which is what box
    // 3 is checked for.
    std::vector<kvx::c_power_monitor_channel> records(36, Record(0, "", 0, 0, 0, 0));
    records[0] = Record(0, "Vdd", 3300, 3000, 3300, 3600);
    // 96000 is still inside the limit of 100000 but close to it, so the box is expected yellow
    // rather than green or red.
    records[1] = Record(1, "Int.Temp", 96000, 0, 50000, 100000);
    records[2] = Record(4, "Ext.Temp", 45500000, 0, 50000000, 100000000);
    // 2500 lies above the high limit of 2000, the red case; the last index shows that the final
    // record reaches its box too.
    records[35] = Record(2, "I aux", 2500, 0, 1000, 2000);
    script().powerMonitor = records;
    Open();
    EXPECT_EQ(tool->windowTitle().toStdString(), "Power Monitor");
    // How many queries opening takes is left open; the count is kept as the yardstick for one tick
    // further down.
    const std::vector<std::uint64_t> atOpen = QueriedHandles();
    ASSERT_FALSE(atOpen.empty());
    for (const std::uint64_t handle : atOpen)
        EXPECT_EQ(handle, Handle(1));
    EXPECT_EQ(Box(0), "3.3 V");
    EXPECT_EQ(Background(0), QColor(0, 255, 0));
    // The literal is split because a C straight after \xB0 would be read as another hex digit of
    // the escape.
    EXPECT_EQ(Box(1), "96.0 \xC2\xB0" "C");
    EXPECT_EQ(Background(1), QColor(255, 255, 0));
    EXPECT_EQ(Box(2), "45.5 \xC2\xB0" "C");
    // Channel 35 is in box 6676, the AIN4 row of device 4; beyond its limit it is red.
    EXPECT_EQ(tool->ItemText(6676), "2.5 A");
    EXPECT_EQ(Background(35), QColor(255, 0, 0));
    EXPECT_EQ(Tip(35), "I aux\r\nIdeal: 1 A\nLimit low: 0 A\nLimit high: 2 A");
    // Unnamed channels and boxes without one: empty and silver; no channel: "Not available".
    EXPECT_EQ(Box(3), "");
    EXPECT_EQ(Background(3), QColor(192, 192, 192));
    EXPECT_EQ(Box(36), "");
    EXPECT_EQ(Background(49), QColor(192, 192, 192));
    EXPECT_EQ(Tip(49), "Not available");
    EXPECT_TRUE(tool->TimerActive());

    // Each tick reads again.
    script().powerMonitor[0].value = 2900;
    // 2900 is under the low limit of 3000, so the same channel turns from green to red: both
    // limits count, not just the high one.
    tool->Tick();
    EXPECT_EQ(Box(0), "2.9 V");
    EXPECT_EQ(Background(0), QColor(255, 0, 0));
    // One tick must ask exactly as often as opening did, hence twice the first count.
    EXPECT_EQ(QueriedHandles().size(), 2 * atOpen.size());

    // Board 2 in the combo: read at once for board 2.
    script().powerMonitor[0].value = 1200;
    // Index 1 is the second entry, board 2. No Tick follows, so the new 1.2 V can only come from
    // the change itself.
    tool->Control<QComboBox>(X::IDC_BOARD)->setCurrentIndex(1);
    EXPECT_EQ(tool->BoardId(), 2);
    EXPECT_EQ(QueriedHandles().back(), Handle(2));
    EXPECT_EQ(Box(0), "1.2 V");
}

TEST_F(PowerMonitor, ClearIntReportsTheAlarmWord)
{
    script().powerMonitor = {Record(0, "Vdd", 3300, 3000, 3300, 3600), Record(1, "Temp", 0, 0, 1, 2),
                             Record(0, "AIN1", 0, 0, 1, 2)};
    Open();
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "No interrupts detected.");
    script().powerMonitorWord = 0;
    tool->Click(X::IDC_CLEAR_INT);
    prompts.Answer(platform::IDOK,
                   "The following interrupts were cleared:\n\nVdd value exceeds limits.\nAIN1 value exceeds limits.");
    // 5 is binary 101: bits 0 and 2 name the first and third channel, Vdd and AIN1, while Temp at
    // bit 1 stays out of the message.
    script().powerMonitorWord = 5;
    tool->Click(X::IDC_CLEAR_INT);
    EXPECT_TRUE(prompts.Done());
}

TEST_F(PowerMonitor, AFailedQueryIsLoggedAndStopsTheTimerUntilABoardChange)
{
    script().powerMonitor = {Record(0, "Vdd", 3300, 3000, 3300, 3600)};
    Open();
    ASSERT_TRUE(tool->TimerActive());
    // 513 acts as a failure code here and 512, restored below, as success.
    script().entries["KorvelGetPowerMonitorChannels"].code = 513;
    log.Clear();
    EXPECT_FALSE(tool->Refresh());
    tool->Tick();
    EXPECT_TRUE(log.HasLineStarting("[862] Power monitor query of board 1 failed -- "));
    EXPECT_FALSE(tool->TimerActive());
    EXPECT_TRUE(tool->isVisible());
    // The last good reading stays in the box after the failed query.
    EXPECT_EQ(Box(0), "3.3 V");

    // Clear Int. shows the failure.
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "KorvelGetPowerMonitorChannels failed");
    tool->Click(X::IDC_CLEAR_INT);
    EXPECT_TRUE(prompts.Done());

    // The driver answers again: another board retries and the timer runs again.
    script().entries["KorvelGetPowerMonitorChannels"].code = 512;
    tool->Control<QComboBox>(X::IDC_BOARD)->setCurrentIndex(1);
    EXPECT_TRUE(tool->TimerActive());
}

TEST_F(PowerMonitor, WithoutTheDriverLibraryNothingIsAsked)
{
    // The driver is gone although the settings ask for real boards: the boards are simulated.
    CGlobal::Instance().SetBoardParts({});
    // Guards the premise: the setting still asks for real boards, so the missing driver calls
    // below come from the emptied board parts alone.
    ASSERT_FALSE(CConfig::Instance().UseSimulator);
    Open();
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "No interrupts detected.");
    tool->Click(X::IDC_CLEAR_INT);
    EXPECT_TRUE(Calls("KorvelGetPowerMonitorChannels").empty());
    EXPECT_TRUE(tool->Channels().empty());
}

// The scripted Vdd record must never reach a box. The timer runs all the same, and Clear Int.
// answers as if no alarm bit were set.
TEST_F(PowerMonitorSimulated, SimulatedBoardsShowEmptyBoxesAndCallNoDriver)
{
    script().powerMonitor = {Record(0, "Vdd", 3300, 3000, 3300, 3600)};
    Open();
    tool->Tick();
    for (int channel = 0; channel < power_view::kBoxes; ++channel)
        EXPECT_EQ(Box(channel), "") << channel;
    EXPECT_EQ(Background(0), QColor(192, 192, 192));
    EXPECT_TRUE(tool->TimerActive());
    ScriptedPrompts prompts;
    prompts.Answer(platform::IDOK, "No interrupts detected.");
    tool->Click(X::IDC_CLEAR_INT);
    EXPECT_TRUE(Calls("KorvelGetPowerMonitorChannels").empty());
    EXPECT_TRUE(Calls("KorvelGetBoardBySystemID").empty());
}
