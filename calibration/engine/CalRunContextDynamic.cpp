// The dynamic response: a near-full-scale sine at each grid frequency, its level found just
// below where the input clips, and the channel's spectrum analysed.
#include "calibration/engine/CalRunContext.h"

#include "acquisition/StateMachine.h"
#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "board/BoardSystem.h"
#include "board/CaptureBuffer.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/AmplitudeSearch.h"
#include "calibration/engine/CalTaskDispatcher.h"
#include "calibration/engine/FrequencyGrid.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/engine/ResponseSweepSteps.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/NumberFormat.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "dsp/FFT.h"
#include "dsp/SpectrumAnalysis.h"
#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "platform/Messages.h"
#include "platform/Tick.h"
#include "platform/ui/Beep.h"
#include "resources/StringIds.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>

namespace {

constexpr std::int32_t k50Ohm = static_cast<std::int32_t>(kvx::impedance_t::ohm_50);
constexpr std::int32_t kAc = static_cast<std::int32_t>(kvx::coupling_t::ac);
constexpr std::uintptr_t kCanvasViewMode = 32958;

// Both the task's step count and the measurement's grid are built from this rule, so a change here
// keeps them in step. The filters are left empty when filtering is off, whatever list the caller
// passes.
FrequencyGridRule DynamicGridRule(const std::vector<CALIBRATOR_FILTER>& filters)
{
    const CCalConfig& cal = CCalConfig::Instance();
    FrequencyGridRule rule;
    rule.useCustomStep = cal.DynUseCustomFrequencyStep != 0;
    rule.customStep = cal.DynCustomFrequencyStep_hz;
    if (cal.EnableFilter)
        rule.filters = filters;
    return rule;
}

// Lets MeasureDynamicResponse recognise a dual-edge run from currentKind, since the task's
// dualEdge argument is not passed down to it.
bool IsDualEdgeKind(std::int32_t kind)
{
    return kind == CAL_TASK_DYNAMIC_RESPONSE_DES || kind == CAL_TASK_DYNAMIC_RESPONSE_DES_WIDEBAND;
}

void SetViewMode(std::intptr_t mode)
{
    const platform::HWND main = CGlobal::Instance().m_hMainWnd.load();
    if (main)
        platform::SendMessage(main, CGlobal::Instance().WM_DSO_CANVAS_UPDATE, kCanvasViewMode, mode);
}

// The analysis values of a point from the channel's spectrum; a value the analysis cannot
// give stays 0.
void AnalyseSpectrum(std::int32_t channel, double rate, CCalDataPoint& point)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    CStateMachine* engine = system ? system->GetEngine() : nullptr;
    const std::vector<CCaptureBuffer*>* buffers = engine ? engine->GetCaptureBuffers() : nullptr;
    if (!buffers || buffers->empty())
        throw Tchar_exception("Invalid capture buffer array");
    // The split must match the way the system numbers its channels, since its two halves index the
    // buffer array and that buffer's channels. At least 1 is used, so the split never gets a zero.
    const int perBoard = std::max(1, CConfig::Instance().ChannelsPerBoard);
    const BoardChannel at = SplitSystemChannel(channel, perBoard);
    const CCaptureBuffer* buffer = static_cast<std::size_t>(at.board) < buffers->size()
                                       ? (*buffers)[static_cast<std::size_t>(at.board)]
                                       : nullptr;
    if (!buffer)
        throw Tchar_exception("Capture buffer is NULL");
    // Index and array are tested before the Disabled flag is read, as the order of the conditions
    // requires. A disabled channel is an error here, not a skipped point.
    if (at.channel < 0 || at.channel >= buffer->ChannelCount || !buffer->Channels ||
        buffer->Channels[at.channel].Disabled)
        throw Tchar_exception("Channel is disabled.");
    CBoard* board = system->GetBoard(at.board);
    const CFFT* fft = board ? board->GetChannelFft(at.channel) : nullptr;
    if (!fft)
        throw Tchar_exception("FFT is NULL");
    CSpectrumAnalysis analysis;
    analysis.Clear();
    // The rate must be the one this point was sampled at, as it is what ties the bins of the
    // spectrum to frequencies. The leakage settings say, in bins, how much around DC, fundamental
    // and harmonics belongs to each.
    if (!analysis.Analyze(*fft, CConfig::Instance().SamplesPerRecord, rate, cal.DcLeakage_bins,
                          cal.FundamentalLeakage_bins, cal.HarmonicLeakage_bins, cal.MaxHarmonicOrder, 0))
        throw Tchar_exception("Calculate stats failed.");
    // The slots are fixed by position: 0 and 1 the component, 2 SNR, 3 and 4 the largest spur, 5
    // SFDR, 6 THD, 7 full-scale SNR, 8 SINAD, 9 ENOB and 10 the noise floor. Readers of the point
    // depend on this order.
    double* v = point.values;
    int order = 0;
    // A failed call may have written one of its outputs, so both are reset together.
    if (!analysis.GetComponent(0, order, v[0], v[1]))
        v[0] = v[1] = 0.0;
    if (!analysis.GetSnr(v[2]))
        v[2] = 0.0;
    if (!analysis.GetMaxSpur(v[3], v[4]))
        v[3] = v[4] = 0.0;
    if (!analysis.GetSfdr(v[5]))
        v[5] = 0.0;
    if (!analysis.GetThd(v[6]))
        v[6] = 0.0;
    if (!analysis.GetSnrFs(v[7]))
        v[7] = 0.0;
    if (!analysis.GetSinad(v[8]))
        v[8] = 0.0;
    if (!analysis.GetEnob(v[9]))
        v[9] = 0.0;
    if (!analysis.GetNoiseFloor(v[10]))
        v[10] = 0.0;
}

} // namespace

