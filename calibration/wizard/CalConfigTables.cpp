/*
 * Maps each calibration setting to its file key through rows that hold the member pointer, text
 * format, accepted range, fall-back, read pass and reset group. Most tables are compile-time
 * constants; four clock sections are built at first use, since they differ mainly in key prefix
 * and members. CCalConfig fetches the tables through the static getters at the end and applies
 * them to whichever record it passes, as a member pointer is tied to no object. Two values per
 * setting must be kept apart: the fall-back in a row serves a file that lacks the key, while
 * resets copy the member's initializer in CCalConfig.
 */
#include "calibration/wizard/CalConfigTables.h"

#include "core/Global.h"

#include <array>
#include <deque>
#include <vector>

namespace {

using C = CCalConfig;
using F = CCalConfigTables::Field;

// Flags are 0 or 1; unsigned values are read with the unsigned getter whatever their format.
constexpr F Flag(const char* key, std::int32_t C::*m)
{
    // The range makes any number other than 0 and 1 unacceptable, so code that tests a flag read
    // through such a row need not expect other values.
    return F::Int(key, m).Range(0, 1);
}
// The format governs the written text, which lets a mask be stored in hexadecimal or a count in
// decimal through the same helper.
constexpr F Unsigned(const char* key, std::uint32_t C::*m, const char* format = "%u")
{
    return F::ULong(key, m).Format(format);
}
constexpr F Real(const char* key, double C::*m)
{
    // %g keeps six significant digits: 10000000 is written as 1e+07 and reads back exactly, but a
    // value with more digits is rounded in the file. A setting that needs more must use F::Double
    // with its own format.
    return F::Double(key, m, "%g");
}

// A function and not a number, because the rows are compile-time constants while the size of the
// coupling table is known only at run time.
std::size_t CouplingRows()
{
    return CGlobal::Instance().CouplingTable.size();
}

// Serves the settings file and the identity file alike, each under its own section name. The
// version is fixed at 1.
constexpr F kHeader[] = {
    F::Int("FileVersion", &C::FileVersion).Fixed(1).InGroup(C::GroupKeptByDefaults),
};

// Has no fall-back on purpose of the format test in CCalConfig::Read: with one, a file without the
// Mode key would pass as the older format and its ModeBasic, TaskIds and TaskOrder would be
// ignored.
constexpr F kOlderMode[] = {
    F::Int("Mode", &C::Mode).InGroup(C::GroupKeptByDefaults),
};

// Rows of this group return to their defaults with SetDefaults alone; no dialog's Reset button
// touches them.
constexpr std::uint8_t kDefaults = C::GroupDefaultsOnly;
// For paths, identity and format keys, which even SetDefaults leaves alone.
constexpr std::uint8_t kKept = C::GroupKeptByDefaults;

// TaskIds is unsigned but written with %d; with one bit for each kind from 0 to 30 the largest
// mask is 2147483647, which still prints without a sign. TaskOrder entries are limited to valid
// kinds, and OrDefault draws on the defaults record that CCalConfig::Read passes along.
constexpr F kModePage[] = {
    F::Int("ModeBasic", &C::ModeBasic).InGroup(kDefaults),
    Unsigned("TaskIds", &C::TaskIds, "%d").InGroup(kDefaults),
    F::List("TaskOrder", &C::TaskOrder, kCalTaskCount)
        .Range(0, kCalTaskCount - 1)
        .OrDefault()
        .InGroup(kDefaults),
};

// These rows carry no fall-back. CouplingListItem is an index and is checked against the current
// number of coupling rows, so an index saved with a longer table is not accepted. Impedance has a
// row kind of its own because it holds a driver id, not a list position.
constexpr F kOptionsPage[] = {
    Flag("CalibrateAllChannels", &C::CalibrateAllChannels).InGroup(kDefaults),
    F::Int("ChannelListItem", &C::ChannelListItem).InGroup(kDefaults),
    Flag("CalibrateAllInputRanges", &C::CalibrateAllInputRanges).InGroup(kDefaults),
    F::Int("RangeListItem", &C::RangeListItem).InGroup(kDefaults),
    F::Int("CalibrateAllImpedances", &C::CalibrateAllImpedances).InGroup(kDefaults),
    F::Impedance("Impedance", &C::Impedance).InGroup(kDefaults),
    F::Int("CalibrateAllCouplings", &C::CalibrateAllCouplings).InGroup(kDefaults),
    F::Int("CouplingListItem", &C::CouplingListItem).BelowRowCount(&CouplingRows).InGroup(kDefaults),
};

// Also used by the two power sensor flags of the plugin page, so the frequency response Reset
// changes them although they are stored in another section.
constexpr std::uint8_t kFreq = C::GroupFrequencyResponse;

// Resets treat this page in three ways: the plugin paths are kept, EnableFilter and
// PowerDataFileFolder return with SetDefaults, and the two power flags also return with the
// frequency response Reset. The first two paths have no fall-back; the filter and power paths
// become empty when their keys are absent.
constexpr F kPluginPage[] = {
    F::Text("PluginPath", &C::PluginPath).InGroup(kKept),
    F::Text("SwitchPluginPath", &C::SwitchPluginPath).InGroup(kKept),
    F::Text("FilterPluginPath", &C::FilterPluginPath).OrText("").InGroup(kKept),
    Flag("EnableFilter", &C::EnableFilter).Or(0).InGroup(kDefaults),
    F::Text("PowerPluginPath", &C::PowerPluginPath).OrText("").InGroup(kKept),
    Flag("EnablePowerPlugin", &C::EnablePowerPlugin).Or(0).InGroup(kFreq),
    Flag("SavePowerDataToFile", &C::SavePowerDataToFile).Or(1).InGroup(kFreq),
    F::Text("PowerDataFileFolder", &C::PowerDataFileFolder).OrText("").InGroup(kDefaults),
};

// The configure dialog section mixes rows of this group with kFreq rows, so one file section
// serves two option dialogs and the group alone decides which Reset reaches a row. A new row there
// needs the group of the dialog that shows it.
constexpr std::uint8_t kGeneral = C::GroupGeneralOptions;

// The 1 MOhm limit falls back on the 50 Ohm one, so it is read after every other key.
constexpr F kConfigureDialog[] = {
    Real("VerifyLevel_percent", &C::VerifyLevel_percent).InGroup(kGeneral),
    Unsigned("SettlingTime_ms", &C::SettlingTime_ms, "%lu").InGroup(kGeneral),
    F::Int("TransfersPerAcquisition", &C::TransfersPerAcquisition, "%ld").InGroup(kGeneral),
    Real("SignalAmplitude_percent", &C::SignalAmplitude_percent).InGroup(kFreq),
    Real("LowerFrequencyLimit_hz", &C::LowerFrequencyLimit_hz).InGroup(kFreq),
    Real("LowerFrequencyLimit50ohmAc_hz", &C::LowerFrequencyLimit50ohmAc_hz).InGroup(kFreq),
    Real("UpperFrequencyLimit_percent", &C::UpperFrequencyLimit_percent).InGroup(kFreq),
    Real("UpperFrequencyLimit1MOhm_percent", &C::UpperFrequencyLimit1MOhm_percent)
        .OrMember(&C::UpperFrequencyLimit_percent)
        .ReadInPass(1)
        .InGroup(kFreq),
    Flag("UseCustomFrequencyStep", &C::UseCustomFrequencyStep).InGroup(kFreq),
    Real("CustomFrequencyStep_hz", &C::CustomFrequencyStep_hz).InGroup(kFreq),
    Real("CalibrateLevel_percent", &C::CalibrateLevel_percent).InGroup(kGeneral),
    Flag("EnableInterpolation", &C::EnableInterpolation).InGroup(kGeneral),
    Flag("CalibrateFromDefaults", &C::CalibrateFromDefaults).InGroup(kGeneral),
    Flag("EnableTrace", &C::EnableTrace).InGroup(kGeneral),
    Flag("MeasureVpp", &C::MeasureVpp).InGroup(kFreq),
    Real("UpperPassRange_decibels", &C::UpperPassRange_decibels).Or(6.0).InGroup(kFreq),
    Real("LowerPassRange_decibels", &C::LowerPassRange_decibels).Or(-3.0).InGroup(kFreq),
    Real("TriggerLevel_percent", &C::TriggerLevel_percent).Or(50.0).InGroup(kGeneral),
    Flag("UseSquareWave", &C::UseSquareWave).Or(1).InGroup(kGeneral),
    Flag("BeepOnError", &C::BeepOnError).Or(1).InGroup(kGeneral),
    Real("MaxSampleRate_MSPS", &C::MaxSampleRate_MSPS).Or(100.0).InGroup(kGeneral),
    Flag("LimitSampleRate", &C::LimitSampleRate).Or(0).InGroup(kGeneral),
    Real("VerifyFrequency_hz", &C::VerifyFrequency_hz).Or(10000000.0).InGroup(kGeneral),
    Real("VerifyPowerCompensation_db", &C::VerifyPowerCompensation_db).Or(0.0).InGroup(kGeneral),
    Real("CalibrateFrequency_hz", &C::CalibrateFrequency_hz).Or(10000000.0).InGroup(kGeneral),
    Real("CalibratePowerCompensation_db", &C::CalibratePowerCompensation_db).Or(0.0).InGroup(kGeneral),
    Flag("UseBipolarSignals", &C::UseBipolarSignals).Or(0).InGroup(kGeneral),
    Flag("CalibrateVaricap", &C::CalibrateVaricap).Or(0).InGroup(kGeneral),
    Real("FreqMinCyclesPerRecord", &C::FreqMinCyclesPerRecord).Or(10.0).InGroup(kFreq),
    Flag("LoadPowerDataFromFile", &C::LoadPowerDataFromFile).Or(0).InGroup(kFreq),
    F::Text("PowerDataFilePath", &C::PowerDataFilePath).OrText("").InGroup(kKept),
    Real("FreqMinOffsetFromNyquist_percent", &C::FreqMinOffsetFromNyquist_percent).Or(1.0).InGroup(kFreq),
    Flag("OverrideZeroDbReference", &C::OverrideZeroDbReference).Or(0).InGroup(kFreq),
    Real("ZeroDbReference_percent", &C::ZeroDbReference_percent).Or(90.0).InGroup(kFreq),
};

// The report page is shared by three groups, this one and the two below. A missing chart height is
// taken as 0.75 of the width, so a width of 8 gives 6; the width row must therefore be read before
// the height row, in the same pass or an earlier one.
constexpr std::uint8_t kFreqReport = C::GroupFrequencyReport;
// Covers the general table option and the two DAC settings of the report page.
constexpr std::uint8_t kReport = C::GroupReportOptions;
// Every row of this group is read in pass 1, and the dynamic chart width still precedes the height
// that falls back on it.
constexpr std::uint8_t kDynReport = C::GroupDynamicReport;

// The Dyn keys are read last, after the three report keys that are written after them.
constexpr F kReportPage[] = {
    F::Text("ReportDirectory", &C::ReportDirectory).InGroup(kKept),
    F::Int("ReportFormat", &C::ReportFormat).InGroup(kDefaults),
    Flag("CreateOneTablePerChannel", &C::CreateOneTablePerChannel).Or(1).InGroup(kReport),
    Flag("FreqCreateOneTablePerChannel", &C::FreqCreateOneTablePerChannel).Or(1).InGroup(kFreqReport),
    Real("ChartWidth_inch", &C::ChartWidth_inch).Or(6.5).InGroup(kFreqReport),
    Real("ChartHeight_inch", &C::ChartHeight_inch).OrMember(&C::ChartWidth_inch, 0.75).InGroup(kFreqReport),
    F::Int("ChartSizeUnits", &C::ChartSizeUnits).Or(0).InGroup(kFreqReport),
    Real("ChartMinValueY", &C::ChartMinValueY).Or(-12.0).InGroup(kFreqReport),
    Real("ChartMaxValueY", &C::ChartMaxValueY).Or(-6.0).InGroup(kFreqReport),
    Real("ChartMajorValueY", &C::ChartMajorValueY).Or(2.0).InGroup(kFreqReport),
    Flag("CreateOneChartPerInputRange", &C::CreateOneChartPerInputRange).Or(0).InGroup(kFreqReport),
    Flag("ShowChartTitle", &C::ShowChartTitle).Or(1).InGroup(kFreqReport),
    Flag("EnableChartInterpolation", &C::EnableChartInterpolation).Or(0).InGroup(kFreqReport),
    Flag("ShowChartMarkers", &C::ShowChartMarkers).Or(1).InGroup(kFreqReport),
    Flag("DynCreateOneTablePerChannel", &C::DynCreateOneTablePerChannel)
        .Or(1)
        .ReadInPass(1)
        .InGroup(kDynReport),
    Real("DynChartWidth_inch", &C::DynChartWidth_inch).Or(6.5).ReadInPass(1).InGroup(kDynReport),
    Real("DynChartHeight_inch", &C::DynChartHeight_inch)
        .OrMember(&C::DynChartWidth_inch, 0.75)
        .ReadInPass(1)
        .InGroup(kDynReport),
    F::Int("DynChartSizeUnits", &C::DynChartSizeUnits).Or(0).ReadInPass(1).InGroup(kDynReport),
    Flag("DynCreateOneChartPerInputRange", &C::DynCreateOneChartPerInputRange)
        .Or(0)
        .ReadInPass(1)
        .InGroup(kDynReport),
    Flag("DynShowChartTitle", &C::DynShowChartTitle).Or(1).ReadInPass(1).InGroup(kDynReport),
    Flag("DynEnableChartInterpolation", &C::DynEnableChartInterpolation)
        .Or(0)
        .ReadInPass(1)
        .InGroup(kDynReport),
    Flag("DynShowChartMarkers", &C::DynShowChartMarkers).Or(1).ReadInPass(1).InGroup(kDynReport),
    Unsigned("DynShowChartMask", &C::DynShowChartMask, "0x%08X")
        .Or(0xFFFFFFFFu)
        .ReadInPass(1)
        .InGroup(kDynReport),
    Flag("IncludePowerDataInReport", &C::IncludePowerDataInReport).Or(0).InGroup(kFreqReport),
    Flag("ShowDacValues", &C::ShowDacValues).Or(0).InGroup(kReport),
    Real("DacWarningThreshold_percent", &C::DacWarningThreshold_percent).Or(10.0).InGroup(kReport),
};

// One key covers both array elements, x and y, and the single fall-back of -1 matches the mark for
// a window not placed yet.
constexpr F kCommon[] = {
    F::Pair("WindowPosition", &C::WindowPosition).Or(-1).InGroup(kDefaults),
};

// The second DynMinAmplitude_percent row is write-only, so the value is read and range-checked
// once, through the first row. DynFreqOffset_bins is the one row here whose range admits negative
// numbers, -100 to 100, with -1 as its fall-back.
constexpr std::uint8_t kDyn = C::GroupDynamicResponse;

// The amplitude stands twice: the reader takes either, they are written alike.
constexpr F kDynamicResponseDialog[] = {
    Real("DynMinAmplitude_percent", &C::DynMinAmplitude_percent).Range(0, 100).Or(95.0).InGroup(kDyn),
    Real("DynLowerFreqLimit_hz", &C::DynLowerFreqLimit_hz).Range(1, 1e9).Or(1000000.0).InGroup(kDyn),
    Real("DynLowerFrequencyLimit50ohmAc_hz", &C::DynLowerFrequencyLimit50ohmAc_hz)
        .Range(1, 1e9)
        .Or(100000.0)
        .InGroup(kDyn),
    Real("DynUpperFreqLimit_percent", &C::DynUpperFreqLimit_percent).Range(1, 500).Or(100.0).InGroup(kDyn),
    Real("DynCustomFrequencyStep_hz", &C::DynCustomFrequencyStep_hz)
        .Range(1, 1e9)
        .Or(1000000.0)
        .InGroup(kDyn),
    Flag("DynUseCustomFrequencyStep", &C::DynUseCustomFrequencyStep).Or(0).InGroup(kDyn),
    F::Int("DcLeakage_bins", &C::DcLeakage_bins).Or(10).InGroup(kDyn),
    F::Int("FundamentalLeakage_bins", &C::FundamentalLeakage_bins).Or(20).InGroup(kDyn),
    F::Int("HarmonicLeakage_bins", &C::HarmonicLeakage_bins).Or(8).InGroup(kDyn),
    F::Int("MaxHarmonicOrder", &C::MaxHarmonicOrder).Or(5).InGroup(kDyn),
    F::Int("DynFreqOffset_bins", &C::DynFreqOffset_bins).Range(-100, 100).Or(-1).InGroup(kDyn),
    Real("DynMinCyclesPerRecord", &C::DynMinCyclesPerRecord).Or(10.0).InGroup(kDyn),
    Real("DynMinAmplitude_percent", &C::DynMinAmplitude_percent).WriteOnly().InGroup(kDyn),
    Flag("DynAdjustFrequency", &C::DynAdjustFrequency).Or(1).InGroup(kDyn),
    F::Int("DynRecordsPerAverage", &C::DynRecordsPerAverage).Or(1).InGroup(kDyn),
    Unsigned("DynPauseBetweenMeasurements_ms", &C::DynPauseBetweenMeasurements_ms).Or(500).InGroup(kDyn),
};

// Fall-backs and defaults differ in this group: a reflection section without RecordsPerAverage
// yields 16, while the Reset button sets 999.
constexpr std::uint8_t kRefl = C::GroupReflection;

// Amplitude_percent is also a key of the cross-talk section. The two do not clash, because a key
// is looked up inside its own section and each row points to a different member.
constexpr F kReflectionDialog[] = {
    Real("Amplitude_percent", &C::Amplitude_percent).Range(0, 200).Or(50.0).InGroup(kRefl),
    Real("Width_samples", &C::Width_samples).Range(0.1, 1e6).Or(2.5).InGroup(kRefl),
    Real("MaxError_percent", &C::MaxError_percent).Range(0, 100).Or(2.0).InGroup(kRefl),
    Flag("NegatePulse", &C::NegatePulse).Or(1).InGroup(kRefl),
    F::Int("RecordsPerAverage", &C::RecordsPerAverage).Or(16).InGroup(kRefl),
    F::Int("SamplesToIgnore", &C::SamplesToIgnore).Or(10).InGroup(kRefl),
    F::Int("AcquisitionCount", &C::AcquisitionCount).Or(3).InGroup(kRefl),
    F::Int("SamplesPerRecord", &C::SamplesPerRecord).Or(256).InGroup(kRefl),
    Unsigned("PauseAfterAcquire_ms", &C::PauseAfterAcquire_ms).Or(200).InGroup(kRefl),
    F::Int("SamplesPerWindow", &C::SamplesPerWindow).Or(10).InGroup(kRefl),
};

// The clock sections share one shape: the fast section's keys, under another prefix, with the
// same fall-backs and ranges. The slow one adds the signal's offset, the internal PLL one has
// no plugin and no clock amplitude.
struct ClockMembers
{
    // Put in front of each key suffix except the plugin key, so \"Extf\" and \"PassRange_percent\"
    // give ExtfPassRange_percent.
    const char* prefix;
    std::uint8_t group;
    // Spelled out whole, since a name such as ExtFastPluginPath does not start with the section's
    // prefix. It is used only when plugin is set.
    const char* pluginKey = nullptr;
    // A null pointer here, or in amplitude or offset, drops that row from the section altogether.
    std::string C::*plugin = nullptr;
    double C::*amplitude = nullptr;
    // Volts taken when the file has no amplitude key; the slow clock overrides it with 2.0.
    double amplitudeFallback = 0.5;
    double C::*offset = nullptr;
    // From here on the member pointers are used without a null test, so every section must name
    // them all; a designated initializer that leaves one out still compiles and gives null.
    double C::*lower;
    double C::*lower50;
    double C::*upper;
    double C::*step;
    // Only the step has a selectable format, because a division of a clock range can leave more
    // digits than %g keeps.
    const char* stepFormat = "%g";
    std::int32_t C::*useStep;
    double C::*signal;
    std::int32_t C::*samples;
    double C::*pass;
    double C::*minRange;
};

// Builds the rows of one clock section and owns the key strings they point to. A copy would hold
// rows pointing into the original's strings, so the sections are kept as function-local statics
// and handed out by reference.
class ClockSection
{
public:
    // The rows are added in file order, with the optional ones first. The fast and external PLL
    // clocks get 11 rows, the slow clock 12 and the internal PLL clock 9.
    explicit ClockSection(const ClockMembers& m)
    {
        // Goes to all rows but the plugin path, which is in the kept group so that a clock Reset
        // does not lose the chosen plugin.
        const std::uint8_t g = m.group;
        if (m.plugin)
            m_fields.push_back(F::Text(m.pluginKey, m.plugin).OrText("").InGroup(kKept));
        if (m.amplitude)
            m_fields.push_back(Real(Key(m, "Amplitude_volts"), m.amplitude)
                                   .Range(0.001, 10)
                                   .Or(m.amplitudeFallback)
                                   .InGroup(g));
        // The one row of the section without a fall-back; it has a log message instead. The
        // message can name the slow clock's key outright because no other section sets offset.
        if (m.offset)
            m_fields.push_back(Real(Key(m, "Offset_percents"), m.offset)
                                   .Range(-100, 100)
                                   .LogOnFailure("[769] Error: ExtsOffset_percents key is missing")
                                   .InGroup(g));
        // Accepts limits below 1 Hz but not zero. The 50 Ohm AC limit that follows starts at 1 Hz.
        m_fields.push_back(Real(Key(m, "LowerFreqLimit_hz"), m.lower).Range(1e-9, 1e12).Or(1e7).InGroup(g));
        m_fields.push_back(
            Real(Key(m, "LowerFreqLimit50ohmsAc_hz"), m.lower50).Range(1, 1e12).Or(1e7).InGroup(g));
        // A percentage that may exceed 100, up to twice the full value.
        m_fields.push_back(
            Real(Key(m, "UpperFreqLimit_percent"), m.upper).Range(0, 200).Or(100.0).InGroup(g));
        // Calls F::Double directly, as Real would force %g on the step.
        m_fields.push_back(F::Double(Key(m, "CustomFrequencyStep_hz"), m.step, m.stepFormat)
                               .Range(0, 1e12)
                               .Or(1e6)
                               .InGroup(g));
        m_fields.push_back(Flag(Key(m, "UseCustomFrequencyStep"), m.useStep).Or(0).InGroup(g));
        m_fields.push_back(
            Real(Key(m, "SignalAmplitude_percent"), m.signal).Range(0.001, 100).Or(50.0).InGroup(g));
        // At least two samples per cycle are demanded. A file without the key gets 100, whereas a
        // Reset gives the 10 of the member initializers.
        m_fields.push_back(F::Int(Key(m, "SamplesPerCycle"), m.samples).Range(2, 2048).Or(100).InGroup(g));
        // The tiny lower bound stands for \"greater than zero\", so a pass range of exactly 0 is
        // not accepted.
        m_fields.push_back(Real(Key(m, "PassRange_percent"), m.pass).Range(1e-9, 100).Or(1.0).InGroup(g));
        m_fields.push_back(
            Real(Key(m, "MinInputRange_volts"), m.minRange).Range(0.001, 20).Or(0.1).InGroup(g));
    }
    // The view stays valid as long as the section lives, since no row is added after the
    // constructor.
    std::span<const F> Fields() const { return m_fields; }

private:
    const char* Key(const ClockMembers& m, const char* suffix)
    {
        // A deque does not move its elements when it grows at the end, so the pointers returned
        // earlier stay valid. In a vector, growth would relocate the strings, and short ones keep
        // their characters inside the object, leaving earlier rows with dangling keys.
        return m_keys.emplace_back(std::string(m.prefix) + suffix).c_str();
    }

