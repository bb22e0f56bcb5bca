// Tools > Spectrum Information on the main window of two simulated boards: the launcher's
// settings, the board channels' and a math channel's analysis and the key that closes it.
#include "analysis/ui/AdcDlg.h"

#include "acquisition/StateMachine.h"
#include "board/BoardSystem.h"
#include "core/ChannelConfig.h"
#include "core/Config.h"
#include "core/MathChannelConfig.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "platform/Messages.h"
#include "resources/CommandIds.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korvel::test;

namespace {

class SpectrumInformationTest : public ToolWindowTest
{
protected:
    // One finished capture of a sine on every channel.
    void Capture()
    {
        config().AcquireUntilStopButton = true;
        OpenWindow();
        for (int i = 0; i < 4; ++i) {
            CChannelConfig& channel = *config().GetTrace(i);
            channel.SimFunction = 0;
            channel.SimAmplitudeVolts = 0.5;
            channel.SimFrequencyHz = 0.0123 * config().SampleRateHz;
            channel.SimPeriodSeconds = 1.0 / channel.SimFrequencyHz;
        }
        for (CBoard* board : {System().GetBoard(0), System().GetBoard(1)})
            board->GetSettings().PublishSnapshot();
        CStateMachine& engine = *System().GetEngine();
        const int finished = engine.AcquisitionsFinished.load();
        dlg->OnRun();
        ASSERT_TRUE(
            platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() >= finished + 1; }, 5000));
        dlg->OnStop();
        ASSERT_TRUE(platform::PumpUntil([&] { return engine.Running.load() == 0; }, 5000));
    }
    static std::vector<std::string> Names(platform::Dialog& d)
    {
        std::vector<std::string> names;
        auto* list = d.Control<QTreeWidget>(CAdcDlg::IDC_RESULTS);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            names.push_back(list->topLevelItem(i)->text(0).toStdString());
        return names;
    }
    static std::vector<std::string> Channels(platform::Dialog& d)
    {
        std::vector<std::string> texts;
        auto* combo = d.Control<QComboBox>(CAdcDlg::IDC_CHANNEL);
        for (int i = 0; i < combo->count(); ++i)
            texts.push_back(combo->itemText(i).toStdString());
        return texts;
    }
    ScriptedPrompts prompts;
};

} // namespace

TEST_F(SpectrumInformationTest, AnalysesBoardChannelsAndStoresTheOptionsOnOk)
{
    Capture();
    config().GetTrace(1)->Disabled = true;
    config().DcLeakage_bins = 11;
    config().FundamentalLeakage_bins = 9;
    config().HarmonicLeakage_bins = 7;
    config().MaxHarmonicOrder = 4;
    prompts.Dialog(CAdcDlg::IDD, [&](platform::Dialog& d) {
        auto& adc = static_cast<CAdcDlg&>(d);
        EXPECT_EQ(adc.DcLeakageBins, 11);
        EXPECT_EQ(adc.FundamentalLeakageBins, 9);
        EXPECT_EQ(adc.HarmonicLeakageBins, 7);
        EXPECT_EQ(adc.MaxHarmonicOrder, 4);
        const auto channels = Channels(d);
        ASSERT_GE(channels.size(), 3u);
        EXPECT_EQ(channels[0], "Ch 1");
        EXPECT_EQ(channels[1], "Ch 3");
        const auto names = Names(d);
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names.front(), "Fundamental");
        EXPECT_NE(std::find(names.begin(), names.end(), "Harmonic 4"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "Bin width"), names.end());

        d.Control<QComboBox>(CAdcDlg::IDC_CHANNEL)->setCurrentIndex(1);
        d.Click(CAdcDlg::IDC_APPLY);
        EXPECT_EQ(adc.AnalysedChannel(), 2);
        EXPECT_FALSE(Names(d).empty());
        d.Control<QLineEdit>(CAdcDlg::IDC_DC_LEAKAGE)->setText("12");
        d.Control<QLineEdit>(CAdcDlg::IDC_FUNDAMENTAL_LEAKAGE)->setText("21");
        d.Control<QLineEdit>(CAdcDlg::IDC_HARMONIC_LEAKAGE)->setText("6");
        d.Control<QLineEdit>(CAdcDlg::IDC_MAX_HARMONICS)->setText("3");
        d.Click(platform::IDOK);
    });
    dlg->PostCommand(cmd::ToolsSpectrumInformation);
    Settle();
    EXPECT_EQ(config().DcLeakage_bins, 12);
    EXPECT_EQ(config().FundamentalLeakage_bins, 21);
    EXPECT_EQ(config().HarmonicLeakage_bins, 6);
    EXPECT_EQ(config().MaxHarmonicOrder, 3);
}

TEST_F(SpectrumInformationTest, MathChannelsF9AndTheTimeBeforeACapture)
{
    OpenWindow();
    // Before any capture: only reference channels, none of them enabled here.
    prompts.Dialog(CAdcDlg::IDD, [&](platform::Dialog& d) {
        for (const std::string& name : Channels(d))
            EXPECT_EQ(name.rfind("Ref ", 0), 0u) << name;
        d.Click(platform::IDCANCEL);
    });
    dlg->PostCommand(cmd::ToolsSpectrumInformation);
    Settle();
    dlg->OnExit();
    dlg.reset();

    Capture();
    CMathChannelConfig& sum = config().MathChannels[0];
    sum.OperationId = 0;
    sum.Term1Id = 0;
    sum.Term2Id = 2;
    config().GetTrace(CAdcDlg::kFirstMath)->Disabled = false;
    CMathChannelConfig& histogram = config().MathChannels[1];
    histogram.OperationId = 4;
    config().GetTrace(CAdcDlg::kFirstMath + 1)->Disabled = false;
    config().MaxHarmonicOrder = 5;
    prompts.Dialog(CAdcDlg::IDD, [&](platform::Dialog& d) {
        auto* combo = d.Control<QComboBox>(CAdcDlg::IDC_CHANNEL);
        const int mathA = combo->findText("Math A");
        const int mathB = combo->findText("Math B");
        ASSERT_GE(mathA, 0);
        ASSERT_GE(mathB, 0);
        combo->setCurrentIndex(mathA);
        EXPECT_EQ(static_cast<CAdcDlg&>(d).AnalysedChannel(), CAdcDlg::kFirstMath);
        EXPECT_FALSE(Names(d).empty());
        combo->setCurrentIndex(mathB);
        EXPECT_TRUE(Names(d).empty());
        // F9 closes it as Cancel: the edited option is not stored.
        auto* edit = d.Control<QLineEdit>(CAdcDlg::IDC_MAX_HARMONICS);
        edit->setText("2");
        QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
        QApplication::sendEvent(edit, &f9);
        QApplication::processEvents();
        EXPECT_FALSE(d.IsOpen());
    });
    dlg->PostCommand(cmd::ToolsSpectrumInformation);
    Settle();
    EXPECT_EQ(config().MaxHarmonicOrder, 5);
}
