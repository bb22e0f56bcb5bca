#pragma once

#include "calibration/engine/CalDataPoint.h"
#include "calibration/engine/CalDataSeriesArray.h"
#include "calibration/engine/CalSeriesSlots.h"
#include "calibration/engine/PsuSensorDataSeries.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CBoard;
class CCalPlugin;
class CCalSheetState;
namespace powerfile {
struct SensorIdentity;
}

// The run's counters of the report's footnotes, in CCalRunContext::footnoteCounters; the tasks
// count, the report numbers a footnote only when its counter is above zero. (The skipped
// points' footnote counts pointsSkipped.)
enum CalFootnoteCounter : std::size_t
{
    kFootnoteSettingChanged,   // setting kept within the calibrator's output range
    kFootnoteMovedFromNyquist, // signal frequency moved away from the Nyquist frequency
    kFootnoteReadingOutOfRange,
    kFootnoteNoPowerData,
    kFootnoteGainCorrection, // corrections out of range
    kFootnoteOffsetCorrection,
    kFootnoteNullOffsetCorrection,
    kFootnotePositionCorrection,
    kFootnoteInputNotConnected,
    kFootnoteOutOfBandwidth, // signal frequency outside the digitizer's bandwidth
    kCalFootnoteCounterCount
};

// The state of one calibration run, shared by its tasks; built on the worker's stack from the
// sheet's selections. It borrows the devices, the sheet, the abort flag and the EEPROM image.
class CCalRunContext
{
public:
    CCalRunContext();
    // Frees the results and deletes the report's temporary figure files.
    ~CCalRunContext();
    CCalRunContext(const CCalRunContext&) = delete;
    CCalRunContext& operator=(const CCalRunContext&) = delete;

    std::uint32_t taskMask = 0;
    std::int32_t taskCount = 1;
    std::int32_t allChannels = 1;
    std::int32_t allImpedances = 1;
    std::int32_t allInputRanges = 1;
    std::int32_t allCouplings = 1;
    std::int32_t selectedChannel = 0;
    std::int32_t selectedImpedance = 2;
    std::int32_t selectedInputRange = 0;
    std::int32_t selectedCoupling = 0;
    CCalPlugin* analogDevice = nullptr;
    CCalSheetState* sheet = nullptr; // null: no progress
    const std::atomic<std::int32_t>* abortFlag = nullptr;
    std::string reportPath;     // the HTML report
    std::string textReportPath; // a text report
    std::int32_t valuesChanged = 0;
    std::int32_t pointsTotal = 0;
    std::int32_t pointsFailed = 0;
    std::int32_t pointsSkipped = 0;
    // SKIP points of signals outside the digitizer's bandwidth among the results freed so far;
    // pointsSkipped does not count them.
    std::int32_t pointsOutOfBandwidth = 0;
    std::int32_t calibrateFromDefaults = 1;
    std::uint8_t* eepromImages = nullptr; // 512 bytes per board, in board order
    std::int32_t measureVpp = 0;
    // The acquisitions of every standard measurement (TransfersPerAcquisition).
    std::int32_t acquisitionsPerMeasurement = 1;
    double upperPassRange = 6.0;  // dB
    double lowerPassRange = -3.0; // dB
    std::string reportDirectory;
    std::int32_t squareWave = 0;
    std::int32_t beepOnError = 0; // a failing point beeps
    std::int32_t trace = 0;
    CCalPlugin* filterBankDevice = nullptr;
    CCalPlugin* powerSensorDevice = nullptr;
    CCalPlugin* fastClockDevice = nullptr;
    CCalPlugin* slowClockDevice = nullptr;
    CCalPlugin* pllClockDevice = nullptr;
    CCalPlugin* switchDevice = nullptr;
    std::int32_t currentKind = 0;
    std::int32_t taskNumber = 0;
    // The screen images the reflections task saved, "figure<n>.png" in the temporary folder.
    std::int32_t figureCount = 0;
    std::chrono::system_clock::time_point startTime;
    std::chrono::system_clock::time_point endTime;
    // Written by the record set-up of every acquisition: the pre-trigger samples, an eighth of
    // them, and the analysis window's start and half-width.
    std::int32_t preTriggerSamples = 0;
    std::int32_t preTriggerEighth = 0;
    std::int32_t windowStart = 0;
    std::int32_t windowHalfWidth = 0;
    // The frequency sweeps' limits, from the calibration settings when a sweep begins.
    double lowerFrequencyLimit = 10.0;            // Hz
    double lowerFrequencyLimit50ohmAc = 100000.0; // Hz
    double upperFrequencyFraction = 0.8;          // of the highest sample rate
    // The gains (dB) outside which a judged frequency response point warns.
    double gainWarningUpper = 6.0 * 0.8;
    double gainWarningLower = -3.0 * 0.8;
    // Hz: lowest start and highest grid frequency of the frequency response, the same of the
    // dynamic response, lowest and highest frequency of the power data; the report's axes.
    std::array<double, 6> reportFrequencyBounds{};
    // Set by the calibration steps, taken by the next verification point: gain, offset, null
    // offset and position correction out of range, and the same four codes near the end of
    // their range.
    std::array<std::int32_t, 4> correctionFlags{};
    std::array<std::int32_t, 4> codeWarningFlags{};
    CCalSeriesSlots results;         // by task kind
    CCalDataSeriesArray extraSeries; // the power-sensor series of the run
    // The power-supply verification's results, a series per board measured.
    std::vector<std::unique_ptr<CPsuSensorDataSeries>> psuSeries;
    std::string passText, failText, skipText;
    double largestError = 0.0;     // signed percent, the greatest magnitude of the run
    double largestGainError = 0.0; // signed dB, the greatest magnitude of the run
    // Percent: an impedance reading fails beyond it and warns beyond 0.8 times it.
    double impedanceTolerance = 10.0;
    std::array<std::int32_t, kCalFootnoteCounterCount> footnoteCounters{};
    // The calibration searches' rules: interpolated jumps (EnableInterpolation), at most
    // jumpLimit of them and none below minimumJump codes, damped; the signal bounds as a
    // fraction of the range's peak-to-peak volts.
    std::int32_t interpolation = 1;
    std::int32_t jumpLimit = 4;
    std::int32_t minimumJump = 3;
    double damping = 0.99;
    double signalLimit = 0.98;
    // The entry being calibrated keeps its position code in the offset slot and its offset code
    // in the position slot (AC coupling of a board without offset calibration).
    std::int32_t swapOffsetPosition = 0;