    std::deque<std::string> m_keys; // the rows point into it
    std::vector<F> m_fields;
};

// Built on the first call, which comes from Sections(), and kept until the program ends. It sets
// no offset and takes the 0.5 V amplitude fall-back.
const ClockSection& FastClock()
{
    static const ClockSection s({.prefix = "Extf",
                                 .group = C::GroupFastExtClock,
                                 .pluginKey = "ExtFastPluginPath",
                                 .plugin = &C::ExtFastPluginPath,
                                 .amplitude = &C::ExtfAmplitude_volts,
                                 .lower = &C::ExtfLowerFreqLimit_hz,
                                 .lower50 = &C::ExtfLowerFreqLimit50ohmsAc_hz,
                                 .upper = &C::ExtfUpperFreqLimit_percent,
                                 .step = &C::ExtfCustomFrequencyStep_hz,
                                 .useStep = &C::ExtfUseCustomFrequencyStep,
                                 .signal = &C::ExtfSignalAmplitude_percent,
                                 .samples = &C::ExtfSamplesPerCycle,
                                 .pass = &C::ExtfPassRange_percent,
                                 .minRange = &C::ExtfMinInputRange_volts});
    return s;
}

// The only section with a signal offset, and with a clock amplitude fall-back of 2.0 V in place of
// 0.5 V.
const ClockSection& SlowClock()
{
    static const ClockSection s({.prefix = "Exts",
                                 .group = C::GroupSlowExtClock,
                                 .pluginKey = "ExtSlowPluginPath",
                                 .plugin = &C::ExtSlowPluginPath,
                                 .amplitude = &C::ExtsAmplitude_volts,
                                 .amplitudeFallback = 2.0,
                                 .offset = &C::ExtsOffset_percents,
                                 .lower = &C::ExtsLowerFreqLimit_hz,
                                 .lower50 = &C::ExtsLowerFreqLimit50ohmsAc_hz,
                                 .upper = &C::ExtsUpperFreqLimit_percent,
                                 .step = &C::ExtsCustomFrequencyStep_hz,
                                 .useStep = &C::ExtsUseCustomFrequencyStep,
                                 .signal = &C::ExtsSignalAmplitude_percent,
                                 .samples = &C::ExtsSamplesPerCycle,
                                 .pass = &C::ExtsPassRange_percent,
                                 .minRange = &C::ExtsMinInputRange_volts});
    return s;
}

// The step 33333333.333 Hz of a KV146 needs eleven digits.
const ClockSection& PllExtClock()
{
    // With %g that step would be written as 3.33333e+07 and come back as 33333300, about 33 Hz too
    // low at each step; %.11g writes 33333333.333.
    static const ClockSection s({.prefix = "Extp",
                                 .group = C::GroupPllExtClock,
                                 .pluginKey = "ExtPllPluginPath",
                                 .plugin = &C::ExtPllPluginPath,
                                 .amplitude = &C::ExtpAmplitude_volts,
                                 .lower = &C::ExtpLowerFreqLimit_hz,
                                 .lower50 = &C::ExtpLowerFreqLimit50ohmsAc_hz,
                                 .upper = &C::ExtpUpperFreqLimit_percent,
                                 .step = &C::ExtpCustomFrequencyStep_hz,
                                 .stepFormat = "%.11g",
                                 .useStep = &C::ExtpUseCustomFrequencyStep,
                                 .signal = &C::ExtpSignalAmplitude_percent,
                                 .samples = &C::ExtpSamplesPerCycle,
                                 .pass = &C::ExtpPassRange_percent,
                                 .minRange = &C::ExtpMinInputRange_volts});
    return s;
}

// Leaves plugin, amplitude and offset null, so its keys begin with IntPllLowerFreqLimit_hz.
const ClockSection& PllIntClock()
{
    static const ClockSection s({.prefix = "IntPll",
                                 .group = C::GroupPllIntClock,
                                 .lower = &C::IntPllLowerFreqLimit_hz,
                                 .lower50 = &C::IntPllLowerFreqLimit50ohmsAc_hz,
                                 .upper = &C::IntPllUpperFreqLimit_percent,
                                 .step = &C::IntPllCustomFrequencyStep_hz,
                                 .useStep = &C::IntPllUseCustomFrequencyStep,
                                 .signal = &C::IntPllSignalAmplitude_percent,
                                 .samples = &C::IntPllSamplesPerCycle,
                                 .pass = &C::IntPllPassRange_percent,
                                 .minRange = &C::IntPllMinInputRange_volts});
    return s;
}

// Written out as a plain table rather than a ClockSection, because this clock has no frequency
// limits or steps, which that class requires.
constexpr std::uint8_t kIntClk = C::GroupIntClock;

// The four ranges and fall-backs repeat those of the matching ClockSection rows; a change there
// should be weighed here too.
constexpr F kInternalClockDialog[] = {
    Real("IntClkSignalAmplitude_percent", &C::IntClkSignalAmplitude_percent)
        .Range(0.001, 100)
        .Or(50.0)
        .InGroup(kIntClk),
    F::Int("IntClkSamplesPerCycle", &C::IntClkSamplesPerCycle).Range(2, 2048).Or(100).InGroup(kIntClk),
    Real("IntClkPassRange_percent", &C::IntClkPassRange_percent).Range(1e-9, 100).Or(1.0).InGroup(kIntClk),
    Real("IntClkMinInputRange_volts", &C::IntClkMinInputRange_volts)
        .Range(0.001, 20)
        .Or(0.1)
        .InGroup(kIntClk),
};

// Also the group of the three search steps in kNotInFile, so the unipolar Reset restores values
// that the file does not hold.
constexpr std::uint8_t kUni = C::GroupUnipolar;

// The pass range may go well above 100 percent, up to 1000.
constexpr F kUnipolarOffsetDialog[] = {
    Real("UnipolarPassRange_percent", &C::UnipolarPassRange_percent).Range(1, 1000).Or(110.0).InGroup(kUni),
    Flag("UnipolarEnableTrace", &C::UnipolarEnableTrace).Or(0).InGroup(kUni),
};

// Interval, count and error limit carry no range, so this table sets no bounds of its own on them.
constexpr std::uint8_t kPsu = C::GroupPowerSupply;

// CreateOneTablePerBoard is also a key of the external trigger report section, where it belongs to
// another member and falls back on 0 instead of 1.
constexpr F kPowerSupplyDialog[] = {
    Flag("CreateOneTablePerBoard", &C::CreateOneTablePerBoard).Or(1).InGroup(kPsu),
    Unsigned("MeasurementInterval_ms", &C::MeasurementInterval_ms).Or(50).InGroup(kPsu),
    Unsigned("MeasurementCount", &C::MeasurementCount).Or(100).InGroup(kPsu),
    Unsigned("MaxError_mv", &C::MaxError_mv).Or(15).InGroup(kPsu),
    Flag("AutoVerify", &C::AutoVerify).Or(1).InGroup(kPsu),
};

// Both low-level limits and both high-level limits are in volts; MinOutLow_volts alone may be
// negative, down to -1, to allow for a reading slightly under ground.
constexpr std::uint8_t kAux = C::GroupAuxIo;

// CalChannel appears again in the external trigger section. Here it fills AuxIoCalChannel, there
// ExtTrigCalChannel, both limited to 1 to 16.
constexpr F kAuxIoDialog[] = {
    Real("MinOutHigh_volts", &C::MinOutHigh_volts).Range(0, 10).Or(2.7).InGroup(kAux),
    Real("MaxOutHigh_volts", &C::MaxOutHigh_volts).Range(0, 10).Or(5.1).InGroup(kAux),
    Real("MinOutLow_volts", &C::MinOutLow_volts).Range(-1, 10).Or(-0.1).InGroup(kAux),
    Real("MaxOutLow_volts", &C::MaxOutLow_volts).Range(0, 10).Or(0.4).InGroup(kAux),
    Real("HighLevel_1_volts", &C::HighLevel_1_volts).Range(0, 10).Or(3.3).InGroup(kAux),
    Real("HighLevel_2_volts", &C::HighLevel_2_volts).Range(0, 10).Or(5.0).InGroup(kAux),
    F::Int("CalChannel", &C::AuxIoCalChannel).Range(1, 16).Or(1).InGroup(kAux),
};

// Belongs to the range dialog alone; the report dialog's rows are in kDefaults.
constexpr std::uint8_t kTrig = C::GroupExtTrigger;

// CouplingListItem is checked against the coupling table on the options page but has no such bound
// here, so its user must not rely on the reader for that. The three signal percentages are checked
// one by one; nothing compares the minimum with the maximum.
constexpr F kExtTriggerRangeDialog[] = {
    Flag("MeasureAllRanges", &C::MeasureAllRanges).Or(0).InGroup(kTrig),
    Flag("MeasureAllCouplings", &C::MeasureAllCouplings).Or(0).InGroup(kTrig),
    Flag("MeasureAllSlopes", &C::MeasureAllSlopes).Or(0).InGroup(kTrig),
    F::Int("RangeId", &C::RangeId).Or(-1).InGroup(kTrig),
    F::Int("CouplingListItem", &C::ExtTrigCouplingListItem).Or(0).InGroup(kTrig),
    F::Int("SlopeListItem", &C::SlopeListItem).Or(0).InGroup(kTrig),
    Real("MinSignal_percent", &C::MinSignal_percent).Range(0.01, 500).Or(5.0).InGroup(kTrig),
    Real("MaxSignal_percent", &C::MaxSignal_percent).Range(0.01, 500).Or(90.0).InGroup(kTrig),
    Real("SignalStep_percent", &C::SignalStep_percent).Range(0.01, 500).Or(10.0).InGroup(kTrig),
    Real("SignalFrequency_hz", &C::SignalFrequency_hz).Range(1, 1e6).Or(1000.0).InGroup(kTrig),
    F::Int("CalChannel", &C::ExtTrigCalChannel).Range(1, 16).Or(1).InGroup(kTrig),
    Real("MinInputRange_volts", &C::MinInputRange_volts).Range(0.01, 20).Or(0.1).InGroup(kTrig),
    Unsigned("AcqSleep_ms", &C::AcqSleep_ms).Range(0, 10000).Or(250).InGroup(kTrig),
};

// In the defaults-only group, so ResetExtTrigger leaves these two choices and only SetDefaults
// restores them.
constexpr F kExtTriggerReportDialog[] = {
    Flag("ShowChartMarkers", &C::ExtTrigShowChartMarkers).Or(1).InGroup(kDefaults),
    Flag("CreateOneTablePerBoard", &C::ExtTrigCreateOneTablePerBoard).Or(0).InGroup(kDefaults),
};

// A correction between 0 and 50 Ohm, where 0, both default and fall-back, means no correction.
constexpr F kImpedanceDialog[] = {
    Real("ImpedanceCorrection_ohms", &C::ImpedanceCorrection_ohms)
        .Range(0, 50)
        .Or(0.0)
        .InGroup(C::GroupImpedance),
};

// Shared with CrossTalkAveragingCount in kNotInFile, which the cross-talk Reset restores together
// with the dialog's values.
constexpr std::uint8_t kXt = C::GroupCrossTalk;

// The fall-backs are all 0, unlike the member defaults. They matter only when the section exists
// but lacks a key; if the whole section is absent, CCalConfig::Read skips it and the members stay
// as they were.
constexpr F kCrossTalkDialog[] = {
    F::Int("SamplingSource", &C::SamplingSource).Range(0, 3).Or(0).InGroup(kXt),
    Real("SampleRate_mhz", &C::SampleRate_mhz).Range(0, 1e6).Or(0.0).InGroup(kXt),
    Real("ClockFrequency_mhz", &C::ClockFrequency_mhz).Range(0, 1e6).Or(0.0).InGroup(kXt),
    Real("Amplitude_percent", &C::CrossTalkAmplitude_percent).Range(0, 100).Or(0.0).InGroup(kXt),
    Real("MaxCrossTalk_decibels", &C::MaxCrossTalk_decibels).Range(-100, 0).Or(0.0).InGroup(kXt),
    Real("LowerFrequency_mhz", &C::LowerFrequency_mhz).Range(0, 1e6).Or(0.0).InGroup(kXt),
    Real("UpperFrequency_mhz", &C::UpperFrequency_mhz).Range(0, 1e6).Or(0.0).InGroup(kXt),
    Real("StepFrequency_mhz", &C::StepFrequency_mhz).Range(0, 1e6).Or(0.0).InGroup(kXt),
};

// These rows exist so that SetDefaults and the group resets find the members; Read and Write of
// CCalConfig do not visit this table. A value changed at run time therefore does not outlast the
// process.
constexpr F kNotInFile[] = {
    Real("UnipolarCoarseStep_percent", &C::UnipolarCoarseStep_percent).NotInFile().InGroup(kUni),
    Real("UnipolarFineStep1_percent", &C::UnipolarFineStep1_percent).NotInFile().InGroup(kUni),
    Real("UnipolarFineStep2_percent", &C::UnipolarFineStep2_percent).NotInFile().InGroup(kUni),
    F::Int("CrossTalkAveragingCount", &C::CrossTalkAveragingCount).NotInFile().InGroup(kXt),
};

// Kept apart from Sections() so that saving the settings does not copy the identity into that
// file. There are no fall-backs, and the kept group protects the values from SetDefaults.
constexpr F kIdentity[] = {
    F::Text("Manufacturer", &C::Manufacturer).InGroup(kKept),
    F::Text("Model", &C::Model).InGroup(kKept),
    F::Text("SerialNumber", &C::SerialNumber).InGroup(kKept),
};

} // namespace

