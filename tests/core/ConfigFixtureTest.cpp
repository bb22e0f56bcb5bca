// The settings file against two fixed files: one of the default settings and one with every key
// away from its default. KORVEL_WRITE_CONFIG_FIXTURES=1 writes the fixtures anew.
#include "core/Config.h"

#include "core/ConfigList.h"
#include "core/Global.h"
#include "tests/core/SettingsFileFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempHome.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace korvel::test;

namespace {

// Directory of the checked-in fixtures, fixed at build time through KORVEL_TEST_DATA_DIR. Files
// that the tests save for themselves go to the user data root instead, so only Fixture() writes
// here.
const fs::path kFixtures = fs::path(KORVEL_TEST_DATA_DIR) / "config";

// Every key of every section set away from its default (where the reader takes another value),
// with values that differ between boards, channels and records so that a key read into the
// wrong record shows.
std::unique_ptr<CConfig> NonDefault()
{
    auto c = std::make_unique<CConfig>();
    // Comes before the assignments, as some of them, such as the flip of ch.Disabled, start from
    // the values left here. The 3 and the second 4 come back as BoardCount and ChannelsPerBoard in
    // the read-back test, and the board and channel loops below use the same numbers, so change
    // them together.
    c->SetDefaults(4, 3, 4, 0x1234);
    CConfig& x = *c;

    x.ScopeBackgroundColor = 0x010203;
    x.ScopeGraticuleColor = 0x040506;
    x.ScopeCursorColor = 0x070809;
    x.ScopeGraticuleStyle = 2;
    x.ScopeExpansionPosFraction = 0.25;
    x.SpectrumBackgroundColor = 0x0A0B0C;
    x.SpectrumGraticuleColor = 0x0D0E0F;
    x.SpectrumCursorColor = 0x101112;
    x.SpectrumGraticuleStyle = 4;
    x.SpectrumExpansionPosFraction = 0.375;
    x.MeterBackgroundColor = 0x131415;
    x.MeterGraticuleColor = 0x161718;
    x.MeterCursorColor = 0x191A1B;
    x.DisplayStyle = 2;
    x.PersistTime_ms = 2500;
    x.PersistForever = true;
    x.ShowTooltips = false;
    x.ShowTooltipInSamples = true;
    x.UpdateTriggerLevelOnLButtonUp = true;
    x.ShowCursors = true;
    x.CursorLineStyle = 3;
    // One key holds both numbers on one line. The two differ, so members read in the wrong order
    // would show.
    x.CursorOffsetsPercent[0] = 12.5;
    x.CursorOffsetsPercent[1] = 87.25;
    x.EnablePixfoldEmulator = false;
    x.EnablePixfold = true;
    x.MinSamplesForPixfoldTransfer = 32768;
    x.MinSamplesForPixfoldEmulation = 2000;
    x.ShowFPS = true;
    x.EnableShadowSettings = false;
    x.DisableCaptureDuringDisplay = true;
    x.DisableMemoryMappedFiles = true;
    x.AutoConfigureMemory = false;
    x.LimitAllocPerChannel = false;
    x.MaxAllocBytesPerChannel = 4096;
    x.MinSamplesForLimitAlloc = 2048;
    x.UseKorvelAbortCapture = false;
    x.TrigColor = 0x1C1D1E;
    x.ExtTrigColor = 0x1F2021;
    x.PlaybackDelay_ms = 750;
    x.PlaybackRepeat = true;
    x.ViewDelay_ms = 20;
    x.ViewRepeat = false;
    x.ViewStep_records = 3;
    x.MaxBytesPerTransfer = 1048576;
    x.MathChannelCount = 5;
    x.ReferenceChannelCount = 3;
    x.SimBoardType = 17;
    x.SimBoardCount = 4;
    x.SimBoardMaxKSamples = 4096;
    x.SimTriggerTimeout_ms = 1500;
    x.ViewMode = 2;
    x.MeterUpdateTime_ms = 250;
    x.MeterType = 1;
    // A list position, not the id itself: after a load the test expects FFTWindowId 1 for item 2.
    x.FFTWindowListItem = 2;
    x.FFTReferenceListItem = 1;
    x.FFTMaxEntries = 4096;
    x.FFTRecordsToAverage = 4;
    x.FFTCursorColor = 0x222324;
    // The comma is deliberate: key and value are also parted by a comma and a space, so a reader
    // that cut the value at its next comma would lose the end of the path.
    x.StreamFolder = "/data/stream, with a comma";
    x.StreamAcquisitionsToComplete = 7;
    x.StreamUpdateDisplay = true;
    x.StreamContinuous = true;
    x.StreamShowViewDlg = false;
    x.StreamDelay_ms = 33;
    x.StreamToDiskMode = 2;
    x.StreamToDiskHideWelcomePage = true;
    x.StreamSaveToFile = false;
    x.StreamBufferCount = 12;
    x.StreamEnableExport = true;
    x.StreamExportFolder = "/data/export";
    x.StreamExportFormat = 9;
    x.StreamExportMergeRecords = true;
    x.StreamSamplesPerRecord = 16384;
    x.StreamRecordsPerTransfer = 32;
    x.StreamTransfersPerAcquisition = 5;
    x.StreamEnableHeaders = true;
    x.StreamWriteRawData = false;
    x.StreamEnableSampleInterleave = true;
    x.DisableFileCache = false;
    x.AutoDmaMode = 1;
    x.EnableAutoDmaHeaders = true;
    x.EnableAutoDmaFooters = true;
    x.RecordsPerTransfer = 6;
    x.TransfersPerAcquisition = 8;
    x.InfiniteTransfersPerAcquisition = false;
    x.EnableContinuousAutoDma = true;
    x.EnableSampleInterleave = true;
    x.EnableFifoStreaming = true;
    x.RunAcquisitionOnStartup = true;
    x.AcquireUntilStopButton = false;
    x.AcquisitionCount = 9;
    x.AutoDmaFolder = "/data/autodma";
    x.AutoDmaSamplesPerTransfer = 2097152;
    x.AutoDmaSamplesPerTransferUnits = 1;
    x.AutoDmaTransfersPerAcquisition = 11;
    x.AutoDmaShowViewDlg = false;
    x.AutoDmaWaitTrigger = true;
    x.AutoDmaUpdateDisplay = true;
    x.SweepMinLevel_percent = -20;
    x.SweepMaxLevel_percent = 30;
    x.SweepStep_percent = 2;
    x.SweepDelay_ms = 1500;
    x.SweepDirection = 1;
    x.SweepContinuous = false;
    x.SweepEnable = false;
    x.ShowDemoDlg = false;
    x.UseOldAdcCalibration = true;
    x.DcLeakage_bins = 11;
    x.FundamentalLeakage_bins = 9;
    x.HarmonicLeakage_bins = 7;
    x.MaxHarmonicOrder = 6;
    x.MaxHarmonicMultiplier = 4;
    x.ExportFormat = 3;
    x.ExportMergeRecords = 1;
    x.DetectSignalOutOfRange = false;
    x.InterpolateTriggerPosition = true;
    x.VeritcalSetAll = true;
    x.TempFolder = "/tmp/";
    x.MaxSamplesPerBufferForDisplay = 1048576;
    x.WindowSize[0] = 1280;
    x.WindowSize[1] = 720;
    x.ViewMaximized = true;
    x.DisableECC = true;
    x.LogWindowSize[0] = 640;
    x.LogWindowSize[1] = 480;
    x.DacDataDir = "/data/dac";
    x.FpgaDataDir = "/data/fpga";
    x.FgpaEnableDma = true;
    x.CpfDataDir = "/data/cpf";
    x.ForceDataFormat = false;
    x.DataFormatSigned = true;
    x.InterpolationFilterTapCount = 16;
    x.EnableSincInterpolation = true;
    x.CreateHtmlDataFiles = true;
    x.EnableSamplePacking = true;
    x.SamplePackingModeId = 2;
    x.StreamEnableSamplePacking = true;
    x.StreamSamplePackingModeId = 2;
    x.StreamAcquireUntilAborted = true;
    x.PreventCPLDUpdatePopUp = true;
    x.KorvelDSOMode = 1;

    x.HideWelcomePage = true;
    x.StmMode = 3;
    x.SingleSamplesPerTransfer = 1048576;
    x.SingleSamplesPerTransferUnits = 2;
    x.SingleTransfersPerAcquisition = 50;
    x.MultiSamplesPerRecord = 2048;
    x.MultiRecordsPerTransfer = 20;
    x.MultiTransfersPerAcquisition = 40;
    x.MultiEnableHeaders = true;
    x.MultiPause_ms = 15;
    x.OptionsUpdateDisplay = true;
    x.OptionsEnableFifoStreaming = true;
    x.OptionsEnableSampleInterleave = true;
    x.MemoryAllocPercent = 42.5;
    x.SaveToFile = false;
    x.FileFolder = "/data/stm";
    x.ExportFile = true;
    x.ExportFolder = "/data/stm export";
    x.StmExportFormat = 4;
    x.StmExportMergeRecords = false;
    x.ExportDisplayFile = false;
    x.StmEnableSamplePacking = true;
    x.StmSamplePackingModeId = 2;
    x.AcquireUntilAborted = true;

    x.UseSimulator = true;
    x.BoardId = 2;
    x.TransferMethod = 1;
    x.SamplesPerRecord = 4096;
    x.RecordsPerCapture = 3;
    x.WaveformType = 1;
    x.RecordsPerWaveform = 4;
    x.TrigModeListItem = 2;
    // Above 2147483647 but below 4294967295, so a reader or writer that went through a signed
    // 32-bit int would change it.
    x.TrigDelaySamples = 4000000000u;
    x.TrigDelayUnits = 1;
    x.PreTrigPercent = 25;
    // Only the list position is set here. The load works out the scale from it, and the test
    // expects 1e-5 seconds per division for item 12.
    x.HorzScaleListItem = 12;
    x.FreqScaleListItem = 3;
    x.SetSampleRateFromScale = false;

    // Indexed by channel, together with kImpedances. The four channels pair up as 59 with 1, 84
    // with 16, 84 with 1 and 59 with 16, so each range meets each impedance once on every board.
    static constexpr int kRanges[] = {59, 84, 84, 59};
    static constexpr int kImpedances[] = {1, 16, 1, 16};
    // Most numbers take b as an offset, so that board 0, 1 and 2 differ. Flags and values from a
    // small accepted set stay the same on all three.
    for (int b = 0; b < 3; ++b) {
        CBoardConfig& r = x.Boards[b];
        r.SamplesPerRecord = 65536u + b;
        r.RecordsPerCapture = 2 + b;
        r.TrigModeId = 1 + b;
        r.TrigDelaySamples = 100u + b;
        r.TrigOperationListItem = 2 + b;
        r.ExtTrigRange = 1 + b;
        r.ExtTrigCouplingListItem = 1;
        r.ExtClockTypeId = 3 + b;
        r.EnableAuxIoTrigEnable = b != 1; // read back with AuxIoConfigureAsInput and AuxInputMode 1
        r.TrigEnableSlopeListItem = true;
        r.AuxIoConfigureAsInput = true;
        // Has to agree with EnableAuxIoTrigEnable above: boards 0 and 2 have mode 1 and the flag
        // on, board 1 has mode 3 and the flag off.
        r.AuxInputMode = b != 1 ? 1 : 3;
        r.AuxOutputMode = 3 + b;
        r.AuxOutputPacerDivider = 4 + b;
        r.AuxOutputDisablePacerReset = true;
        r.TrigEnableSourceListItem = 5 + b;
        r.EnableOCTIgnoreBadClock = 1;
        r.GoodClockDuration_ns = 640u + b;
        r.BadClockDuration_ns = 320u + b;
        for (int e = 0; e < 2; ++e) {
            CTriggerEngineConfig& engine = r.TriggerEngine[e];
            // Sources overlap between boards: engine 1 of board 0 and engine 0 of board 1 are both
            // 5. LevelPercent tells the engines apart, running -37.5, -36.5, -27.5, -26.5, -17.5,
            // -16.5 over the three boards.
            engine.SourceListItem = 4 + b + e;
            engine.SlopeListItem = 1 + e;
            engine.LevelPercent = -37.5 + 10 * b + e;
        }
        r.PreTrigPercent = 30 + b;
        r.UseIntClockSource = 0;
        // Not varied by board, because the loader takes only certain rates: 123 makes the load
        // fail in the table of malformed values.
        r.InternalClockMHz = 250.0;
        r.ExternalClockMHz = 12.5 + b;
        r.ExternalClockDecimation = 2 + b;
        r.ExternalClockReferenceLevel_percent = 40 + b;
        r.ClockEdgeListItem = 1;
        r.UseIntClkPll = true;
        r.IntPllFreq_mhz = 200.5 + b;
        r.UseDualEdgeSampling = true;
        r.UseDualEdgeSamplingIQ = true;
        for (int k = 0; k < 4; ++k) {
            CChannelConfig& ch = r.Channels[k];
            // Running number of the channel over all boards, 0 to 11, and the source of nearly all
            // distinct values below. Channel 1 of board 2 has n = 4 * 2 + 1 = 9.
            const int n = 4 * b + k;
            // Flipped rather than set, so the result differs from whatever default this channel
            // was given.
            ch.Disabled = !ch.Disabled;
            // Gives items 0 to 11 with 7 replaced by 8, so channels 7 and 8 share an item. n = 4,
            // the first channel of board 1, gives item 4, which is expected to load as 0.05 volts
            // per division.
            ch.VoltsPerDivListItem = n % 13 == 7 ? 8 : n % 13;
            // Runs 0, 1, 2, 4, 4 and starts again, leaving out item 3.
            ch.DbPerDivListItem = n % 5 == 3 ? 4 : n % 5;
            // The three positions step by 1/16, 1/32 and 1/64, so within a channel no two are
            // equal. Such fractions need at most six decimals (1/64 is 0.015625), so text with six
            // decimals holds them exactly, and the largest, at n = 11, is 0.75.
            ch.VerticalPosFraction = 0.0625 * (n + 1);
            ch.SpectrumViewVerticalPosFraction = 0.03125 * (n + 1);
            ch.MeterViewVerticalPosFraction = 0.015625 * (n + 1);
            ch.InputRangeId = kRanges[k];
            ch.ProbeAttenuation = 10.0 + n;
            ch.SetRangeFromScale = false;
            ch.CouplingListItem = 1 + k % 2;
            ch.Impedance = kImpedances[k];
            ch.BandwidthListItem = 1;
            ch.LineStyle = 2 + k;
            // n lands in the lowest byte, giving 0x00123400 to 0x0012340B, one colour per channel.
            ch.Color = 0x00123400u + static_cast<unsigned>(n);
            ch.ShowCursors = true;
            // The first offset is negative and the second positive, so a swap of the two shows.
            ch.CursorOffsetsFraction[0] = -0.25 - 0.01 * n;
            ch.CursorOffsetsFraction[1] = 0.25 + 0.01 * n;
            // Holds a comma like StreamFolder and must come back whole; the read-back test looks
            // for "Ch 9, probe".
            ch.Label = "Ch " + std::to_string(n) + ", probe";
            ch.SimFunction = 4 + n % 3;
            ch.SimAmplitudeVolts = 1.5 + n;
            ch.SimAmplitudeUnits = 2;
            // For n = 0 this is negative zero, which compares equal to 0 but can be written with a
            // minus sign.
            ch.SimOffsetVolts = -0.125 * n;
            ch.SimOffsetUnits = 2;
            ch.SimFrequencyHz = 2500.0 + n;
            ch.SimFrequencyUnits = 3;
            ch.SimNoiseVolts = 0.02 + 0.001 * n;
            ch.SimNoiseUnits = 2;
            ch.SimDutyCyclePercent = 25.0 + n;
            // Flipped for the same reason as Disabled.
            ch.SimEnableModulation = !ch.SimEnableModulation;
            ch.SimModulationFunction = 1 + n % 2;
            ch.SimModulationFrequencyHz = 5.0 + n;
            ch.SimModulationFrequencyUnits = 2;
            ch.SimModulationPercent = 20.0 + n;
            ch.SimModulationType = 1;
            ch.VerticalOffset_volts = 0.5 + n;
            ch.VerticalOffset_db = -3.0 - n;
            ch.FilterDisabled = false;
            ch.FilterMode = 1;
            ch.FilterType = 2;
            ch.FilterWindow = 4;
            ch.FilterLength = 63 + n;
            // Stays 10 below TransFreq2_percentFs for every n, so the two frequencies keep their
            // order.
            ch.TransFreq1_percentFs = 11.0 + n;
            ch.TransFreq2_percentFs = 21.0 + n;
            ch.TransWidth_percentFs = 2.0 + n;
            ch.Ripple_percent = 0.5 + n;
        }
    }

    // Fills every slot up to kMaxMathChannels, whatever MathChannelCount says, and the read-back
    // test compares them all as well.
    for (int i = 0; i < CConfig::kMaxMathChannels; ++i) {
        CMathChannelConfig& m = x.MathChannels[i];
        // Cycles through 1 to 5. Item 6 is refused by the loader, so a wider cycle would make the
        // fixture unreadable.
        m.OperationListItem = 1 + i % 5;
        m.Term1ListItem = 1 + i;
        m.Term2ListItem = 2 + i;
        m.FFTWindowListItem = i % 5;
        m.FFTReferenceListItem = 1;
        m.FFTMaxEntries = 1024 + i;
        m.HistogramNumBins = 250 + i;
        m.HistogramEventListItem = 1 + i % 6;
        // The low and middle levels rise with i while the high one falls from 95.5. They stay in
        // the order low, middle, high as long as i is below 25.
        m.HistogramLowLevelPercent = 5.5 + i;
        m.HistogramMidLevelPercent = 45.5 + i;
        m.HistogramHighLevelPercent = 95.5 - i;
        m.Disabled = false;
        m.VoltsPerDivListItem = 9 + i % 4;
        m.DbPerDivListItem = i % 3;
        // This position climbs by 1/16 per slot while the spectrum one below falls by 1/16. Both
        // stay between 0 and 1 for i up to 14; at i = 15 the falling one would be -0.03125, which
        // matters if kMaxMathChannels grows.
        m.VerticalPosFraction = 0.03125 + 0.0625 * i;
        m.SpectrumViewVerticalPosFraction = 0.90625 - 0.0625 * i;
        m.LineStyle = 3;
        m.Color = 0x00ABCD00u + static_cast<unsigned>(i);
        m.ShowCursors = true;
        m.CursorOffsetsFraction[0] = -0.5 + 0.01 * i;
        m.CursorOffsetsFraction[1] = 0.5 - 0.01 * i;
        m.RecordsToAverage = 2 + i;
        m.VerticalOffset_volts = 1.25 + i;
        m.VerticalOffset_db = -6.0 - i;
    }

    // Even slots get 84 and odd ones 59; slot 6 is checked for 84 later.
    static constexpr int kFileRanges[] = {84, 59};
    for (int i = 0; i < CConfig::kMaxReferenceChannels; ++i) {
        CReferenceChannelConfig& r = x.ReferenceChannels[i];
        r.Disabled = false;
        // Starts at 8 and wraps after 12, so slot 4 has item 12 and slot 5 has item 0.
        r.VoltsPerDivListItem = (i + 8) % 13;
        r.DbPerDivListItem = i % 2 == 0 ? 4 : 1;
        r.VerticalPosFraction = 0.96875 - 0.0625 * i;
        r.LineStyle = 4;
        r.Color = 0x00EF0100u + static_cast<unsigned>(i);
        r.ShowCursors = true;
        r.CursorOffsetsFraction[0] = -0.125 - 0.01 * i;
        r.CursorOffsetsFraction[1] = 0.125 + 0.01 * i;
        r.Label = "Ref " + std::to_string(i);
        r.Path = "/refs/wave " + std::to_string(i) + ".txt";
        // Gives 12 to 16 bits, which fits the two bytes per sample set on the next line.
        r.BitsPerSample = 12 + i % 5;
        r.BytesPerSample = 2;
        r.SamplesPerRecord = 1234u + static_cast<unsigned>(i);
        r.SamplesPerSecond = 1e6 * (i + 1);
        r.FileInputRangeId = kFileRanges[i % 2];
        r.FileProbeAttenuation = 10.0 + i;
        // The part used lies inside the record: in slot 0 it starts at 10 and takes 1000 of 1234
        // samples. Keep FirstSample plus SampleCount within SamplesPerRecord when changing these.
        r.FirstSample = 10u + static_cast<unsigned>(i);
        r.SampleCount = 1000u + static_cast<unsigned>(i);
        r.HaveFileParams = true;
        r.RecordIndex = 1 + i;
        r.VerticalOffset_volts = -0.75 - i;
        r.VerticalOffset_db = 9.0 + i;
    }

    x.EnablePlugins = true;
    x.EnabledPluginNames = "Sumstack;Voltwatch";
    for (int i = 0; i < CConfig::kWindowPosCount; ++i) {
        // x is never negative, so no slot equals the pair -1, -1 that a malformed entry reads as.
        // y is negative throughout, which tests the sign. Slot 33 has x = 330.
        x.WindowPositions[i].x = 10 * i;
        x.WindowPositions[i].y = -5 * i - 1;
    }

    x.UpdateInterval_ms = 500;
    x.EnableInterpolation = true;
    x.DrawMarkers = false;
    x.BytesPerBlock = 1048576;
    x.BlocksPerFile = 50;
    x.RootPath = "/bench";
    x.RepeatUntilAborted = true;
    x.Pause_ms = 25;

    x.FindMode = 2;
    x.ValueX = "2.5";
    x.ValueY = "0.5";
    x.UnitsX = 1;
    x.UnitsY = 2;
    x.ChannelRange = 1;
    x.ChannelFrom = 2;
    x.ChannelTo = 3;
    x.RecordRange = 1;
    x.RecordFrom = 4;
    x.RecordTo = 5;
    x.SampleRange = 1;
    x.SampleFrom = 6;
    x.SampleTo = 99;

    x.VerifyMode = 1;
    x.VerifyChannel = 2;
    x.VerifyKSamplesPerBuffer = 128;
    x.VerifyMaxErrors = 50;
    x.VerifyFolder = "/data/verify";
    x.VerifyErrorLevel = 2.5;
    x.VerifySaveResults = true;
    x.VerifyResultsFolder = "/data/verify results";
    x.PmChannel = 3;
    x.PmResultsFolder = "/data/pm";
    x.PmLevel_percent = -12.5;
    return c;
}

// The tests compare whole files byte by byte, so key order, number format and line ends count as
// much as the values. Saved() turns settings into bytes through a real file, and Fixture()
// supplies the bytes to compare with.
class ConfigFixtureTest : public SettingsFileFixture
{
protected:
    // The file stays on disk under `name`, so a test can load it again through File(). A second
    // save under the same name is meant to replace it, so use another name when the earlier file
    // is still needed.
    std::string Saved(const CConfig& c, const std::string& name) const
    {
        const fs::path path = File(name);
        // EXPECT_TRUE because the ASSERT macros return without a value and cannot be used in a
        // function that returns a string. After a failed save the test therefore carries on with
        // whatever is at the path.
        EXPECT_TRUE(c.Save(path));
        return ReadFileBytes(path);
    }
    fs::path File(const std::string& name) const { return CGlobal::Instance().m_userDataRoot / name; }