    // Every series of the run deleted (per kind and extra), their out-of-bandwidth SKIP points
    // counted first.
    void FreeSeries();
    // The out-of-bandwidth SKIP points of the run: those freed and those still held.
    int OutOfBandwidthSkips() const;
    // The report's "figure*.png" files in the program's temporary folder deleted.
    static void DeleteFigureFiles();

    // The frequency response sweep (kinds 2, 26, 27; dualEdge 1 for the last two). Errors are
    // Tchar_exception.
    void FrequencyResponseTask(std::int32_t dualEdge);
    // One series of it: the gains of the channel's input at the driver values from start up to
    // end (Hz) into points; returns end.
    double MeasureFrequencyResponse(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                                    std::int32_t coupling, double start, double end, CCalDataSeries& points);
    // The power sensor calibration into the extra series (and the power data file when
    // SavePowerDataToFile is set); its series, one channel and range at 50 ohm each.
    void PowerSensorCalibrationTask();
    double CalibratePowerSeries(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                                std::int32_t coupling, double start, double end, CCalDataSeries& points);
    // The extra series to a power data file, and read from one (appended to them).
    void SavePowerData(const std::filesystem::path& path);
    void LoadPowerData(const std::filesystem::path& path);
    // The power series that corrects a series of the frequency response; null without power data.
    const CCalDataSeries* PowerDataFor(std::int32_t channel, std::int32_t impedance,
                                       std::int32_t range) const;
    // The dynamic response (kinds 7, 25, 28; dualEdge 1 for the last two).
    void DynamicResponseTask(std::int32_t dualEdge);
    double MeasureDynamicResponse(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                                  std::int32_t coupling, double start, double end, CCalDataSeries& points);

