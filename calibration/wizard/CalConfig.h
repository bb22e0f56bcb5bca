#pragma once

#include "calibration/wizard/CalTaskKind.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Every setting of the calibration wizard: mode and tasks, the options page's choices, the
// instrument plugins, each task kind's measurement parameters, the report layout, the wizard's
// position and the factory calibrator's identity. Members bear the names of their keys in
// "Calibrator.ini" (CCalConfigTables declares each key once). A plain record: the wizard
// changes it on the UI thread; the calibration worker reads it during a run, while the
// wizard's pages are out of reach.
class CCalConfig
{
public:
    // The groups of settings that SetDefaults and the option dialogs' Resets set to their
    // defaults (CSettingsField::group).
    enum Group : std::uint8_t
    {
        GroupKeptByDefaults, // paths and identity: SetDefaults leaves them
        GroupDefaultsOnly,   // SetDefaults only
        GroupGeneralOptions,
        GroupFrequencyResponse,
        GroupFrequencyReport,
        GroupReportOptions,
        GroupDynamicResponse,
        GroupDynamicReport,
        GroupReflection,
        GroupFastExtClock,
        GroupSlowExtClock,
        GroupPllExtClock,
        GroupIntClock,
        GroupPllIntClock,
        GroupUnipolar,
        GroupPowerSupply,
        GroupAuxIo,
        GroupExtTrigger,
        GroupImpedance,
        GroupCrossTalk,
    };

    // The process-wide settings: defaults, no file read until the wizard opens.
    static CCalConfig& Instance();

    CCalConfig();
    CCalConfig(const CCalConfig&) = default;
    CCalConfig& operator=(const CCalConfig&) = default;
    virtual ~CCalConfig();

    // The settings file: true when it was read whole. On failure the members read before the
    // failing key keep their new values and the later ones their old.
    bool Read(const std::filesystem::path& path);
    // The whole settings file; an old file is replaced only once all of the new is written.
    bool Write(const std::filesystem::path& path) const;
    // The identity file: Manufacturer, Model and SerialNumber.
    bool ReadIdentity(const std::filesystem::path& path);

    // Every member to its default but the plugin paths, ReportDirectory, PowerDataFilePath
    // and the identity; the default task order.
    void SetDefaults();
    void SetDefaultTaskOrder();
    // The kind at a position of the task order; kind 0 for a position outside 0 to 30.
    std::int32_t GetTaskOrderItem(std::int32_t position) const;
    // The kinds of the mask in task order, as the batch list and the run walk them.
    std::vector<std::int32_t> GetSelectedTasks(std::uint32_t mask) const;

    // The option dialogs' Reset buttons: their settings to the defaults. The four clock
    // resets then adapt the limits to the master board of the open board system.
    void ResetGeneralOptions();
    void ResetFrequencyResponse();
    void ResetFrequencyReport();
    void ResetReportOptions();
    void ResetDynamicResponse();
    void ResetDynamicReport();
    void ResetReflection();
    void ResetFastExtClock();
    void ResetSlowExtClock();
    void ResetPllExtClock();
    void ResetIntClock();
    void ResetPllIntClock();
    void ResetUnipolar();
    void ResetPowerSupply();
    void ResetAuxIo();
    void ResetExtTrigger();
    void ResetImpedance();
    void ResetCrossTalk();

    // The first key of both files: the format version, 1.
    std::int32_t FileVersion = 1;
    // The mode key of files of an older format, read in place of ModeBasic and TaskIds.
    std::int32_t Mode = 0;

    // [Mode Page]
    std::int32_t ModeBasic = 0; // 0 verify, 1 calibrate, 2 measure offset, 3 null offset
    std::uint32_t TaskIds = 1;  // task mask of the batch page
    std::vector<std::int32_t> TaskOrder;

