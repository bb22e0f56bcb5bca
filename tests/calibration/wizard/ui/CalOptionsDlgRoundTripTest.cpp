// Every option dialog's transfer pair and Reset: OK with nothing changed stores back what was
// loaded, Cancel stores nothing, and Reset answered Yes leaves its group at the defaults in the
// settings even when the dialog is then cancelled.
#include "calibration/wizard/ui/CalAuxConfigDlg.h"
#include "calibration/wizard/ui/CalConfigDlg.h"
#include "calibration/wizard/ui/CalCrossTalkConfigDlg.h"
#include "calibration/wizard/ui/CalDynConfigDlg.h"
#include "calibration/wizard/ui/CalDynReportDlg.h"
#include "calibration/wizard/ui/CalEtrConfigDlg.h"
#include "calibration/wizard/ui/CalExtFastConfigDlg.h"
#include "calibration/wizard/ui/CalExtPllConfigDlg.h"
#include "calibration/wizard/ui/CalExtSlowConfigDlg.h"
#include "calibration/wizard/ui/CalFreqConfigDlg.h"
#include "calibration/wizard/ui/CalFreqReportDlg.h"
#include "calibration/wizard/ui/CalImpedanceConfigDlg.h"
#include "calibration/wizard/ui/CalIntClkConfigDlg.h"
#include "calibration/wizard/ui/CalIntPllConfigDlg.h"
#include "calibration/wizard/ui/CalPsuConfigDlg.h"
#include "calibration/wizard/ui/CalReflectDlg.h"
#include "calibration/wizard/ui/CalReportConfigDlg.h"
#include "calibration/wizard/ui/CalUnipolarConfigDlg.h"
#include "tests/calibration/wizard/ui/CalOptionsDlgFixture.h"

#include "board/Board.h"

#include <memory>
#include <vector>

