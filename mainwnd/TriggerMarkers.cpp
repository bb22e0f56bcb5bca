/*
 * Works out what the canvas shows of the triggers: a level marker for each engine and one colour
 * for all boards. Both results come from the BoardTriggerFacts passed in and from CConfig, which
 * is only read. TriggerSourceChannel turns a source id into a channel of its board, and
 * SystemChannel turns that into a trace of the whole system.
 */
#include "mainwnd/TriggerMarkers.h"

#include "core/Config.h"
#include "kvx/Electrical.h"

#include <cmath>
#include <stdexcept>

namespace {

constexpr std::uint32_t kExternal = 2;
constexpr std::uint32_t kDisabled = 3;

// With 4 channels per board, source 5 on board 1 is channel 3 and so trace 7. The channel is
// tested against the board's own count first, or the index could land on the next board. The index
// is written only on success.
const CChannelConfig* SystemChannel(const CConfig& config, int board, std::uint32_t source, int* index)
{
    const int channel = TriggerSourceChannel(source);
    if (channel < 0 || channel >= config.ChannelsPerBoard)
        return nullptr;
    const int global = board * config.ChannelsPerBoard + channel;
    if (global >= config.ChannelCount || global >= CConfig::kInputTraceCount)
        return nullptr;
    if (index)
        *index = global;
    return config.GetTrace(global);
}

// Code 128 is 0 V and 255 the top of the range. With 2 V peak to peak, no offset and attenuation
// 1, code 191 gives 63 / 127, about 0.496 V. A range that kvx rejects gives 0.
double LevelVolts(const CChannelConfig& channel, std::int32_t code)
{
    double pkpk = 0.0;
    double offset = 0.0;
    try {
        const auto range = kvx::from_c<kvx::input_range_t>(channel.InputRangeId);
        pkpk = kvx::input_range_pkpk_volts(range);
        offset = kvx::input_range_offset_volts(range);
    } catch (const std::exception&) {
        return 0.0;
    }
    return (pkpk * 0.5 + offset) * (code - 128) / 127.0 * channel.ProbeAttenuation;
}

bool UsesJ(std::uint32_t operation)
{
    return operation != 1;
}

bool UsesK(std::uint32_t operation)
{
    return operation != 0;
}

} // namespace

int TriggerSourceChannel(std::uint32_t source)
{
    if (source <= 1)
        return static_cast<int>(source);
    if (source >= 4 && source <= 17)
        return static_cast<int>(source) - 2;
    return -1;
}

std::array<std::optional<TriggerMarkerValue>, 2> ComputeTriggerMarkers(const CConfig& config, int board,
                                                                       const BoardTriggerFacts& facts)
{
    std::array<std::optional<TriggerMarkerValue>, 2> markers;
    const bool used[2] = {UsesJ(facts.operation), UsesK(facts.operation)};
    const std::uint32_t sources[2] = {facts.sourceJ, facts.sourceK};
    const std::uint32_t levels[2] = {facts.levelJ, facts.levelK};
    for (int e = 0; e < 2; ++e) {
        int index = 0;
        const CChannelConfig* channel = used[e] ? SystemChannel(config, board, sources[e], &index) : nullptr;
        // Engine settings lie in pairs, J before K, so engine K of board 1 is the fourth entry.
        const CTriggerEngineConfig* engine =
            config.GetTriggerEngine(CConfig::kFirstTriggerEngineTrace + 2 * board + e);
        if (!channel || !engine)
            continue;
        TriggerMarkerValue m;
        m.channel = index;
        m.levelCode = static_cast<std::int32_t>(levels[e]);
        // The percentage comes from the settings and the code from the facts; the fraction is cut
        // as in the trigger dialog.
        m.levelPercent = static_cast<std::int32_t>(std::trunc(engine->LevelPercent));
        m.levelVolts = LevelVolts(*channel, m.levelCode);
        m.slope = engine->SlopeListItem != 0 ? 1 : 0;
        markers[static_cast<std::size_t>(e)] = m;
    }
    return markers;
}

platform::COLORREF ComputeTriggerColor(const CConfig& config, const std::vector<BoardTriggerFacts>& boards)
{
    int count = 0;
    int candidate = -1;
    for (std::size_t b = 0; b < boards.size(); ++b) {
        const BoardTriggerFacts& f = boards[b];
        const bool jOn = f.sourceJ != kDisabled;
        const bool kOn = f.sourceK != kDisabled;
        if (f.operation == 0 && jOn)
            count += 1;
        else if (f.operation == 1 && kOn)
            count += 1;
        else
            count += (jOn ? 1 : 0) + (kOn && f.sourceK != f.sourceJ ? 1 : 0);
        if (jOn || kOn)
            candidate = static_cast<int>(b);
    }
    // A board with an enabled source adds at least one, so a count of 1 means that candidate is
    // the only such board. With no source or several, the view's cursor colour is used.
    if (count != 1 || candidate < 0) {
        switch (config.ViewMode) {
        case 1:
            return config.SpectrumCursorColor;
        case 2:
            return config.MeterCursorColor;
        default:
            return config.ScopeCursorColor;
        }
    }
    const BoardTriggerFacts& f = boards[static_cast<std::size_t>(candidate)];
    std::uint32_t source = f.sourceJ;
    if (f.operation == 1)
        source = f.sourceK;
    else if (f.operation != 0) {
        if (f.sourceJ == kDisabled)
            source = f.sourceK;
        else if (f.sourceK == kDisabled || f.sourceJ == f.sourceK)
            source = f.sourceJ;
        else
            return config.TrigColor;
    }
    // The external input is no channel, so it is handled before the channel lookup.
    if (source == kExternal)
        return config.ExtTrigColor;
    if (const CChannelConfig* channel = SystemChannel(config, candidate, source, nullptr))
        return channel->Color;
    return config.TrigColor;
}