    // [Options Page]
    std::int32_t CalibrateAllChannels = 1;
    std::int32_t ChannelListItem = 0;
    std::int32_t CalibrateAllInputRanges = 1;
    std::int32_t RangeListItem = 0;
    std::int32_t CalibrateAllImpedances = 1;
    std::int32_t Impedance = 2; // driver impedance id
    std::int32_t CalibrateAllCouplings = 1;
    std::int32_t CouplingListItem = 0;

    // [Plugin Page]
    std::string PluginPath;
    std::string SwitchPluginPath;
    std::string FilterPluginPath;
    std::int32_t EnableFilter = 0;
    std::string PowerPluginPath;
    std::int32_t EnablePowerPlugin = 0;
    std::int32_t SavePowerDataToFile = 1;
    std::string PowerDataFileFolder;

    // [Configure Dialog]
    double VerifyLevel_percent = 75.0;
    std::uint32_t SettlingTime_ms = 100;
    std::int32_t TransfersPerAcquisition = 3;
    double SignalAmplitude_percent = 90.0;
    double LowerFrequencyLimit_hz = 10.0;
    double LowerFrequencyLimit50ohmAc_hz = 100000.0;
    double UpperFrequencyLimit_percent = 50.0;
    double UpperFrequencyLimit1MOhm_percent = 50.0;
    std::int32_t UseCustomFrequencyStep = 0;
    double CustomFrequencyStep_hz = 1000.0;
    double CalibrateLevel_percent = 75.0;
    std::int32_t EnableInterpolation = 1;
    std::int32_t CalibrateFromDefaults = 0;
    std::int32_t EnableTrace = 0;
    std::int32_t MeasureVpp = 0;
    double UpperPassRange_decibels = 6.0;
    double LowerPassRange_decibels = -3.0;
    double TriggerLevel_percent = 50.0;
    std::int32_t UseSquareWave = 1;
    std::int32_t BeepOnError = 1;
    double MaxSampleRate_MSPS = 100.0;
    std::int32_t LimitSampleRate = 0;
    double VerifyFrequency_hz = 10000000.0;
    double VerifyPowerCompensation_db = 0.0;
    double CalibrateFrequency_hz = 10000000.0;
    double CalibratePowerCompensation_db = 0.0;
    std::int32_t UseBipolarSignals = 0;
    std::int32_t CalibrateVaricap = 0;
    double FreqMinCyclesPerRecord = 30.0;
    std::int32_t LoadPowerDataFromFile = 0;
    std::string PowerDataFilePath;
    double FreqMinOffsetFromNyquist_percent = 1.0;
    std::int32_t OverrideZeroDbReference = 0;
    double ZeroDbReference_percent = 90.0;

    // [Report Page]
    std::string ReportDirectory;
    std::int32_t ReportFormat = 0; // 0 HTML, 1 text
    std::int32_t CreateOneTablePerChannel = 1;
    std::int32_t FreqCreateOneTablePerChannel = 1;
    double ChartWidth_inch = 6.5;
    double ChartHeight_inch = 4.0;
    std::int32_t ChartSizeUnits = 0; // 0 inch, 1 mm, 2 cm
    double ChartMinValueY = -12.0;
    double ChartMaxValueY = 6.0;
    double ChartMajorValueY = 3.0;
    std::int32_t CreateOneChartPerInputRange = 0;
    std::int32_t ShowChartTitle = 1;
    std::int32_t EnableChartInterpolation = 0;
    std::int32_t ShowChartMarkers = 1;
    std::int32_t DynCreateOneTablePerChannel = 1;
    double DynChartWidth_inch = 6.5;
    double DynChartHeight_inch = 4.0;
    std::int32_t DynChartSizeUnits = 0;
    std::int32_t DynCreateOneChartPerInputRange = 0;
    std::int32_t DynShowChartTitle = 1;
    std::int32_t DynEnableChartInterpolation = 0;
    std::int32_t DynShowChartMarkers = 1;
    // Bit 3 worst spur, 4 SFDR, 5 THD, 6 SNR, 7 SNRFS, 8 SINAD, 9 ENOB, 10 noise floor.
    std::uint32_t DynShowChartMask = 0xFFFFFFFFu;
    std::int32_t IncludePowerDataInReport = 1;
    std::int32_t ShowDacValues = 0;
    double DacWarningThreshold_percent = 10.0;