    bool AbortRequested() const;
    // The parasitic impedance compensation is in use: ImpedanceCorrection_ohms outside
    // -0.01 to 0.01 ohm.
    static bool UsesImpedanceCorrection();
    // WM_WIZARD_PROGRESS to the sheet (it waits for the UI thread); nothing without a sheet.
    void SendProgress(std::uintptr_t code, std::intptr_t value) const;
    void SendStatus(const std::string& text) const
    {
        SendProgress(2, reinterpret_cast<std::intptr_t>(text.c_str()));
    }
    // The power-supply verification (CalRunContextPowerSupply.cpp): each board holding a
    // selected channel read MeasurementCount times, through the driver's power monitor where
    // the board has one, else through its sensor table; a series per board. Errors throw
    // Tchar_exception; the series of the board being measured is dropped.
    void VerifyPowerSupplyTask();
    void VerifyPsuSensors(int boardIndex, std::vector<CPsuSensorDataPoint>& points);
    void VerifyPowerMonitor(int boardIndex, std::vector<CPsuSensorDataPoint>& points);

    void SendLogLine(const std::string& text) const
    {
        SendProgress(3, reinterpret_cast<std::intptr_t>(text.c_str()));
    }

    // --- verification tasks. channel is the system-wide index; inputRange, impedance and
    // coupling are driver values; each measurement appends its points. Errors are thrown as
    // Tchar_exception. ---
    // Kinds 0 and 21 (CalRunContextVerify.cpp): every selected channel, coupling, impedance and
    // calibrated range, DC levels on boards with DC coupling, a sine on AC-only boards.
    void VerifyCalibrationTask(std::int32_t dualEdge);
    void VerifyDcLevels(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                        std::int32_t coupling, std::int32_t dcFlag, std::vector<CCalDataPoint>& points);
    void VerifySineLevel(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                         std::int32_t coupling, std::int32_t ignored, std::vector<CCalDataPoint>& points);
    // Kinds 9-12 and 15-18 (CalRunContextClocks.cpp): the cycle length of a known sine sampled
    // at each rate of a clock sweep.
    void VerifyFastExtClockTask(std::int32_t dualEdge);
    void VerifySlowExtClockTask();
    void VerifyPllExtClockTask(std::int32_t dualEdge);
    void VerifyInternalClockTask();
    void VerifyPllIntClockTask(std::int32_t dualEdge);
    void VerifyFastExtClock(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                            std::int32_t coupling, std::int32_t clockType, std::int32_t dualEdge,
                            double startHz, double endHz, std::vector<CCalDataPoint>& points);
    void VerifySlowExtClock(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                            std::int32_t coupling, std::int32_t clockType, double startHz, double endHz,
                            std::vector<CCalDataPoint>& points);
    void VerifyPllExtClock(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                           std::int32_t coupling, std::int32_t clockType, std::int32_t dualEdge,
                           double startHz, double endHz, std::vector<CCalDataPoint>& points);
    void VerifyInternalClock(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                             std::int32_t coupling, std::vector<CCalDataPoint>& points);
    void VerifyPllIntClock(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                           std::int32_t coupling, std::int32_t dualEdge, double startHz, double endHz,
                           std::vector<CCalDataPoint>& points);
    // Kind 20 (CalRunContextAuxIo.cpp): each selected board's AUX connector as a TTL output and
    // as a digital input.
    void VerifyAuxIoTask();
    void VerifyAuxIo(int boardIndex, std::vector<CCalDataPoint>& points);
    // The same on a given board, the system's board boardIndex.
    void VerifyAuxIoOn(CBoard& board, int boardIndex, std::vector<CCalDataPoint>& points);
    // Kind 19 (CalRunContextExtTrigger.cpp): the level comparator of each selected board's
    // external trigger input, a code sweep per offset level of each selected range and slope.
    void ExtTriggerLevelTask();
    void MeasureExtTriggerLevel(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                std::int32_t coupling, std::int32_t extRange, std::int32_t triggerCoupling,
                                std::int32_t slope, std::vector<CCalDataPoint>& points);
    // Kind 30 (CalRunContextCrossTalk.cpp): a sine into each aggressor channel, its power in the
    // board's other channels relative to its own, in dB.
    void CrossTalkTask();
    void MeasureCrossTalk(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                          std::int32_t coupling, std::vector<CCalDataPoint>& points);

