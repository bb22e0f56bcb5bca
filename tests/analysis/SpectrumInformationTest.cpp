// Tools > Spectrum Information on the main window of two simulated boards: the launcher's
// settings, the board channels' and a math channel's analysis and the key that closes it.
#include "analysis/ui/AdcDlg.h"

#include "acquisition/StateMachine.h"
#include "analysis/ReferenceChannel.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "board/SampleWriter.h"
#include "core/ChannelConfig.h"
#include "core/Config.h"
#include "core/MathChannelConfig.h"
#include "display/ICanvasHost.h"
#include "dsp/FFT.h"
#include "dsp/FftSettings.h"
#include "mainwnd/KorvelDsoDlg.h"
#include "mainwnd/SpectrumInfoHost.h"
#include "platform/Messages.h"
#include "resources/CommandIds.h"
#include "tests/analysis/AdcReference.h"
#include "tests/board/BoardSystemFixture.h"
#include "tests/mainwnd/ToolWindowFixture.h"
#include "tests/support/BeepCapture.h"
#include "tests/support/ScriptedPrompts.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace korvel::test;

namespace {

// Both tests read the modal dialog from a callback handed to prompts before the command that opens
// it is posted. What the dialog wrote back is checked after Settle(), when it has closed.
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
            // The frequency follows the sample rate, so the sine has the same shape in samples at
            // any rate: 0.0123 cycles per sample is about 81.3 samples per cycle, or 1.23 MHz at
            // 100 MS/s. The period is set as its reciprocal so that both fields describe one sine.
            channel.SimFrequencyHz = 0.0123 * config().SampleRateHz;
            channel.SimPeriodSeconds = 1.0 / channel.SimFrequencyHz;
        }
        // The channel blocks were edited after the window opened, so both boards publish their
        // settings once more, after the edits and before OnRun().
        for (CBoard* board : {System().GetBoard(0), System().GetBoard(1)})
            board->GetSettings().PublishSnapshot();
        CStateMachine& engine = *System().GetEngine();
        // Read before OnRun(): an acquisition that finishes at once must still count as the one
        // the wait below looks for.
        const int finished = engine.AcquisitionsFinished.load();
        dlg->OnRun();
        // The test is >= because a run that goes on can finish several acquisitions between two
        // polls. The wait gives up after 5000 ms.
        ASSERT_TRUE(
            platform::PumpUntil([&] { return engine.AcquisitionsFinished.load() >= finished + 1; }, 5000));
        dlg->OnStop();
        // Capture() returns with the engine at rest, so the tests can change channel settings and
        // open the dialog without a run in progress.
        ASSERT_TRUE(platform::PumpUntil([&] { return engine.Running.load() == 0; }, 5000));
    }
    // Returns the first column of the result rows in the order shown. An empty vector is how the
    // tests recognise a channel that gave no analysis.
    static std::vector<std::string> Names(platform::Dialog& d)
    {
        std::vector<std::string> names;
        auto* list = d.Control<QTreeWidget>(CAdcDlg::IDC_RESULTS);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            names.push_back(list->topLevelItem(i)->text(0).toStdString());
        return names;
    }
    // Positions in the returned vector equal combo indices, so they can be compared with what
    // setCurrentIndex() selects.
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