    // [Common]
    std::int32_t WindowPosition[2] = {-1, -1}; // x, y; -1, -1: not placed yet

    // [Dynamic Response Dialog]
    double DynMinAmplitude_percent = 95.0;
    double DynLowerFreqLimit_hz = 10000.0;
    double DynLowerFrequencyLimit50ohmAc_hz = 100000.0;
    double DynUpperFreqLimit_percent = 100.0;
    double DynCustomFrequencyStep_hz = 1000000.0;
    std::int32_t DynUseCustomFrequencyStep = 0;
    std::int32_t DcLeakage_bins = 10;
    std::int32_t FundamentalLeakage_bins = 20;
    std::int32_t HarmonicLeakage_bins = 8;
    std::int32_t MaxHarmonicOrder = 5;
    std::int32_t DynFreqOffset_bins = -1;
    double DynMinCyclesPerRecord = 30.0;
    std::int32_t DynAdjustFrequency = 1;
    std::int32_t DynRecordsPerAverage = 1;
    std::uint32_t DynPauseBetweenMeasurements_ms = 500;

    // [Reflection Dialog]
    double Amplitude_percent = 135.0;
    double Width_samples = 3.0;
    double MaxError_percent = 1.0;
    std::int32_t NegatePulse = 1;
    std::int32_t RecordsPerAverage = 999;
    std::int32_t SamplesToIgnore = 10;
    std::int32_t AcquisitionCount = 3;
    std::int32_t SamplesPerRecord = 256;
    std::uint32_t PauseAfterAcquire_ms = 200;
    std::int32_t SamplesPerWindow = 7;

    // [External Clock Fast Dialog]
    std::string ExtFastPluginPath;
    double ExtfAmplitude_volts = 0.5;
    double ExtfLowerFreqLimit_hz = 10000000.0;
    double ExtfLowerFreqLimit50ohmsAc_hz = 10000000.0;
    double ExtfUpperFreqLimit_percent = 100.0;
    double ExtfCustomFrequencyStep_hz = 1000000.0;
    std::int32_t ExtfUseCustomFrequencyStep = 0;
    double ExtfSignalAmplitude_percent = 50.0;
    std::int32_t ExtfSamplesPerCycle = 10;
    double ExtfPassRange_percent = 1.0;
    double ExtfMinInputRange_volts = 0.1;

    // [External Clock Slow Dialog]
    std::string ExtSlowPluginPath;
    double ExtsAmplitude_volts = 2.0;
    double ExtsOffset_percents = 50.0;
    double ExtsLowerFreqLimit_hz = 10000000.0;
    double ExtsLowerFreqLimit50ohmsAc_hz = 10000000.0;
    double ExtsUpperFreqLimit_percent = 100.0;
    double ExtsCustomFrequencyStep_hz = 1000000.0;
    std::int32_t ExtsUseCustomFrequencyStep = 0;
    double ExtsSignalAmplitude_percent = 50.0;
    std::int32_t ExtsSamplesPerCycle = 10;
    double ExtsPassRange_percent = 1.0;
    double ExtsMinInputRange_volts = 0.1;

    // [External Clock 10 MHz PLL Dialog]: the ADC clock derived from the 10 MHz reference.
    std::string ExtPllPluginPath;
    double ExtpAmplitude_volts = 0.5;
    double ExtpLowerFreqLimit_hz = 10000000.0;
    double ExtpLowerFreqLimit50ohmsAc_hz = 10000000.0;
    double ExtpUpperFreqLimit_percent = 100.0;
    double ExtpCustomFrequencyStep_hz = 1000000.0; // written with 11 digits: 33333333.333 stays
    std::int32_t ExtpUseCustomFrequencyStep = 0;
    double ExtpSignalAmplitude_percent = 50.0;
    std::int32_t ExtpSamplesPerCycle = 10;
    double ExtpPassRange_percent = 1.0;
    double ExtpMinInputRange_volts = 0.1;