std::span<const CCalConfigTables::Field> CCalConfigTables::Header()
{
    return kHeader;
}

std::span<const CCalConfigTables::Field> CCalConfigTables::OlderMode()
{
    return kOlderMode;
}

std::span<const CCalConfigTables::Field> CCalConfigTables::ModePage()
{
    return kModePage;
}

// CCalConfig::Write follows this order, and Read fails at the first bad section, so the sections
// after it are not read. The first five must be present in a file; the rest may be missing.
std::span<const CCalConfigTables::Section> CCalConfigTables::Sections()
{
    // A local static, so the clock sections are built on first use and do not depend on the
    // start-up order of other files. The size is explicit: a new section needs the count raised,
    // and a count set too high would add an entry with an empty name and no rows.
    static const std::array<Section, 19> sections = {{
        {"Options Page", kOptionsPage, true},
        {"Plugin Page", kPluginPage, true},
        {"Configure Dialog", kConfigureDialog, true},
        {"Report Page", kReportPage, true},
        {"Common", kCommon, true},
        {"Dynamic Response Dialog", kDynamicResponseDialog, false},
        {"Reflection Dialog", kReflectionDialog, false},
        {"External Clock Fast Dialog", FastClock().Fields(), false},
        {"External Clock Slow Dialog", SlowClock().Fields(), false},
        {"External Clock 10 MHz PLL Dialog", PllExtClock().Fields(), false},
        {"Internal Clock Dialog", kInternalClockDialog, false},
        {"Unipolar Offset Dialog", kUnipolarOffsetDialog, false},
        {"Power Supply Measurement Dialog", kPowerSupplyDialog, false},
        {"Internal Clock 10 MHz PLL Dialog", PllIntClock().Fields(), false},
        {"AUX IO Dialog", kAuxIoDialog, false},
        {"External Trigger Range Dialog", kExtTriggerRangeDialog, false},
        {"External Trigger Report Dialog", kExtTriggerReportDialog, false},
        {"Impedance Measurement Dialog", kImpedanceDialog, false},
        {"CrossTalk Measurement Dialog", kCrossTalkDialog, false},
    }};
    return sections;
}

std::span<const CCalConfigTables::Field> CCalConfigTables::NotInFile()
{
    // Returned separately because resets need these rows while reading and writing must not see
    // them.
    return kNotInFile;
}

std::span<const CCalConfigTables::Field> CCalConfigTables::Identity()
{
    return kIdentity;
}