// Works in two passes: the first collects the combinations and counts their grid points, so the
// progress total is known before anything is measured; the second measures each group into its own
// series. The frequency limits come from the master board's rates and hold for the whole run.
void CCalRunContext::DynamicResponseTask(std::int32_t dualEdge)
{
    if (AbortRequested())
        throw Tchar_exception("Calibration aborted");
    const CCalConfig& cal = CCalConfig::Instance();
    CBoard& master = MasterBoard();
    // Dual-edge sampling is looked up as a single-channel mode, other runs with the board's full
    // channel count, because the usable rates depend on how many channels are active.
    const std::vector<std::optional<double>> rates =
        UsableSampleRates(master, dualEdge ? 1 : master.GetChannelCount(), false);
    if (rates.empty() || !rates.back())
        throw Tchar_exception("Sampling rate is invalid.");
    // The upper limit is a percentage of the last rate in the list: at 2 GHz and 45 percent the
    // sweep may reach 900 MHz.
    const double c = *rates.back() * cal.DynUpperFreqLimit_percent / 100.0;
    if (cal.EnableFilter && !filterBankDevice)
        throw Tchar_exception("Filter bank plugin is NULL");
    std::vector<CALIBRATOR_FILTER> filters;
    if (cal.EnableFilter)
        filterBankDevice->GetFilters(&filters);
    const FrequencyGridRule rule = DynamicGridRule(filters);
    const FrequencyGridSpan main = CFrequencyGrid::Span(cal.DynLowerFreqLimit_hz, c, rule);
    // AC coupling into 50 ohm has a lower limit of its own, so its grid can hold a different
    // number of points. This span serves only for the count.
    const FrequencyGridSpan ac = CFrequencyGrid::Span(cal.DynLowerFrequencyLimit50ohmAc_hz, c, rule);

    struct Group
    {
        std::int32_t channel, coupling, impedance, range;
        double start;
    };
    std::vector<Group> groups;
    std::int32_t steps = 0;
    for (const std::int32_t ch : SweepChannels(*this)) {
        CBoard& board = BoardOfChannel(ch);
        for (const std::int32_t k : SelectedCouplings(*this)) {
            for (const kvx::impedance_t zi : SelectedImpedances(*this, board)) {
                const auto z = static_cast<std::int32_t>(zi);
                for (const kvx::input_range_t r :
                     RangesForChannel(board, zi, false, allInputRanges != 0, selectedInputRange)) {
                    // Both conditions must hold: AC coupling at 1 megohm and DC coupling at 50 ohm
                    // start at the ordinary lower limit.
                    const bool acStart = z == k50Ohm && k == kAc;
                    groups.push_back(
                        {ch, k, z, static_cast<std::int32_t>(r),
                         acStart ? cal.DynLowerFrequencyLimit50ohmAc_hz : cal.DynLowerFreqLimit_hz});
                    steps += acStart ? ac.count : main.count;
                }
            }
        }
    }
    SendProgress(0, steps);
    SendStatus(TaskTitle(*this) + LoadResString(dualEdge ? sid::CalMeasuringDynamicResponseDes
                                                         : sid::CalMeasuringDynamicResponse));

    // No rate is given here, because MeasureDynamicResponse sets the clock anew for each
    // frequency.
    SetupAcquisition(*this, 1);
    // Filed under the current kind rather than a fixed one, since the dual-edge kinds run through
    // this same task.
    CCalDataSeriesArray& array = results.AllocCalDataSeriesArray(currentKind);
    // Seeded with the upper limit so that the minimum taken after each group can only lower it. It
    // ends as the lowest start frequency measured.
    reportFrequencyBounds[2] = c;
    reportFrequencyBounds[3] = main.last;

    const std::int32_t viewMode = CConfig::Instance().ViewMode;
    SetViewMode(1);
    for (const Group& g : groups) {
        auto series = NewSweepSeries(g.channel, g.coupling, g.impedance, g.range);
        MeasureDynamicResponse(g.channel, g.range, g.impedance, g.coupling, g.start, main.last, *series);
        array.Add(std::move(series));
        // Updated only once the group is done, so the reported lower bound covers finished series
        // alone.
        reportFrequencyBounds[2] = std::min(reportFrequencyBounds[2], g.start);
    }
    OnUiThread([] {
        if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get())
            if (CStateMachine* engine = system->GetEngine())
                engine->Refresh(true);
    });
    SetViewMode(viewMode);
}