namespace korvel::test {
namespace {

// One row of the table that the round trip test walks. The rows below fill the fields by position,
// so a new or moved field has to be changed in all of them.
struct DialogCase
{
    const char* name;
    // A factory rather than a dialog, because each of the three passes over a row needs a fresh
    // one with no state left from the pass before.
    std::function<std::unique_ptr<CCalOptionsDlg>()> make;
    // Values unlike the defaults, each within the dialog's checks.
    std::function<void(CCalConfig&)> change;
    // The settings' own reset for this group. The test calls it to work out what the dialog's
    // Reset should leave, and compares the pointer to find the two rows that need an exception.
    void (CCalConfig::*reset)();
    int resetId;
    // Zero means there is no edit to change, and the Cancel pass then just cancels.
    int editId; // changed before Cancel
};

// Wraps the concrete dialog type so that dialogs of different classes fit in one table. The
// unique_ptr to D converts to one to the base class when the function returns it.
template <class D> std::function<std::unique_ptr<CCalOptionsDlg>()> Make()
{
    return [] { return std::make_unique<D>(); };
}

// Builds the table without touching a board. The change functions run later, and the one for
// ExtTrigger asks the master board which ranges it supports, so a board has to be open by the time
// it is called. A new option dialog is covered once it has a row here.
std::vector<DialogCase> Cases()
{
    return {
        {"AuxIo", Make<CCalAuxConfigDlg>(),
         [](CCalConfig& c) {
             c.AuxIoCalChannel = 9;
             // Fifteen significant digits, so an edit that shows fewer would store back a
             // different number and fail the comparison.
             c.HighLevel_1_volts = 1.23456789012345;
             c.HighLevel_2_volts = 4.5;
             // Both windows keep their minimum below their maximum: -0.75 to 0.8 and 2.25 to 9.5.
             c.MinOutLow_volts = -0.75;
             c.MaxOutLow_volts = 0.8;
             c.MinOutHigh_volts = 2.25;
             c.MaxOutHigh_volts = 9.5;
         },
         &CCalConfig::ResetAuxIo, CCalAuxConfigDlg::IDC_RESET, CCalAuxConfigDlg::IDC_CHANNEL},
        {"PowerSupply", Make<CCalPsuConfigDlg>(),
         [](CCalConfig& c) {
             // Zero has to come back as zero and not be taken for a missing value.
             c.MeasurementInterval_ms = 0;
             // This is 2^31 - 1, the largest count that also fits a signed 32-bit integer.
             c.MeasurementCount = 2147483647u;
             c.MaxError_mv = 1000;
             c.AutoVerify = 0;
             c.CreateOneTablePerBoard = 0;
         },
         &CCalConfig::ResetPowerSupply, CCalPsuConfigDlg::IDC_RESET, CCalPsuConfigDlg::IDC_COUNT},
        {"Reflection", Make<CCalReflectDlg>(),
         [](CCalConfig& c) {
             // Two thirds of a hundred written to fifteen digits, a value with no short decimal
             // form to hide lost precision.
             c.Amplitude_percent = 66.6666666666667;
             c.Width_samples = 999.5;
             c.NegatePulse = 0;
             c.SamplesPerRecord = 16384;
             c.RecordsPerAverage = 5;
             c.AcquisitionCount = 1000;
             c.SamplesToIgnore = 0;
             c.SamplesPerWindow = 1000000;
             c.MaxError_percent = 0.05;
             c.PauseAfterAcquire_ms = 7;
         },
         &CCalConfig::ResetReflection, CCalReflectDlg::IDC_RESET, CCalReflectDlg::IDC_AMPLITUDE},
        {"Report", Make<CCalReportConfigDlg>(),
         [](CCalConfig& c) {
             c.CreateOneTablePerChannel = 0;
             c.ShowDacValues = 1;
             c.DacWarningThreshold_percent = 3;
         },
         &CCalConfig::ResetReportOptions, CCalReportConfigDlg::IDC_RESET, 0},
        {"Unipolar", Make<CCalUnipolarConfigDlg>(),
         [](CCalConfig& c) {
             c.UnipolarPassRange_percent = 0.125;
             c.UnipolarEnableTrace = 1;
             c.UnipolarCoarseStep_percent = 1;
         },
         &CCalConfig::ResetUnipolar, CCalUnipolarConfigDlg::IDC_RESET, CCalUnipolarConfigDlg::IDC_PASS_RANGE},
        {"Impedance", Make<CCalImpedanceConfigDlg>(),
         [](CCalConfig& c) { c.ImpedanceCorrection_ohms = 12.75; }, &CCalConfig::ResetImpedance,
         CCalImpedanceConfigDlg::IDC_RESET, CCalImpedanceConfigDlg::IDC_IMPEDANCE},
        {"IntClock", Make<CCalIntClkConfigDlg>(),
         [](CCalConfig& c) {
             c.IntClkSignalAmplitude_percent = 0.001;
             c.IntClkSamplesPerCycle = 2048;
             // Text with a fixed six decimals would turn this into 0, so the row fails if the edit
             // rounds small numbers that way.
             c.IntClkPassRange_percent = 1e-9;
             c.IntClkMinInputRange_volts = 5;
         },
         &CCalConfig::ResetIntClock, CCalIntClkConfigDlg::IDC_RESET, CCalIntClkConfigDlg::IDC_PASS_RANGE},
        {"IntPll", Make<CCalIntPllConfigDlg>(),
         [](CCalConfig& c) {
             c.IntPllUpperFreqLimit_percent = 150;
             // Both lower limits get the same number in this row and in the three external clock
             // rows, while the dynamic and frequency response rows give them different ones.
             c.IntPllLowerFreqLimit_hz = 2.5e6;
             c.IntPllLowerFreqLimit50ohmsAc_hz = 2.5e6;
             c.IntPllUseCustomFrequencyStep = 1;
             c.IntPllCustomFrequencyStep_hz = 123456.789;
             c.IntPllSignalAmplitude_percent = 120;
             c.IntPllSamplesPerCycle = 7;
             c.IntPllPassRange_percent = 0.5;
         },
         &CCalConfig::ResetPllIntClock, CCalIntPllConfigDlg::IDC_RESET, CCalIntPllConfigDlg::IDC_UPPER},
        {"FastExtClock", Make<CCalExtFastConfigDlg>(),
         [](CCalConfig& c) {
             // Just the text is compared after the round trip; the test creates no such file.
             c.ExtFastPluginPath = "/opt/fast.so";
             c.ExtfAmplitude_volts = 2.75;
             c.ExtfUpperFreqLimit_percent = 80;
             c.ExtfLowerFreqLimit_hz = 1.5e6;
             c.ExtfLowerFreqLimit50ohmsAc_hz = 1.5e6;
             c.ExtfUseCustomFrequencyStep = 1;
             c.ExtfCustomFrequencyStep_hz = 2e6;
             c.ExtfSignalAmplitude_percent = 75.5;
             c.ExtfSamplesPerCycle = 33;
             c.ExtfPassRange_percent = 2.5;
         },
         &CCalConfig::ResetFastExtClock, CCalExtFastConfigDlg::IDC_RESET, CCalExtFastConfigDlg::IDC_UPPER},
        {"SlowExtClock", Make<CCalExtSlowConfigDlg>(),
         [](CCalConfig& c) {
             c.ExtSlowPluginPath = "/opt/slow.so";
             c.ExtsAmplitude_volts = 4.0;
             // A negative offset, so the sign has to survive the edit too.
             c.ExtsOffset_percents = -12.5;
             c.ExtsUpperFreqLimit_percent = 1;
             c.ExtsLowerFreqLimit_hz = 1;
             c.ExtsLowerFreqLimit50ohmsAc_hz = 1;
             // A large number whose text may need thirteen digits or an exponent; either form has
             // to read back as the same value.
             c.ExtsCustomFrequencyStep_hz = 1e12;
             c.ExtsSignalAmplitude_percent = 0;
             c.ExtsSamplesPerCycle = 2;
             c.ExtsPassRange_percent = 100;
         },
         &CCalConfig::ResetSlowExtClock, CCalExtSlowConfigDlg::IDC_RESET,
         CCalExtSlowConfigDlg::IDC_CLOCK_OFFSET},
        {"PllExtClock", Make<CCalExtPllConfigDlg>(),
         [](CCalConfig& c) {
             c.ExtPllPluginPath = "/opt/pll.so";
             c.ExtpAmplitude_volts = 0.001;
             c.ExtpUpperFreqLimit_percent = 200;
             c.ExtpLowerFreqLimit_hz = 1e12;
             c.ExtpLowerFreqLimit50ohmsAc_hz = 1e12;
             c.ExtpUseCustomFrequencyStep = 1;
             c.ExtpCustomFrequencyStep_hz = 33e6;
             c.ExtpSignalAmplitude_percent = 1;
             c.ExtpSamplesPerCycle = 100;
             c.ExtpPassRange_percent = 1e-6;
         },
         &CCalConfig::ResetPllExtClock, CCalExtPllConfigDlg::IDC_RESET,
         CCalExtPllConfigDlg::IDC_SIGNAL_AMPLITUDE},
        {"DynamicResponse", Make<CCalDynConfigDlg>(),
         [](CCalConfig& c) {
             // The three leakage widths differ (16384, 0 and 3), so fields swapped between load
             // and store would show up.
             c.DcLeakage_bins = 16384;
             c.FundamentalLeakage_bins = 0;
             c.HarmonicLeakage_bins = 3;
             c.MaxHarmonicOrder = 16;
             c.DynMinAmplitude_percent = 12.5;
             c.DynLowerFreqLimit_hz = 123456.75;
             c.DynLowerFrequencyLimit50ohmAc_hz = 250000;
             c.DynUpperFreqLimit_percent = 37.5;
             c.DynCustomFrequencyStep_hz = 5e5;
             c.DynUseCustomFrequencyStep = 1;
             c.DynFreqOffset_bins = 100;
             c.DynAdjustFrequency = 0;
             c.DynRecordsPerAverage = 1000;
             c.DynPauseBetweenMeasurements_ms = 9;
         },
         &CCalConfig::ResetDynamicResponse, CCalDynConfigDlg::IDC_RESET, CCalDynConfigDlg::IDC_UPPER},
        {"ExtTrigger", Make<CCalEtrConfigDlg>(),
         [](CCalConfig& c) {
             // The master's last external trigger range.
             for (const auto& row : CGlobal::Instance().m_extTriggerRanges)
                 if (CCalOptionsDlg::MasterBoard()->IsExternalTriggerRangeSupported(row.m_id))
                     c.RangeId = row.m_id;
             // Set after the loop above, which leaves RangeId at the last supported range, or at
             // its default if the master supports none.
             c.SlopeListItem = 1;
             c.SignalFrequency_hz = 999000;
             c.MaxSignal_percent = 150.25;
             c.MinSignal_percent = 0.5;
             c.SignalStep_percent = 0.01;
             c.ExtTrigCalChannel = 16;
             c.MeasureAllRanges = 0;
             c.MeasureAllSlopes = 0;
             c.AcqSleep_ms = 5;
         },
         &CCalConfig::ResetExtTrigger, CCalEtrConfigDlg::IDC_RESET, CCalEtrConfigDlg::IDC_CHANNEL},
        {"CrossTalk", Make<CCalCrossTalkConfigDlg>(),
         [](CCalConfig& c) {
             c.SamplingSource = 2;
             c.SampleRate_mhz = 1.5;
             c.ClockFrequency_mhz = 77.7;
             c.CrossTalkAmplitude_percent = 55;
             c.MaxCrossTalk_decibels = -100;
             // The two limits lie twelve powers of ten apart, so one dialog has to carry a very
             // small and a very large number at once.
             c.LowerFrequency_mhz = 1e-6;
             c.UpperFrequency_mhz = 1e6;
             c.StepFrequency_mhz = 0.5;
             c.CrossTalkAveragingCount = 3;
         },
         &CCalConfig::ResetCrossTalk, CCalCrossTalkConfigDlg::IDC_RESET,
         CCalCrossTalkConfigDlg::IDC_AMPLITUDE},
        {"DynamicReport", Make<CCalDynReportDlg>(),
         [](CCalConfig& c) {
             c.DynCreateOneTablePerChannel = 0;
             c.DynCreateOneChartPerInputRange = 1;
             // Width, height and units belong together: if the dialog converts the sizes for
             // display, converting back has to give exactly these numbers.
             c.DynChartWidth_inch = 10.0;
             c.DynChartHeight_inch = 5.0;
             c.DynChartSizeUnits = 1;
             c.DynShowChartTitle = 0;
             c.DynEnableChartInterpolation = 1;
             c.DynShowChartMarkers = 0;
             // Two bits that are not neighbours, 8 + 512 = 520, so a dropped or shifted bit
             // changes the result.
             c.DynShowChartMask = (1u << 3) | (1u << 9);
         },
         &CCalConfig::ResetDynamicReport, CCalDynReportDlg::IDC_RESET, CCalDynReportDlg::IDC_WIDTH},
        {"FrequencyReport", Make<CCalFreqReportDlg>(),
         [](CCalConfig& c) {
             c.FreqCreateOneTablePerChannel = 0;
             c.CreateOneChartPerInputRange = 1;
             c.ChartWidth_inch = 12.0;
             c.ChartHeight_inch = 8.5;
             c.ChartSizeUnits = 2;
             // The axis runs from -40.5 up to 20.25, which keeps the minimum below the maximum and
             // covers both signs.
             c.ChartMinValueY = -40.5;
             c.ChartMaxValueY = 20.25;
             c.ChartMajorValueY = 10;
             c.ShowChartTitle = 0;
             c.EnableChartInterpolation = 1;
             c.ShowChartMarkers = 0;
             c.IncludePowerDataInReport = 0;
         },
         &CCalConfig::ResetFrequencyReport, CCalFreqReportDlg::IDC_RESET, CCalFreqReportDlg::IDC_MINIMUM},
        {"FrequencyResponse", Make<CCalFreqConfigDlg>(),
         [](CCalConfig& c) {
             c.SignalAmplitude_percent = 150.5;
             c.UpperFrequencyLimit_percent = 12.5;
             c.UpperFrequencyLimit1MOhm_percent = 500;
             c.LowerFrequencyLimit_hz = 1;
             c.LowerFrequencyLimit50ohmAc_hz = 1e12;
             c.UpperPassRange_decibels = 0.01;
             c.LowerPassRange_decibels = -100;
             c.UseCustomFrequencyStep = 1;
             c.CustomFrequencyStep_hz = 2e6;
             c.FreqMinOffsetFromNyquist_percent = 100;
             c.MeasureVpp = 1;
             c.OverrideZeroDbReference = 1;
             c.ZeroDbReference_percent = 200;
             c.EnablePowerPlugin = 1;
             c.PowerPluginPath = "/opt/sensor.so";
             // The folder and a file inside it are separate settings. Reset treats the folder
             // specially, which the test allows for when it builds the expected settings.
             c.PowerDataFileFolder = "/data/";
             c.PowerDataFilePath = "/data/x.power";
             c.FreqMinCyclesPerRecord = 7;
             c.SavePowerDataToFile = 0;
         },
         &CCalConfig::ResetFrequencyResponse, CCalFreqConfigDlg::IDC_RESET, CCalFreqConfigDlg::IDC_AMPLITUDE},
    };
}

// Runs three passes over one settings object per row: OK, Cancel, then Reset followed by Cancel.
// The first two must leave it unchanged, so the third starts from the same values. EXPECT is used
// throughout so that one failing dialog does not hide the results of those after it.
TEST_F(CalOptionsDlgTest, OkStoresWhatWasLoadedCancelNothingAndResetStaysAfterCancel)
{
    // Has to come before the loop, since the ExtTrigger row reads the master board. The map gives
    // clock windows in MHz for three clock types, for example 1000 to 2000 for type 7.
    OpenBoard({{4, {0, 250}}, {5, {1, 250}}, {7, {1000, 2000}}});
    for (const DialogCase& k : Cases()) {
        // Adds the row's name to any failure below, which otherwise would not tell which dialog it
        // came from.
        SCOPED_TRACE(k.name);
        CCalConfig c;
        k.change(c);
        // Copied after the change, so a dialog that stored defaults instead of the loaded values
        // would be caught.
        const CCalConfig before = c;
        auto dlg = k.make();
        dlg->PluginList = &plugins;
        EXPECT_EQ(Run(*dlg, c, [](platform::Dialog& d) { d.Click(platform::IDOK); }), platform::IDOK);
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the differences found.
        EXPECT_EQ(Differences(c, before), std::vector<std::string>{});

        auto cancelled = k.make();
        EXPECT_EQ(Run(*cancelled, c,
                      [&](platform::Dialog& d) {
                          // Types a new value so that Cancel has something to discard. It has to
                          // differ from the row's stored value: with 3 already stored, a Cancel
                          // that wrongly saved would go unnoticed.
                          if (k.editId)
                              Set(d, k.editId, "3");
                          d.Click(platform::IDCANCEL);
                      }),
                  platform::IDCANCEL);
        EXPECT_EQ(Differences(c, before), std::vector<std::string>{});

        auto reset = k.make();
        // Yes to the question has to write the defaults to the settings at once, because the
        // Cancel that follows stores nothing more. The dialog's result is not checked in this
        // pass.
        Run(*reset, c, [&](platform::Dialog& d) {
            ResetYes(d, k.resetId);
            d.Click(platform::IDCANCEL);
        });
        // Starts from the changed settings and applies the group's own reset, so anything outside
        // the group keeps its value. Two rows then differ: ExtTrigger gets its changed RangeId
        // back, and FrequencyResponse has its folder go from "/data/" to empty.
        CCalConfig expected = before;
        (expected.*k.reset)();
        // Reset leaves the trigger range list's selection, which the settings take.
        if (k.reset == &CCalConfig::ResetExtTrigger)
            expected.RangeId = before.RangeId;
        // The frequency response dialog's reset also empties the power data folder.
        if (k.reset == &CCalConfig::ResetFrequencyResponse)
            expected.PowerDataFileFolder.clear();
        EXPECT_EQ(Differences(c, expected), std::vector<std::string>{});
        // Guards the check above: if a row's values equalled the defaults, a Reset that did
        // nothing would pass as well.
        EXPECT_FALSE(Differences(c, before).empty());
    }
}

// Values the edits show exactly as they were stored: fifteen digits.
TEST_F(CalOptionsDlgTest, RealsKeepTheEditsFifteenDigits)
{
    // No board is opened for this test and the dialog gets no plugin list.
    CCalConfig c;
    c.HighLevel_1_volts = 1.23456789012345;
    CCalAuxConfigDlg dlg;
    Run(dlg, c, [](platform::Dialog& d) {
        // Read while the dialog is open, so it checks the loaded text itself. Six significant
        // digits would show 1.23457 here.
        EXPECT_EQ(d.ItemText(CCalAuxConfigDlg::IDC_HIGH_1), "1.23456789012345");
        d.Click(platform::IDOK);
    });
    // Exact equality is right for this double: the edit's text is the same decimal as the literal,
    // so reading it back gives the same value.
    EXPECT_EQ(c.HighLevel_1_volts, 1.23456789012345);
}

} // namespace
} // namespace korvel::test
