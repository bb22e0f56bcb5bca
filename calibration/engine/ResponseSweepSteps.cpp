/*
 * Supplies the building blocks of a response sweep: which channels to visit, which sample rates to
 * acquire at, which frequency interval the input allows, and the series and frequency for the
 * points themselves. Limits come from the calibration settings and are copied into the run
 * context, while channels and bandwidth come from the open boards. The helpers keep no state of
 * their own; footnote counts go into the context.
 */
#include "calibration/engine/ResponseSweepSteps.h"
#include "calibration/engine/VerificationSteps.h"

#include "board/Board.h"
#include "board/BoardSystem.h"
#include "calibration/engine/CalDataSeries.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/FrequencyGrid.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/wizard/CalConfig.h"
#include "core/Global.h"
#include "core/NumberFormat.h"
#include "core/Tchar_exception.h"
#include "kvx/Acquisition.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Electrical.h"

#include <fmt/format.h>

std::vector<std::optional<double>> UsableSampleRates(CBoard& board, int activeChannels, bool capLowCrosstalk)
{
    const bool lowCrosstalk =
        capLowCrosstalk && board.HasBoardOption(kvx::board_option_t{kvx::low_option_t::low_crosstalk});
    const std::int32_t type = static_cast<std::int32_t>(board.GetBoardType());
    // The 0.0 is a placeholder for boards without the option; the filter below tests lowCrosstalk
    // first, so it never removes a rate.
    const double cap = lowCrosstalk ? (type == 29 ? 1.5e9 : CalibrationClockFrequency(type, 0)) : 0.0;
    std::vector<std::optional<double>> rates;
    for (const kvx::sample_rate_id_t id : kvx::valid_sample_rate_ids()) {
        if (!board.IsSampleRateIdSupported(static_cast<std::int32_t>(kvx::to_c(id)), activeChannels))
            continue;
        const std::optional<double> hz = kvx::sample_rate_frequency(id);
        // An id without a frequency cannot be compared with the cap and stays in the list as an
        // empty entry.
        if (lowCrosstalk && hz && *hz > cap)
            continue;
        rates.push_back(hz);
    }
    return rates;
}

void LoadFrequencyLimits(CCalRunContext& context)
{
    const CCalConfig& cal = CCalConfig::Instance();
    context.lowerFrequencyLimit = cal.LowerFrequencyLimit_hz;
    context.lowerFrequencyLimit50ohmAc = cal.LowerFrequencyLimit50ohmAc_hz;
    // The setting is a percentage and the context holds a fraction: 45 becomes 0.45.
    context.upperFrequencyFraction = cal.UpperFrequencyLimit_percent / 100.0;
}

std::vector<std::int32_t> SweepChannels(const CCalRunContext& context)
{
    // The selected channel is returned without being compared with the open system's channel
    // count.
    if (!context.allChannels)
        return {context.selectedChannel};
    std::vector<std::int32_t> channels;
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    const CBoard* master = system ? system->GetMasterBoard() : nullptr;
    // The master's channel count stands for every board: two boards with four channels give 0 to
    // 7. Without an open system the count is 0 and the list empty.
    const int count = master ? system->GetBoardCount() * master->GetChannelCount() : 0;
    for (int c = 0; c < count; ++c)
        channels.push_back(c);
    return channels;
}

void InputBandwidth(CBoard& board, std::int32_t impedance, std::int32_t coupling, std::int32_t range,
                    bool dualEdge, double& low, double& high)
{
    if (!board.GetExtClockLimits(impedance, coupling, range, false, board.HasExtClockOption(),
                                 dualEdge ? 1 : 0, low, high)) {
        // With high below low the interval is empty, so no frequency can lie inside it. Both are
        // set here so that the caller does not depend on what the failed call left in them.
        low = 0.0;
        high = -1.0;
    }
}

CombinationNames SweepPointNames(std::int32_t channel, std::int32_t coupling, std::int32_t impedance,
                                 std::int32_t range)
{
    const auto name = [](const std::vector<kvx::enum_name_t>& table, std::int32_t value) {
        // A value missing from the table gives an empty name instead of an error, so a log line
        // can still be built.
        const kvx::enum_name_t* record = kvx::find_name(table, value);
        return record && !record->names.empty() ? record->names.front() : std::string();
    };
    // The channel table is looked up by bit, so index 3 becomes 8. Index 31 would reach the sign
    // bit of the 32-bit value; it and anything else out of range look up 0.
    const std::int32_t channelBit = channel >= 0 && channel < 31 ? (1 << channel) : 0;
    return {name(kvx::channel_names(), channelBit), name(kvx::coupling_names(), coupling),
            name(kvx::impedance_names(), impedance), name(kvx::input_range_names(), range)};
}

std::unique_ptr<CCalDataSeries> NewSweepSeries(std::int32_t channel, std::int32_t coupling,
                                               std::int32_t impedance, std::int32_t range)
{
    auto series = std::make_unique<CCalDataSeries>();
    series->m_channel = channel;
    series->m_coupling = coupling;
    series->m_impedance = impedance;
    series->m_inputRange = range;
    return series;
}

double SweepPointFrequency(CCalRunContext& context, double f, double previous, double sampleRate,
                           std::uint32_t& movedMark)
{
    bool moved = false;
    const double h = NyquistGuardedFrequency(f, previous, sampleRate,
                                             CCalConfig::Instance().FreqMinOffsetFromNyquist_percent, moved);
    if (moved)
        ++context.footnoteCounters[kFootnoteMovedFromNyquist];
    // Written in both cases, so a mark from the previous point cannot carry over when the caller
    // reuses the variable.
    movedMark = moved ? CCalDataPoint::kMarkMovedFromNyquist : 0u;
    return h;
}