    // Kind 8 (CalRunContextReflections.cpp): a pulse into every selected channel, coupling,
    // impedance and range, the largest excursion after its edge against its amplitude; one point
    // and one saved screen image per range.
    void ReflectionsTask();
    void MeasureReflections(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                            std::int32_t coupling, std::vector<CCalDataPoint>& points);
    // Kind 29 (CalRunContext2Gsps.cpp): long records at 2 GS/s of small DC levels around 0 V, no
    // sample of any record further from 0 V than 2 % of half the range; one point per level,
    // one run point per channel.
    void Verify2GspsTask();
    void Verify2Gsps(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                     std::int32_t coupling, std::vector<CCalDataPoint>& points);
    // The same at the given levels (microvolts).
    void Verify2GspsAt(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                       std::int32_t coupling, const std::vector<std::int32_t>& levels_uV,
                       std::vector<CCalDataPoint>& points);
    // --- channel calibration (CalRunContextChannels.cpp). channel is the system-wide index;
    // the board, on-board channel, DAC writes and statistics are the entry's own. Codes are
    // the calibration DACs' (gain, offset, position); pass out is 0 when a search failed. ---
    // Kinds 1 and 22: every selected channel, coupling, impedance and calibrated range.
    void CalibrateChannelsTask(std::int32_t dualEdge);
    // Kinds 6 and 24: the same without the gain step.
    void NullOffsetTask(std::int32_t dualEdge);
    void CalibrateChannelDc(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                            std::int32_t coupling, CCalDataSeries& series, std::int32_t withGain);
    void CalibrateChannelAc(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                            std::int32_t coupling, CCalDataSeries& series, std::int32_t flag);
    // mode 0 sine RMS, 1 DC levels, 2 square wave by windows, 3 square wave by edges; level
    // and offset in volts.
    void SearchGainCode(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                        std::int32_t coupling, double level, double offset, std::int32_t& gain,
                        std::int32_t offsetCode, std::int32_t positionCode, std::int32_t& pass,
                        std::int32_t mode);
    // The amplitude value of boards that keep one in their database; non-zero on success.
    std::int32_t CalibrateAmplitude(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                                    std::int32_t coupling);
    // --- the searches besides the gain (CalRunContextSearches.cpp) ---
    void CalibrateNullOffset(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                             std::int32_t coupling, std::int32_t gain, std::int32_t& offset,
                             std::int32_t position, std::int32_t& pass, std::int32_t phase);
    void CalibrateOffset(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                         std::int32_t coupling, double level, std::int32_t gain, std::int32_t& offset,
                         std::int32_t position, std::int32_t& pass);
    void CalibratePosition(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                           std::int32_t coupling, double expected, std::int32_t gain, std::int32_t offset,
                           std::int32_t& position, std::int32_t& pass, std::int32_t phase);
    // The varicap code of the channel, before its other calibration steps.
    void CalibrateVaricap(std::int32_t channel);
    // Kinds 3 and 4 (CalRunContextImpedance.cpp): the inputs as a load, read by the analog
    // calibrator at 0 V: the impedance of every selected channel, impedance and calibrated range
    // against its nominal ohms; the capacitance of every 1 Mohm range against the board's
    // nominal. A calibrator that cannot prepare the reading gives SKIP points.
    void ImpedanceTask();
    void CapacitanceTask();
    void MeasureInputImpedance(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                               std::vector<CCalDataPoint>& points);
    void MeasureInputCapacitance(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                 std::int32_t coupling, double nominal, double minimum, double maximum,
                                 std::vector<CCalDataPoint>& points);
    // Kinds 5 and 23 (CalRunContextPosition.cpp): the centre level of every selected channel,
    // coupling, impedance and range through the DC verification.
    void InputOffsetTask(std::int32_t dualEdge);
    // Kind 13: for every selected channel, coupling, impedance and range, the DC levels that
    // bring the trace back to its place with the position code at either end of its range.
    void UnipolarPositionTask();
    void MeasureUnipolarPosition(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                 std::int32_t coupling, std::vector<CCalDataPoint>& points);

private:
    // A measured channel's verdict, status mark and error, counted in the run's totals.
    void JudgePsuPoint(CPsuSensorDataPoint& point, bool& boardFailed);
    // A board's PASS or FAIL line, and its beep when it failed.
    void EndPsuBoard(bool boardFailed);
};
