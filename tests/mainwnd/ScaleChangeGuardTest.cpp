// What a scale pick in the main window's front panel does to the channel beyond the scale: the
// input range chosen for it (through the probe) and the channel's mark for the canvas.
#include "acquisition/BoardSystemEngine.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/ConfigList.h"
#include "core/Global.h"
#include "core/ui/ColorTabCtrl.h"
#include "kvx/Electrical.h"
#include "mainwnd/FrontPanel.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "sim/SimBoardFactory.h"
#include "tests/mainwnd/SimulatedMainWindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <QComboBox>
#include <gtest/gtest.h>

#include <cmath>

using namespace korvel::test;

namespace {

// The main window on simulated boards, brought up without a run.
class ScaleChangeGuardTest : public SimulatedMainWindowFixture
{
protected:
    ScaleChangeGuardTest()
    {
        config().ShowDemoDlg = false;
        config().UseSimulator = true;
        config().RunAcquisitionOnStartup = false;
        CBoardSystem::SetEngineHooks({});
    }

    static int VoltsRow(double voltsPerDivision)
    {
        const auto& table = CGlobal::Instance().VoltsDivTable;
        for (std::size_t i = 0; i < table.size(); ++i)
            if (std::abs(table[i].m_value - voltsPerDivision) < voltsPerDivision * 1e-9)
                return static_cast<int>(i);
        ADD_FAILURE() << "no row of " << voltsPerDivision << " V/div";
        return 0;
    }
    // Picks the channel's tab and then the scale row, as the user does.
    static void PickScale(CKorvelDsoDlg& dlg, int channel, int row)
    {
        dlg.Control<CColorTabCtrl>(CFrontPanel::IDC_INPUT_TAB)->setCurrentIndex(channel);
        auto* scale = dlg.Control<QComboBox>(CFrontPanel::IDC_INPUT_SCALE);
        // Away first, so that the pick is a change even when the row was shown already.
        scale->setCurrentIndex(row == 0 ? 1 : 0);
        scale->setCurrentIndex(row);
    }
};

} // namespace

TEST_F(ScaleChangeGuardTest, AProbeDividesTheScaleBeforeTheRangeIsChosen)
{
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    ASSERT_GT(global.m_boardSystem->GetBoardCount(), 0);
    CChannelConfig& channel = *config().GetTrace(0);
    ASSERT_TRUE(channel.SetRangeFromScale);
    const auto rangeAt = [&](double probe, double voltsPerDivision) {
        channel.ProbeAttenuation = probe;
        PickScale(dlg, 0, VoltsRow(voltsPerDivision));
        return channel.InputRangeId;
    };

    // The scales at the input the probe's scales come down to, with a probe of 1.
    const int at100mV = rangeAt(1.0, 0.1);
    const int at1V = rangeAt(1.0, 1.0);
    ASSERT_NE(at100mV, at1V) << "the board must tell these scales apart";
    const double span = kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(at100mV));
    EXPECT_GE(span, 0.8 - 1e-12);
    EXPECT_LT(span, 8.0);

    struct Case
    {
        double probe;
        double voltsPerDivision;
        int expected;
    };
    for (const Case c : {Case{10.0, 1.0, at100mV}, Case{100.0, 10.0, at100mV}, Case{10.0, 10.0, at1V}}) {
        SCOPED_TRACE(testing::Message() << "probe " << c.probe << ", " << c.voltsPerDivision << " V/div");
        EXPECT_EQ(rangeAt(c.probe, c.voltsPerDivision), c.expected);
    }
}

TEST_F(ScaleChangeGuardTest, TheScaleMarkIsTheChannelsBitModulo32)
{
    // Simulated system 2 with 17 boards: display channels past 32.
    config().SetDefaults(2, 17, 2, 0);
    config().StartupValues.ShowSplash = false;
    config().ShowDemoDlg = false;
    config().UseSimulator = true;
    config().SimBoardCount = 17;
    CKorvelDsoDlg dlg;
    dlg.InitDialog();
    ASSERT_GE(config().ChannelCount, 34);
    ASSERT_GE(dlg.Control<CColorTabCtrl>(CFrontPanel::IDC_INPUT_TAB)->count(), 34);

    struct Case
    {
        int channel;
        std::uint32_t bit;
    };
    for (const Case c : {Case{3, 3}, Case{17, 17}, Case{31, 31}, Case{33, 1}}) {
        SCOPED_TRACE(c.channel);
        config().ScaleChangeMask = 0;
        PickScale(dlg, c.channel, VoltsRow(1.0));
        EXPECT_EQ(config().ScaleChangeMask, 1u << c.bit);
        EXPECT_NE(config().ScaleChangeTick[c.channel], 0u);
    }
}