// Trace numbers count from 0 and labels from 1: traces 0, 2 and 10 are listed as "Ch 1", "Ch 3"
// and "Ch 11".
TEST_F(SpectrumInformationTest, AnalysesBoardChannelsAndStoresTheOptionsOnOk)
{
    Capture();
    // With channel 2 off, "Ch 3" moves up to list position 1. Position and trace number then
    // differ, so a dialog that mistook one for the other would analyse trace 1 instead of 2.
    config().GetTrace(1)->Disabled = true;
    // A settings block of a channel beyond the two open boards is listed and analyses nothing.
    config().GetTrace(10)->Disabled = false;
    // Four different values, so two options exchanged on the way into the dialog would be noticed.
    // The harmonic limit of 4 is also why a "Harmonic 4" row is expected.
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
        // Three entries are certain here: Ch 1, Ch 3 and Ch 11. The size is a lower bound, and it
        // guards the two index accesses that follow.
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
        auto* combo = d.Control<QComboBox>(CAdcDlg::IDC_CHANNEL);
        // Looked up by text because its position depends on which other traces are enabled;
        // findText() gives -1 when the entry is absent.
        const int beyond = combo->findText("Ch 11");
        ASSERT_GE(beyond, 0);
        // No Apply follows this selection: choosing an entry is enough to analyse it. The rows of
        // Ch 3 must disappear rather than stay under the new channel's name.
        combo->setCurrentIndex(beyond);
        EXPECT_EQ(adc.AnalysedChannel(), 10);
        EXPECT_TRUE(Names(d).empty());
        // All four differ from the opening values 11, 9, 7 and 4, and OK is clicked without Apply,
        // so OK itself has to take over the edits.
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

// Opens the dialog twice on two windows: first with reference channels alone, then after a capture
// with two math channels, one of which has no spectrum.
TEST_F(SpectrumInformationTest, MathChannelsF9AndTheTimeBeforeACapture)
{
    OpenWindow();
    // Before any capture and with no reference channel enabled there is nothing to analyse: a
    // beep, no dialog.
    {
        // The capture of beeps is confined to this block, so the exact comparison covers this one
        // command: one MB_OK beep and nothing more.
        BeepCapture beeps;
        dlg->PostCommand(cmd::ToolsSpectrumInformation);
        Settle();
        EXPECT_EQ(beeps.Types(), std::vector<std::uint32_t>{platform::MB_OK});
    }
    // With one enabled, the dialog offers reference channels only.
    ASSERT_GE(config().ReferenceChannelCount, 1);
    config().GetTrace(CAdcDlg::kFirstReference)->Disabled = false;
    prompts.Dialog(CAdcDlg::IDD, [&](platform::Dialog& d) {
        // Checked first because the loop below would pass on an empty list.
        EXPECT_FALSE(Channels(d).empty());
        // rfind() with start position 0 can match at the beginning alone, which makes this a test
        // for the prefix "Ref ".
        for (const std::string& name : Channels(d))
            EXPECT_EQ(name.rfind("Ref ", 0), 0u) << name;
        d.Click(platform::IDCANCEL);
    });
    dlg->PostCommand(cmd::ToolsSpectrumInformation);
    Settle();
    // The reference channel is switched off again and the first window closed and released,
    // because Capture() opens a window of its own.
    config().GetTrace(CAdcDlg::kFirstReference)->Disabled = true;
    dlg->OnExit();
    dlg.reset();

    Capture();
    CMathChannelConfig& sum = config().MathChannels[0];
    // Operation 0 adds its two terms, here traces 0 and 2, both captured as sines, so Math A has a
    // spectrum to show.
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
        // Math A is chosen before Math B on purpose: its rows must be cleared when a channel
        // without a spectrum follows.
        combo->setCurrentIndex(mathB);
        EXPECT_TRUE(Names(d).empty());
        // F9 closes it as Cancel: the edited option is not stored.
        auto* edit = d.Control<QLineEdit>(CAdcDlg::IDC_MAX_HARMONICS);
        edit->setText("2");
        // The key goes to the edit field, not to the dialog, so it must also work while a child
        // control receives it. processEvents() lets the closing finish before IsOpen() is asked.
        QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
        QApplication::sendEvent(edit, &f9);
        QApplication::processEvents();
        EXPECT_FALSE(d.IsOpen());
    });
    dlg->PostCommand(cmd::ToolsSpectrumInformation);
    Settle();
    EXPECT_EQ(config().MaxHarmonicOrder, 5);
}

namespace {

// The canvas's host of one board buffer, its channel's spectrum and one reference channel.
class RecordCanvasHost : public ICanvasHost
{
public:
    bool HaveDisplayData() const override { return true; }
    std::span<CCaptureBuffer* const> GetDisplayBuffers() const override { return buffers; }
    CFFT* GetChannelFft(int board, int channel) const override
    {
        // A spectrum exists for board 0, channel 0 alone; other pairs get null.
        return board == 0 && channel == 0 ? fft : nullptr;
    }
    CReferenceChannel* GetReferenceChannel(int index) const override
    {
        return index == 0 ? reference : nullptr;
    }

    // The host owns none of these objects. The test declares them before the dialog, so they
    // outlive it.
    std::vector<CCaptureBuffer*> buffers;
    CFFT* fft = nullptr;
    CReferenceChannel* reference = nullptr;
};

class SpectrumInformationRecordTest : public BoardSystemTest
{
};

} // namespace

