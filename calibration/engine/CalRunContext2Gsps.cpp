/*
 * Checks sampling at 2 GS/s by feeding small DC levels to each selected channel and looking for
 * stray samples in long records. The task picks one coupling, impedance and range, then measures
 * channel by channel, giving each its own series. A measurement sets up records, clock, signal
 * path, trigger and inputs once, then applies, acquires and judges one level after another. Each
 * level yields a point, while the run's totals advance once per channel. An abort is noticed at
 * the start of the task and before each level, and leaves by exception.
 */
#include "calibration/engine/CalRunContext.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"
#include "platform/Format.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>
#include <stdexcept>

namespace {

// At 2 GS/s a record lasts about 2.5 ms, and ten of them hold 50,000,640 samples, which still fits
// a 32-bit signed integer.
constexpr std::uint32_t kSamplesPerRecord = 5000064;
constexpr std::uint32_t kRecordsPerCapture = 10;

// The first element equal to the preferred one, else the first.
template <class T> T SelectElement(const std::vector<T>& elements, T preferred)
{
    // front() on an empty vector is undefined, so an empty list is turned into an exception.
    if (elements.empty())
        throw std::runtime_error("select_element: elements is empty");
    const auto it = std::find(elements.begin(), elements.end(), preferred);
    return it != elements.end() ? *it : elements.front();
}

const std::vector<CCaptureBuffer*>* EngineBuffers()
{
    // Gives null when there is no board system or no engine. The buffers are looked up again after
    // each acquisition, not kept across them.
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    return engine ? engine->GetCaptureBuffers() : nullptr;
}

} // namespace

void CCalRunContext::Verify2GspsTask()
{
    if (AbortRequested())
        throw Tchar_exception("Calibration aborted");
    SendProgress(0, CountProgressSteps(*this));
    SendStatus(TaskTitle(*this) + "Verifying 2 GS/s sampling");
    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(CAL_TASK_2GSPS_ACQUISITION);
    // Selecting all does not sweep here: one value stands for all of them. DC coupling, impedance
    // 2 and range 7 are preferred, and the first valid value is taken when the preferred one is
    // not in the list. An explicit selection is used as it stands, without a check against the
    // valid lists.
    const auto coupling =
        allCouplings
            ? static_cast<std::int32_t>(kvx::to_c(SelectElement(kvx::valid_couplings(), kvx::coupling_t::dc)))
            : selectedCoupling;
    const auto impedance = allImpedances ? static_cast<std::int32_t>(kvx::to_c(SelectElement(
                                               kvx::valid_impedances(), kvx::from_c<kvx::impedance_t>(2))))
                                         : selectedImpedance;
    const auto range = allInputRanges ? static_cast<std::int32_t>(kvx::to_c(SelectElement(
                                            kvx::valid_input_ranges(), kvx::from_c<kvx::input_range_t>(7))))
                                      : selectedInputRange;
    for (const int channel : SelectedChannels(*this)) {
        // The series joins the results after its measurement returns, so an abort or error
        // part-way discards that channel's points and keeps the channels finished before it.
        auto series = std::make_unique<CCalDataSeries>();
        series->m_channel = channel;
        series->m_coupling = coupling;
        series->m_impedance = impedance;
        series->m_inputRange = range;
        Verify2Gsps(channel, range, impedance, coupling, series->m_points);
        array.Add(std::move(series));
    }
}

void CCalRunContext::Verify2Gsps(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                 std::int32_t coupling, std::vector<CCalDataPoint>& points)
{
    // -3 mV to +3 mV in steps of 0.5 mV, in whole microvolts so that the count is exact.
    std::vector<std::int32_t> levels;
    // Both ends are included, which gives 13 levels: 6000 / 500 + 1.
    for (std::int32_t level = -3000; level <= 3000; level += 500)
        levels.push_back(level);
    Verify2GspsAt(channel, inputRange, impedance, coupling, levels, points);
}