    // The fixture's bytes; with KORVEL_WRITE_CONFIG_FIXTURES set, written from `c` first.
    static std::string Fixture(const std::string& name, const std::string& written)
    {
        const fs::path path = kFixtures / name;
        // The variable has to begin with 1; unset, empty or 0 leaves the fixtures alone. In
        // writing mode the bytes read back are those just written, so the comparison in the caller
        // says nothing about the old fixture.
        if (const char* write = std::getenv("KORVEL_WRITE_CONFIG_FIXTURES"); write && *write == '1')
            WriteFileBytes(path, written);
        return ReadFileBytes(path);
    }
};

TEST_F(ConfigFixtureTest, SettingsAreWrittenAsTheFixtures)
{
    // A plain CConfig() without SetDefaults, so this pins what the constructor sets.
    const std::string defaults = Saved(CConfig(), "defaults.ini");
    EXPECT_EQ(defaults, Fixture("Defaults.ini", defaults));
    const std::string changed = Saved(*NonDefault(), "changed.ini");
    EXPECT_EQ(changed, Fixture("NonDefault.ini", changed));
}

// Reads the fixtures directly and never writes them. When they are being written anew, this test
// sees the new files only if the one above has run first, as in gtest's default order.
TEST_F(ConfigFixtureTest, FixturesReadBackToTheSameSettings)
{
    for (const char* name : {"Defaults.ini", "NonDefault.ini"}) {
        SCOPED_TRACE(name);
        const std::string fixture = ReadFileBytes(kFixtures / name);
        // A failed ASSERT leaves the whole test, not just this round of the loop, so a bad
        // Defaults.ini also keeps NonDefault.ini from being checked.
        ASSERT_FALSE(fixture.empty());
        auto c = std::make_unique<CConfig>();
        ASSERT_TRUE(c->Load(kFixtures / name)) << ::testing::PrintToString(log.Lines());
        const std::string once = Saved(*c, "once.ini");
        // A key that the reader dropped or altered, or that the writer formats differently, shows
        // up here as a byte difference.
        EXPECT_EQ(once, fixture);

        // load -> save -> load: the settings derived from the keys agree too.
        auto again = std::make_unique<CConfig>();
        ASSERT_TRUE(again->Load(File("once.ini")));
        EXPECT_EQ(Saved(*again, "twice.ini"), fixture);
        EXPECT_EQ(again->ChannelsPerBoard, c->ChannelsPerBoard);
        // Exact comparison of doubles is right here: both sides come from the same text through
        // the same code, so no rounding difference is expected.
        EXPECT_EQ(again->SecondsPerDivision, c->SecondsPerDivision);
        EXPECT_EQ(again->HertzPerDivision, c->HertzPerDivision);
        EXPECT_EQ(again->TrigModeId, c->TrigModeId);
        EXPECT_EQ(again->FFTWindowId, c->FFTWindowId);
        EXPECT_EQ(again->FFTReferenceId, c->FFTReferenceId);
        // Bounded by the counts from the file, so only the boards and channels it configures are
        // compared.
        for (int b = 0; b < c->BoardCount; ++b) {
            EXPECT_EQ(again->Boards[b].TrigOperationId, c->Boards[b].TrigOperationId);
            for (int k = 0; k < c->ChannelsPerBoard; ++k) {
                const CChannelConfig& a = again->Boards[b].Channels[k];
                const CChannelConfig& e = c->Boards[b].Channels[k];
                EXPECT_EQ(a.InputRangeId, e.InputRangeId);
                EXPECT_EQ(a.VoltsPerDivision, e.VoltsPerDivision);
                EXPECT_EQ(a.DbPerDivision, e.DbPerDivision);
                EXPECT_EQ(a.SimPeriodSeconds, e.SimPeriodSeconds);
                EXPECT_EQ(a.FFTWindowId, e.FFTWindowId);
            }
        }
        for (int i = 0; i < CConfig::kMaxMathChannels; ++i) {
            EXPECT_EQ(again->MathChannels[i].OperationId, c->MathChannels[i].OperationId);
            // NonDefault() sets neither Label nor InputRangeId for math channels, so this checks
            // that both loads arrive at the same values for them.
            EXPECT_EQ(again->MathChannels[i].Label, c->MathChannels[i].Label);
            EXPECT_EQ(again->MathChannels[i].InputRangeId, c->MathChannels[i].InputRangeId);
        }
    }

    // The changed settings come back as they were built, derived values included.
    auto c = std::make_unique<CConfig>();
    ASSERT_TRUE(c->Load(kFixtures / "NonDefault.ini"));
    // Compares through the saved text, so only what is written as a key takes part. The checks
    // below cover derived values and spot-check some records against literal numbers.
    EXPECT_EQ(Saved(*c, "changed.ini"), Saved(*NonDefault(), "built.ini"));
    EXPECT_EQ(c->BoardCount, 3);
    EXPECT_EQ(c->ChannelsPerBoard, 4);
    EXPECT_EQ(c->TrigModeId, 2);
    EXPECT_EQ(c->FFTWindowId, 1);
    // Allows a few units in the last place, as the literal 1e-5 need not have the very bits that
    // the load works out.
    EXPECT_DOUBLE_EQ(c->SecondsPerDivision, 1e-5);
    const CBoardConfig& b2 = c->Boards[2];
    // TrigOperationListItem was set to 2 + b, which is 4 for board 2.
    EXPECT_EQ(b2.TrigOperationId, 4);
    EXPECT_EQ(b2.Channels[1].InputRangeId, 84);
    EXPECT_EQ(b2.Channels[1].Impedance, 16);
    EXPECT_EQ(b2.Channels[1].Label, "Ch 9, probe");
    EXPECT_EQ(c->Boards[1].Channels[0].VoltsPerDivision, 0.05); // list item 4
    EXPECT_EQ(c->ReferenceChannels[6].FileInputRangeId, 84);
    EXPECT_EQ(c->WindowPositions[33].x, 330);
    EXPECT_EQ(c->PmLevel_percent, -12.5);
}

// Malformed values per key type: refused (the load fails) or read as a fixed value, as the
// re-saved key line shows.
TEST_F(ConfigFixtureTest, MalformedValuesAreRefusedOrReplaced)
{
    const std::string base = ReadFileBytes(kFixtures / "Defaults.ini");
    ASSERT_FALSE(base.empty());
    const std::string longText(3000, 'x');
    struct Case
    {
        // Must match the heading in the saved file to the letter, as the test searches for it
        // there; "Math Channel  0" has two spaces.
        const char* section;
        const char* key;
        std::string value;
        // Compared as text, so a number has to be spelt as the writer does: the cursor pair has
        // six decimals, ScopeExpansionPosFraction does not.
        const char* saved; // the key line written after the load; null when the load fails
    };
    // Rows worth knowing: too large an integer stops at the type's maximum, while -1 for an
    // unsigned key wraps to 4294967295. A lone number in a pair goes to the second member, so
    // "800" saves as 0, 800. One bad member spoils the pair: "800, -1" gives 0, 0. Three numbers
    // make CursorOffsetsPercent fail the load but only reset WindowSize. An empty value differs by
    // key: 0 for ScopeGraticuleStyle, 5 for VerifyErrorLevel, refusal for Impedance.
    const Case cases[] = {
        // int, required, with a range
        {"Display", "ScopeGraticuleStyle", "2", "ScopeGraticuleStyle, 2"},
        {"Display", "ScopeGraticuleStyle", "4", nullptr},
        {"Display", "ScopeGraticuleStyle", "-1", nullptr},
        {"Display", "ScopeGraticuleStyle", "two", nullptr},
        {"Display", "ScopeGraticuleStyle", "1.5", nullptr},
        {"Display", "ScopeGraticuleStyle", "0x3", "ScopeGraticuleStyle, 3"},
        {"Display", "ScopeGraticuleStyle", "", "ScopeGraticuleStyle, 0"},
        {"Board System", "BoardCount", "33", nullptr},
        {"Board System", "ChannelCount", "1", nullptr},
        // int without a range
        {"Display", "CursorLineStyle", "-7", "CursorLineStyle, -7"},
        {"Display", "CursorLineStyle", "99999999999999999999", "CursorLineStyle, 2147483647"}, // saturated,
        {"Display", "CursorLineStyle", "3 4", nullptr},
        // uint and ulong
        {"Display", "PersistTime_ms", "4294967295", "PersistTime_ms, 4294967295"},
        {"Display", "PersistTime_ms", "abc", nullptr},
        {"Display", "ScopeBackgroundColor", "0xFF", "ScopeBackgroundColor, 255"},
        {"Display", "ScopeBackgroundColor", "red", nullptr},
        {"Display", "MeterUpdateTime_ms", "-1", "MeterUpdateTime_ms, 4294967295"},
        {"Board System", "TrigDelaySamples", "4294967296", "TrigDelaySamples, 4294967295"}, // saturated,
        // double, required, with a range
        {"Display", "ScopeExpansionPosFraction", "1", "ScopeExpansionPosFraction, 1"},
        {"Display", "ScopeExpansionPosFraction", "1.0001", nullptr},
        {"Display", "ScopeExpansionPosFraction", "half", nullptr},
        {"Display", "ScopeExpansionPosFraction", "0,5", nullptr},
        {"Display", "ScopeExpansionPosFraction", "", "ScopeExpansionPosFraction, 0.5"},
        {"Stream To Memory", "MemoryAllocPercent", "0.05", nullptr},
        {"Board 0 Channel A", "SimFrequencyHz", "0", nullptr},
        {"Board 0 Channel A", "SimDutyCyclePercent", "100.5", nullptr},
        // bool
        {"Display", "ShowTooltips", "0", "ShowTooltips, 0"},
        {"Display", "ShowTooltips", "2", nullptr},
        {"Display", "ShowTooltips", "yes", nullptr},
        {"Display", "StreamToDiskHideWelcomePage", "1", "StreamToDiskHideWelcomePage, 1"},
        // string
        {"Display", "StreamFolder", longText, nullptr}, // see below: kept whole
        {"Display", "StreamFolder", "", "StreamFolder, "},
        // pairs
        {"Display", "CursorOffsetsPercent", "1.5, 2.5", "CursorOffsetsPercent, 1.500000, 2.500000"},
        {"Display", "CursorOffsetsPercent", "1.5", "CursorOffsetsPercent, 49.237061, 1.500000"},
        {"Display", "CursorOffsetsPercent", "1.5, x", nullptr},
        {"Display", "CursorOffsetsPercent", "1, 2, 3", nullptr},
        {"Display", "WindowSize", "800, 600", "WindowSize, 800, 600"},
        {"Display", "WindowSize", "800", "WindowSize, 0, 800"},
        {"Display", "WindowSize", "800, -1", "WindowSize, 0, 0"},
        {"Display", "WindowSize", "800, 600, 1", "WindowSize, 0, 0"},
        {"Display", "WindowSize", "a, b", "WindowSize, 0, 0"},
        {"Window Positions", "MainWnd", "5, x", "MainWnd, -1, -1"},
        {"Window Positions", "MainWnd", "5", "MainWnd, -1, 5"},
        {"Window Positions", "MainWnd", "-5, -6", "MainWnd, -5, -6"},
        // optional keys: a bad value takes the fall-back
        {"Display", "SimBoardType", "59", "SimBoardType, 9"},
        {"Display", "SimBoardType", "58", "SimBoardType, 58"},
        {"Display", "ExportFormat", "13", "ExportFormat, 6"},
        {"Display", "ExportFormat", "10", "ExportFormat, 11"},
        {"Display", "StreamSamplesPerRecord", "0", "StreamSamplesPerRecord, 1024"},
        {"Display", "InterpolationFilterTapCount", "1", "InterpolationFilterTapCount, 8"},
        {"Display", "DetectSignalOutOfRange", "2", "DetectSignalOutOfRange, 1"},
        {"Display", "FgpaEnableDma", "x", "FgpaEnableDma, 1"},
        {"Display", "ViewStep_records", "many", "ViewStep_records, 1"},
        {"Display", "StreamSamplePackingModeId", "0", "StreamSamplePackingModeId, 0"},
        {"Stream To Memory", "SamplePackingModeId", "0", "SamplePackingModeId, 1"},
        {"DataVerification", "PmLevel_percent", "-100.5", "PmLevel_percent, 0.000000"},
        {"DataVerification", "VerifyErrorLevel", "", "VerifyErrorLevel, 5.000000"},
        {"Benchmark", "BytesPerBlock", "-", "BytesPerBlock, 4194304"},
        {"FindDlg", "SampleTo", "1e3", "SampleTo, 1"},
        {"Board 0", "AuxInputMode", "16", "AuxInputMode, 1"},
        {"Board 0", "TrigEnableSlopeListItem", "2", "TrigEnableSlopeListItem, 0"},
        {"Board 0 Horizontal", "ExternalClockReferenceLevel_percent", "101",
         "ExternalClockReferenceLevel_percent, 50"},
        {"Board 0 Channel A", "FilterLength", "long", "FilterLength, 37"},
        {"Board 0 Channel A", "SpectrumViewVerticalPosFraction", "1.5",
         "SpectrumViewVerticalPosFraction, 0.500000"},
        // driver values
        {"Board 0 Channel A", "Impedance", "100 Ohm", "Impedance, 100 Ohm"},
        {"Board 0 Channel A", "Impedance", "75 Ohm", "Impedance, 75 Ohm"},
        {"Board 0 Channel A", "Impedance", "fifty", nullptr},
        {"Board 0 Channel A", "Impedance", "", nullptr},
        {"Board 0 Channel A", "PkPkInputRangeVolts", "3.0", nullptr},
        {"Board 0 Horizontal", "InternalClockMHz", "123", nullptr},
        {"Board 0 Horizontal", "InternalClockMHz", "250.0000001", "InternalClockMHz, 250.000000"},
        {"Board 0 Trigger Engine J", "LevelPercent", "-100.5", nullptr},
        {"Board 0", "TrigOperationListItem", "7", nullptr},
        {"Math Channel  0", "OperationListItem", "6", nullptr},
        {"Math Channel  0", "HistogramHighLevelPercent", "101", nullptr},
        {"KorvelDSO", "FileVersion", "2", nullptr},
        {"KorvelDSO", "CreatorVersion", "junk", "CreatorVersion, 2.1.5"},
        {"Plugins", "EnabledPluginNames", "A;B", "EnabledPluginNames, A;B"},
    };
    for (const Case& t : cases) {
        // Cut to 40 characters so that the 3000-character value does not flood a failure message.
        SCOPED_TRACE(std::string(t.section) + " / " + t.key + " = " + t.value.substr(0, 40));
        const fs::path path = File("case.ini");
        // The section is added a second time at the end of the default file, and the later value
        // wins over the earlier one. The base has to end with a line break for the heading to
        // start its own line.
        WriteFileBytes(path, base + "[" + t.section + "]\r\n" + t.key + ", " + t.value + "\r\n");
        // New settings for each case, so nothing read in one case carries over to the next.
        auto c = std::make_unique<CConfig>();
        const bool loaded = c->Load(path);
        // In this row the null does not mean that the load fails. It is handled before the general
        // check, and the text is compared in memory instead of in a saved line.
        if (t.value == longText) {
            // A long text is no reason to refuse the file.
            ASSERT_TRUE(loaded);
            EXPECT_EQ(c->StreamFolder, longText);
            continue;
        }
        EXPECT_EQ(loaded, t.saved != nullptr);
        // Tests both, since a file that loaded against expectation has no line to look for, and
        // building a string from the null pointer would be undefined.
        if (!loaded || !t.saved)
            continue;
        const std::string saved = Saved(*c, "resaved.ini");
        const auto section = saved.find(std::string("[") + t.section + "]\r\n");
        ASSERT_NE(section, std::string::npos);
        // The line breaks on both sides make this match a whole line. Without the first,
        // "SamplePackingModeId, 1" would also be found inside "StreamSamplePackingModeId, 1";
        // without the last, a value of 2 would match 20.
        const auto line = saved.find(std::string("\r\n") + t.saved + "\r\n", section);
        // A blank line ends a section, and a match beyond it belongs to another one. For a last
        // section without a blank line this is npos, the largest value, so the test for line < end
        // still holds.
        const auto end = saved.find("\r\n\r\n", section);
        // Used only in the failure message, to show what the key was really saved as.
        const auto key = saved.find(std::string("\r\n") + t.key + ", ", section);
        EXPECT_TRUE(line != std::string::npos && line < end)
            << "no line \"" << t.saved << "\" but "
            << saved.substr(key + 2, saved.find("\r\n", key + 2) - key - 2);
    }
}

} // namespace