    // [Internal Clock Dialog]
    double IntClkSignalAmplitude_percent = 50.0;
    std::int32_t IntClkSamplesPerCycle = 10;
    double IntClkPassRange_percent = 1.0;
    double IntClkMinInputRange_volts = 0.1;

    // [Unipolar Offset Dialog]
    double UnipolarPassRange_percent = 110.0;
    std::int32_t UnipolarEnableTrace = 0;

    // [Power Supply Measurement Dialog]
    std::int32_t CreateOneTablePerBoard = 1;
    std::uint32_t MeasurementInterval_ms = 50;
    std::uint32_t MeasurementCount = 100;
    std::uint32_t MaxError_mv = 30;
    std::int32_t AutoVerify = 1;

    // [Internal Clock 10 MHz PLL Dialog]
    double IntPllLowerFreqLimit_hz = 10000000.0;
    double IntPllLowerFreqLimit50ohmsAc_hz = 10000000.0;
    double IntPllUpperFreqLimit_percent = 100.0;
    double IntPllCustomFrequencyStep_hz = 1000000.0;
    std::int32_t IntPllUseCustomFrequencyStep = 0;
    double IntPllSignalAmplitude_percent = 50.0;
    std::int32_t IntPllSamplesPerCycle = 10;
    double IntPllPassRange_percent = 1.0;
    double IntPllMinInputRange_volts = 0.1;

    // [AUX IO Dialog]
    double MinOutHigh_volts = 2.7;
    double MaxOutHigh_volts = 5.2;
    double MinOutLow_volts = -0.1;
    double MaxOutLow_volts = 0.4;
    double HighLevel_1_volts = 3.3;
    double HighLevel_2_volts = 5.0;
    std::int32_t AuxIoCalChannel = 4; // key CalChannel

    // [External Trigger Range Dialog]
    std::int32_t MeasureAllRanges = 1;
    std::int32_t MeasureAllCouplings = 0;
    std::int32_t MeasureAllSlopes = 1;
    std::int32_t RangeId = -1;
    std::int32_t ExtTrigCouplingListItem = 0; // key CouplingListItem
    std::int32_t SlopeListItem = 0;
    double MinSignal_percent = 5.0;
    double MaxSignal_percent = 90.0;
    double SignalStep_percent = 10.0;
    double SignalFrequency_hz = 1000.0;
    std::int32_t ExtTrigCalChannel = 1; // key CalChannel
    double MinInputRange_volts = 0.1;
    std::uint32_t AcqSleep_ms = 250;

    // [External Trigger Report Dialog]
    std::int32_t ExtTrigShowChartMarkers = 1;       // key ShowChartMarkers
    std::int32_t ExtTrigCreateOneTablePerBoard = 0; // key CreateOneTablePerBoard

    // [Impedance Measurement Dialog]
    double ImpedanceCorrection_ohms = 0.0;

    // [CrossTalk Measurement Dialog]
    std::int32_t SamplingSource = 1;
    double SampleRate_mhz = 1.0;
    double ClockFrequency_mhz = 1.0;
    double CrossTalkAmplitude_percent = 90.0; // key Amplitude_percent
    double MaxCrossTalk_decibels = -70.0;
    double LowerFrequency_mhz = 10.0;
    double UpperFrequency_mhz = 100.0;
    double StepFrequency_mhz = 10.0;

    // Not in the file: the unipolar position search's steps (percent of the half span) and
    // the cross-talk task's records averaged and acquisitions per point.
    double UnipolarCoarseStep_percent = 90.0;
    double UnipolarFineStep1_percent = 2.0;
    double UnipolarFineStep2_percent = 1.0;
    std::int32_t CrossTalkAveragingCount = 10;

    // From the identity file "FactoryCalibrator.ini"; shown nowhere.
    std::string Manufacturer;
    std::string Model;
    std::string SerialNumber;

private:
    void ResetGroup(Group group);
};