void CCalRunContext::Verify2GspsAt(std::int32_t channel, std::int32_t inputRange, std::int32_t impedance,
                                   std::int32_t coupling, const std::vector<std::int32_t>& levels_uV,
                                   std::vector<CCalDataPoint>& points)
{
    const int perBoard = MasterBoard().GetChannelCount();
    const BoardChannel at = SplitSystemChannel(channel, perBoard);
    // The log shows the channel as its bit on the board, so on-board index 2 prints as 4.
    SendLogLine(platform::Format("Verifying 2 GS/s sampling for channel %d...", 1 << at.channel));
    OnUiThread([] {
        CConfig& config = CConfig::Instance();
        // The scan of each record below uses the same constant, so the record length and the
        // scanned length must change together.
        config.SamplesPerRecord = kSamplesPerRecord;
        config.RecordsPerCapture = kRecordsPerCapture;
        // A streaming board captures its records per transfer.
        config.RecordsPerTransfer = kRecordsPerCapture;
    });
    // No samples are kept before the trigger. The window fields belong to the run's shared state
    // and replace what an earlier measurement left; the scan below is given its own bounds, 0 to
    // kSamplesPerRecord.
    preTriggerSamples = 0;
    preTriggerEighth = 0;
    windowStart = static_cast<std::int32_t>(kSamplesPerRecord);
    windowHalfWidth = static_cast<std::int32_t>(kSamplesPerRecord * kRecordsPerCapture);
    SetupClock(*this, 1, 2e9);
    SetSwitchPaths(*this, {{1, kChannelConnector}, {10, 26}}, channel);
    SetupTrigger(0, 0, -1, 0.0, -1);
    SetupInputs(*this, inputRange, impedance, coupling);
    ShowChannel(*this, channel, 2, 0.003);

    const double half = kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(inputRange)) / 2.0;
    // Two percent of half the range, in volts. A range of 0.8 V peak-to-peak has a half of 0.4 V
    // and a limit of 8 mV, so a 3 mV level leaves 5 mV for offset and noise.
    const double limit = half * 2.0 / 100.0;
    CCalPlugin& analog = AnalogDevice(*this);
    const std::int32_t transfers = CCalConfig::Instance().TransfersPerAcquisition;
    bool anyFailed = false;
    for (const std::int32_t level_uV : levels_uV) {
        if (AbortRequested())
            throw Tchar_exception("Calibration aborted");
        // Microvolts to volts: -3000 becomes -0.003.
        const double level = level_uV * 1e-6;
        analog.SetDcLevel(impedance, level);
        Acquire(*this, 1, transfers, 10000);
        // Every record counts: a stray sample in any of them fails the level.
        const CaptureExtremes extremes =
            AllRecordExtremes(EngineBuffers(), perBoard, channel, 0, kSamplesPerRecord);
        CCalDataPoint point;
        point.expected = level;
        // The distance is taken from 0 V, not from the applied level. Extremes of -4 mV and -2 mV
        // at the -3 mV level measure 4 mV.
        point.measured = std::max(std::fabs(extremes.minimum), std::fabs(extremes.maximum));
        // The error is the share of the limit used up, in percent, not a deviation from the
        // expected level: 4 mV against 8 mV gives 50, and a value above 100 fails.
        point.error = point.measured / limit * 100.0;
        // Written as a negated comparison so that a measured value that is not a number fails; a
        // plain greater-than test would pass it.
        const bool failed = !(point.measured <= limit);
        point.status = failed ? CCalDataPoint::kFail : CCalDataPoint::kPass;
        point.lowerLimit = 0.0;
        point.upperLimit = limit;
        anyFailed = anyFailed || failed;
        points.push_back(point);
    }
    // Counted once per channel however many levels ran or failed. Standing after the loop, it
    // leaves an aborted channel out of the totals.
    ++pointsTotal;
    if (anyFailed)
        ++pointsFailed;
    SendLogLine(anyFailed ? "$F" + failText + "\n" : "$P" + passText + "\n");
}