// For each grid frequency it picks a sampling rate, shifts the frequency if the settings ask for
// it, searches for the sine's level, and then judges the gain and analyses the spectrum of the
// last acquisition. The level found is carried into the next search, and the first reading serves
// as reference for the rest of the series.
double CCalRunContext::MeasureDynamicResponse(std::int32_t channel, std::int32_t range,
                                              std::int32_t impedance, std::int32_t coupling, double start,
                                              double end, CCalDataSeries& points)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CCalPlugin& analog = AnalogDevice(*this);
    SetupInputs(*this, range, impedance, coupling);
    const double half = kvx::input_range_pkpk_volts(static_cast<kvx::input_range_t>(range)) / 2.0;
    // Filled once with the generator's limits for this impedance. A point outside them is marked
    // as skipped instead of ending the series.
    double minF = 0, maxF = 0, minA = 0, maxA = 0;
    analog.GetWaveformLimits(CALIBRATOR_WAVEFORM_SINE, impedance, -1.0, minF, maxF, minA, maxA);
    if (switchDevice)
        RouteInput(*switchDevice, 2, channel, MasterBoard().GetChannelCount() > 4);

    // Starts at the minimum amplitude and afterwards holds the level where the last search ended,
    // so later searches begin there and not at the minimum.
    double percent = cal.DynMinAmplitude_percent;
    const double peak = percent * half / 100.0;
    if (peak > half || peak < -half)
        throw Tchar_exception("Setting volts out of range");
    // The generator takes peak-to-peak volts: 90 percent of a 0.8 V range is a 0.36 V peak and
    // 0.72 V here.
    double setVpp = 2.0 * peak;
    ShowChannel(*this, channel, range, half);

    std::vector<CALIBRATOR_FILTER> filters;
    if (cal.EnableFilter && filterBankDevice)
        filterBankDevice->GetFilters(&filters);
    CBoard& board = BoardOfChannel(channel);
    // Taken from the channel's own board, with the same single-channel rule for dual-edge kinds as
    // in the task.
    const std::vector<std::optional<double>> rates =
        UsableSampleRates(board, IsDualEdgeKind(currentKind) ? 1 : board.GetChannelCount(), false);
    // Empty until the first measured point, which therefore gets a gain of 0 dB. It belongs to
    // this call, so each series has its own.
    std::optional<double> reference;
    for (CFrequencyGrid grid(start, end, DynamicGridRule(filters)); !grid.AtEnd(); grid.Next()) {
        const double f = grid.Frequency();
        const double samples = CConfig::Instance().SamplesPerRecord;
        // Of the rates that sample f below their Nyquist frequency, the slowest whose record
        // holds enough cycles: a slower one would show an alias in place of the fundamental.
        auto pick = std::find_if(rates.begin(), rates.end(), [&](const std::optional<double>& r) {
            // At 100 MHz a rate of 200 MHz fails, since it must exceed twice the frequency. At 1
            // GHz a record of 16384 samples holds 100e6 * 16384 / 1e9 = 1638.4 cycles, which is
            // then compared with the minimum.
            return r && *r > 2.0 * f && f * samples / *r > cal.DynMinCyclesPerRecord;
        });
        // When no rate meets both conditions the last one in the list is used. An empty list keeps
        // the end iterator and throws below.
        if (pick == rates.end() && !rates.empty())
            pick = rates.end() - 1;
        if (pick == rates.end() || !*pick)
            throw Tchar_exception("Sampling rate is invalid.");
        const double rate = **pick;
        SetupClock(*this, 1, rate);
        double w = f;
        // One bin is rate / entries wide, so an offset of 1 bin at 1.024 GHz and 1024 entries
        // moves the sine by 1 MHz. The test for at least 1 entry keeps the division from meeting
        // zero.
        const std::int32_t entries = CConfig::Instance().FFTMaxEntries;
        if (entries >= 1 && cal.DynFreqOffset_bins != 0)
            w = f + cal.DynFreqOffset_bins * rate / entries;
        // Comes after the offset, so it works on the shifted frequency and may change it again.
        // From here on w is what is generated, logged and recorded, while f only chose the rate.
        if (cal.DynAdjustFrequency)
            AdjustCoherentFrequency(rate, w);
        const CombinationNames n = SweepPointNames(channel, coupling, impedance, range);
        SendLogLine(fmt::format("Measuring channel {} : {} : {} : {} : {}Hz ... ", n.channel, n.coupling,
                                n.impedance, n.range, FormatSiPrefixed(w, 0)));

        CCalDataPoint point;
        point.frequency = w;
        // Tested against the final frequency and the carried-over level before the generator is
        // touched.
        bool skip = w < minF || w > maxF || setVpp < minA || setVpp > maxA;
        double measured = 0.0;
        int overRange = 0;
        if (!skip) {
            // The position indexes the same list the grid was built from, so the list must not be
            // reordered in between. A negative position leaves the filter bank as it is.
            if (cal.EnableFilter && filterBankDevice && grid.FilterPosition() >= 0)
                filterBankDevice->SetFilter(filters[static_cast<std::size_t>(grid.FilterPosition())]);
            AmplitudeSearch search;
            search.percent = percent;
            // Each pass plays the sine, captures it and lets NextAmplitudeSearch decide from the
            // over-range result whether to go on at another level. The reading and over-range
            // count of the last pass are the ones the point keeps.
            for (;;) {
                analog.SetWaveform(CALIBRATOR_WAVEFORM_SINE, impedance, w, setVpp, 0.0, 0.0, false);
                Acquire(*this, 1, cal.DynRecordsPerAverage, 10000);
                double minimum = 0, maximum = 0, rms = 0;
                WaveformStats(channel, &minimum, &maximum, nullptr, &rms, &overRange, 0, 0);
                measured = measureVpp ? maximum - minimum : rms;
                search = NextAmplitudeSearch(search, overRange != 0, cal.DynMinAmplitude_percent);
                if (search.finished) {
                    platform::Sleep(cal.DynPauseBetweenMeasurements_ms);
                    break;
                }
                setVpp = 2.0 * search.percent * half / 100.0;
                // The search may ask for more or less than the generator can deliver. The level is
                // then not played, and the point ends as skipped.
                if (setVpp > maxA || setVpp < minA) {
                    skip = true;
                    break;
                }
            }
            percent = search.percent;
            // Expressed in the same unit as the reading. For a sine, RMS is the peak divided by
            // the square root of 2, so 2 V peak-to-peak becomes about 0.707 V.
            point.expected = measureVpp ? setVpp : setVpp / 2.0 / std::sqrt(2.0);
            point.measured = measured;
            if (!reference)
                reference = measured;
            // A ratio of voltages, hence the factor 20: half the reference reads about -6.02 dB. A
            // reference of zero gives 0 dB and avoids the division.
            const double gain = *reference == 0.0 ? 0.0 : 20.0 * std::log10(measured / *reference);
            point.error = gain;
            // Compared by magnitude but stored with its sign, so -0.8 dB replaces +0.5 dB. A
            // reading of zero gives minus infinity and is kept out.
            if (std::isfinite(gain) && std::fabs(gain) > std::fabs(largestGainError))
                largestGainError = gain;
            // The low 16 bits carry the verdict and the bits above them carry marks, which is why
            // the tests below mask with 0xFFFF. The pass test is negated so that a gain that is
            // not a number fails.
            std::uint32_t result = CCalDataPoint::kPass;
            if (skip) {
                result = CCalDataPoint::kSkippedStatus;
            } else if (!(gain <= upperPassRange && gain >= lowerPassRange)) {
                result = CCalDataPoint::kFail;
            } else if (gain > gainWarningUpper || gain < gainWarningLower) {
                result = CCalDataPoint::kPassWarning;
            }
            // Samples beyond the range make the reading doubtful: a plain pass drops to a warning,
            // while a failure, a warning or a skip keeps its verdict. The mark is added in each
            // case and survives the replacement of the low bits.
            if (overRange) {
                ++footnoteCounters[kFootnoteReadingOutOfRange];
                result |= CCalDataPoint::kMarkReadingOutOfRange;
                if ((result & 0xFFFFu) == CCalDataPoint::kPass)
                    result = (result & ~0xFFFFu) | CCalDataPoint::kPassWarning;
            }
            // Checked after the over-range step, once the verdict is final, so a point is counted
            // and beeped for at most once.
            if ((result & 0xFFFFu) == CCalDataPoint::kFail) {
                if (beepOnError)
                    platform::MessageBeep(platform::kSimpleBeep);
                ++pointsFailed;
            }
            point.status = result;
            if (!skip)
                AnalyseSpectrum(channel, rate, point);
        } else {
            point.status = CCalDataPoint::kSkippedStatus;
        }
        // A skip before the first acquisition and one during the search meet here, so both are
        // logged and counted the same way.
        if (point.IsSkipped()) {
            SendLogLine("$S" + skipText + "\n");
            ++pointsSkipped;
        } else {
            SendLogLine((point.IsFailed() ? "$F" + failText : "$P" + passText) + "\n");
        }
        // Skipped points are stored as well, which keeps the series aligned with the grid and the
        // progress with the announced steps.
        points.Add(point);
        ++pointsTotal;
        SendProgress(1, 1);
    }
    // The end frequency is returned unchanged, and DynamicResponseTask does not use it.
    return end;
}