// The numpy record as channel 1 of a board buffer and, exported and loaded back from its record
// file, as reference R: both analyses match numpy row by row.
TEST_F(SpectrumInformationRecordTest, BoardAndReferenceChannelsMatchNumpy)
{
    if (!HavePython("numpy"))
        GTEST_SKIP() << "/usr/bin/python3 with numpy is not installed";
    const AdcReference expected = RunAdcReference(home.Root());
    const std::vector<std::uint16_t> codes = ReadAdcCodes(expected.codesFile);
    // The copy loop below indexes codes up to kAdcReferenceSamples - 1, so the length must match
    // exactly before it runs.
    ASSERT_EQ(codes.size(), kAdcReferenceSamples);

    SimulatedSystem(1);
    ASSERT_TRUE(System().Open(nullptr));
    CConfig& c = Config();
    c.DisableMemoryMappedFiles = true;
    c.LimitAllocPerChannel = false;
    CCaptureBuffer b;
    ASSERT_TRUE(b.Allocate(1, kAdcReferenceSamples * 2, 1, 16, 0));
    b.BytesPerSample = 2;
    // A 12-bit code sits in the upper bits of a 16-bit word, shifted left by 4. Full scale is 2^12
    // = 4096 codes and mid-scale half of that; code 2048 is stored as 2048 << 4 = 32768.
    b.BitsPerSample = 12;
    b.CodeShift = 4;
    b.SamplesPerRecord = kAdcReferenceSamples;
    b.RecordsPerCapture = 1;
    b.SamplesPerSecond = kAdcReferenceRate;
    b.FullScaleCode = 4096;
    b.MidScaleCode = 2048;
    b.Channels[0].PeakToPeakInputRangeVolts = 8.0;
    b.Channels[0].ProbeAttenuation = 1.0;
    {
        CSampleWriter writer(b);
        ASSERT_TRUE(writer.Open(0, 0, 0, kAdcReferenceSamples));
        // n goes in as the wanted sample count and is checked again afterwards, because the loop
        // writes the whole record into this one span.
        std::uint64_t n = kAdcReferenceSamples;
        std::uint8_t* span = writer.Span(0, n, false);
        ASSERT_NE(span, nullptr);
        ASSERT_EQ(n, kAdcReferenceSamples);
        for (std::uint32_t s = 0; s < kAdcReferenceSamples; ++s) {
            const auto w = static_cast<std::uint16_t>(codes[s] << 4);
            // Copied as bytes because the span is a byte pointer; sample s starts at byte 2 * s.
            std::memcpy(span + 2 * s, &w, 2);
        }
        ASSERT_TRUE(writer.Store(0, n));
    }
    const auto saved = home.Root() / "record";
    // The last sample is given as an index, hence the - 1. The path carries no extension here,
    // while Load() below is given the same path with ".bin".
    ASSERT_TRUE(
        b.ExportRecord(0, 0, 0, 0, kAdcReferenceSamples - 1, saved, 1, nullptr, false, 0, 1, false, 0));
    CReferenceChannel reference;
    ASSERT_TRUE(reference.Init(0));
    ASSERT_TRUE(reference.Load(saved.string() + ".bin", true));

    FftSettings settings;
    CFFT fft;
    // No samples are put into the FFT here: the analysis started by the dialog has to fill it from
    // the buffer. The settings object is declared first because the FFT is given its address.
    ASSERT_TRUE(fft.Init(&settings, 12));
    RecordCanvasHost canvas;
    canvas.buffers = {&b};
    canvas.fft = &fft;
    canvas.reference = &reference;
    c.GetTrace(0)->Disabled = false;
    c.GetTrace(CAdcDlg::kFirstReference)->Disabled = false;
    CSpectrumInfoHost host(canvas, 0, false);

    ScriptedPrompts prompts;
    CAdcDlg dlg(host);
    // Preselects Ch 1, so its rows can be checked without touching the combo box.
    dlg.PreferredChannel = 0;
    prompts.Dialog(CAdcDlg::IDD, [&](platform::Dialog& d) {
        {
            // The inner block ends this trace, so a failure in the reference part is reported
            // under "Ref R" alone.
            SCOPED_TRACE("Ch 1");
            EXPECT_EQ(d.Control<QComboBox>(CAdcDlg::IDC_CHANNEL)->currentText().toStdString(), "Ch 1");
            CheckAdcRows(ResultRows(d), expected);
        }
        SCOPED_TRACE("Ref R");
        auto* combo = d.Control<QComboBox>(CAdcDlg::IDC_CHANNEL);
        combo->setCurrentIndex(combo->findText("Ref R"));
        EXPECT_EQ(static_cast<CAdcDlg&>(d).AnalysedChannel(), CAdcDlg::kFirstReference);
        // Compared with the same expected rows as Ch 1, so the trip through export and load must
        // not change the result.
        CheckAdcRows(ResultRows(d), expected);
        d.Click(platform::IDCANCEL);
    });
    dlg.DoModal();
}
