// CBoardSystem: the trigger poll, and where a simulated record starts.
#include "board/BoardSystem.h"

#include "board/Board.h"
#include "board/BoardTypes.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/SimSignalSnapshot.h"
#include "kvx/Electrical.h"
#include "platform/Random.h"
#include "platform/Tick.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace {

// Answers the trigger poll and, for simulated boards, computes where in the waveform the record
// starts. A real system takes the master board's answer as it is. A simulated one first refreshes
// each channel's modulated period and amplitude offset, then looks for a trigger engine whose
// level the signal reaches, and falls back to a random position if none does. The result is
// SimTriggerOffset, in samples, which is then published to the boards.
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kSlopeRising = 1;
constexpr int kSlopeFalling = 2;

// The position of the level v (within c +/- t) in one period of g samples of waveform w.
double PositionInPeriod(int w, int slope, double c, double t, double amplitude, double v, double pulseWidth,
                        double g)
{
    const CConfig& config = CConfig::Instance();
    const double k = v - (c - t);
    switch (w) {
    case 0: // sine
        // The sine starts at the centre going up. With c = 0, t = 1, v = 0.5 and g = 1000, the
        // rising crossing is at 1/12 of the period, 83.3, and the falling one at 1/6 + 1/4, 416.7.
        if (v >= c)
            return slope == kSlopeRising ? std::asin((v - c) / t) / kTwoPi * g
                                         : (std::acos((v - c) / t) / kTwoPi + 0.25) * g;
        // The lower half covers the rest of the period: falling from 0.5 to 0.75, then rising from
        // 0.75 to 1.
        return slope == kSlopeFalling ? (std::asin((c - v) / t) / kTwoPi + 0.5) * g
                                      : (std::acos((c - v) / t) / kTwoPi + 0.75) * g;
    case 1: // square
        return slope == kSlopeFalling ? g / 2.0 : 0.0;
    case 2: // sawtooth
        return slope == kSlopeRising ? k * g / amplitude : 0.0;
    case 3: // triangle
        // The triangle climbs from its lowest point in the first half. At a quarter of the height
        // with g = 1000, the rising crossing is at 125 and the falling one at 875.
        return slope == kSlopeRising ? (g / 2.0) * k / amplitude : (2.0 - k / amplitude) * g / 2.0;
    case 4: { // pulse
        if (slope != kSlopeFalling || config.SamplesPerRecord == 0 || config.SampleRateHz <= 0.0)
            return 0.0;
        return pulseWidth / (config.SamplesPerRecord / config.SampleRateHz) * g;
    }
    default:
        return 0.0;
    }
}

// A shift of up to half a sample either way, so that successive simulated records do not all start
// on a whole sample.
double Jitter()
{
    return static_cast<double>(platform::Rand()) / platform::kRandMax - 0.5;
}

// The id of a table row; none for an index outside the table.
template <class Table> std::optional<std::int32_t> RowId(const Table& table, std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= table.size())
        return std::nullopt;
    return table[static_cast<std::size_t>(index)].m_id;
}

} // namespace

bool CBoardSystem::IsTriggered()
{
    if (!m_master || !m_master->IsTriggered())
        return false;
    if (!m_simulated)
        return true;

    // The simulator tool and the simulated calibrator write the same records on their threads.
    std::lock_guard simLock(SimSignalSnapshot::ConfigLock());
    // Must run before the position search, which uses the periods and amplitude offsets it stores.
    // The random fallback is tried only when no engine fires.
    UpdateSimulatedModulation();
    const bool triggered = SimulateTriggerPosition() || SimulateRandomTrigger();
    // The simulated boards synthesize from their snapshots, not from the settings.
    for (int i = 0; i < m_boardCount; ++i)
        m_boards[static_cast<std::size_t>(i)]->GetSettings().PublishSimulatedTrigger();
    return triggered;
}

// Fires only for a forced trigger or with trigger mode 0. Otherwise the poll goes on until an
// engine matches.
bool CBoardSystem::SimulateRandomTrigger()
{
    CConfig& config = CConfig::Instance();
    if (!m_forcedTrigger && config.TrigModeId != 0)
        return false;
    const int channels = std::clamp(config.ChannelCount, 0, CConfig::kInputTraceCount);
    for (int i = 0; i < channels; ++i) {
        const CChannelConfig& ch = *config.GetTrace(i);
        if (ch.Disabled || ch.SimPeriodSeconds <= 0.0)
            continue;
        // Somewhere within one period of the first running channel.
        config.SimTriggerOffset =
            std::trunc(platform::Rand() * ch.SimPeriodSeconds * config.SampleRateHz / platform::kRandMax);
        if (config.SimTriggerCount != 0)
            config.SimTriggerOffset += Jitter();
        return true;
    }
    // With no running channel the trigger still fires, and the previous offset is kept.
    return true;
}

// Recomputes each running channel's period and amplitude offset from the time since opening.
// Disabled channels and those without a positive frequency keep their old values.
void CBoardSystem::UpdateSimulatedModulation()
{
    CConfig& config = CConfig::Instance();
    // The cast to 32 bits keeps the difference right when the millisecond tick counter wraps.
    const double t = static_cast<std::uint32_t>(platform::GetTickCount() - m_openTick) / 1000.0;
    const int channels = std::clamp(config.ChannelCount, 0, CConfig::kInputTraceCount);
    for (int i = 0; i < channels; ++i) {
        CChannelConfig& ch = *config.GetTrace(i);
        const double f = ch.SimFrequencyHz;
        if (ch.Disabled || !(f > 0.0))
            continue;
        double p = 1.0 / f;
        double e = 0.0;
        if (ch.SimEnableModulation) {
            const double T = ch.SimModulationPeriodSeconds;
            double x = 0.0;
            if (T > 0.0) {
                // h is the phase within the modulation period, from 0 up to but not including 1.
                // The functions below turn it into a strength x between 0 and 1.
                const double h = std::fmod(t, T) / T;
                switch (ch.SimModulationFunction) {
                case 0:
                    x = (std::sin(kTwoPi * h) + 1.0) / 2.0;
                    break;
                case 1:
                    x = h > 0.5 ? 1.0 : 0.0;
                    break;
                case 2:
                    x = 1.0 - h;
                    break;
                case 3:
                    x = h < 0.5 ? 2.0 * h : 2.0 * (1.0 - h);
                    break;
                default:
                    x = 0.0;
                    break;
                }
            }
            const double percent = ch.SimModulationPercent;
            switch (ch.SimModulationType) {
            case 0: // amplitude
                // Volts to take off the amplitude: 50 percent of 2 V at x = 0.5 gives 0.5 V.
                e = percent * ch.SimAmplitudeVolts / 100.0 * x;
                break;
            case 1: { // frequency
                // Modulation only lowers the frequency: 1000 Hz with 20 percent at x = 1 becomes
                // 800 Hz, a period of 1.25 ms. If nothing is left, a huge period avoids dividing
                // by zero.
                const double lowered = f - f * percent / 100.0 * x;
                p = lowered > 0.0 ? 1.0 / lowered : 1e10;
                break;
            }
            case 2: { // period
                // Shortens the period, so 1 ms with 20 percent at x = 1 becomes 0.8 ms. The tiny
                // fallback keeps it above zero.
                const double d = p * percent / 100.0 * x;
                p = p > d ? p - d : 1e-10;
                break;
            }
            default:
                break;
            }
        }
        // Stored even with modulation off, which resets the offset to 0 and the period to 1 / f.
        ch.SimModulationOffsetVolts = e;
        ch.SimPeriodSeconds = p;
    }
}

// Goes through the boards in order and engine J before K; the first engine whose level the signal
// reaches sets the offset and ends the search.
bool CBoardSystem::SimulateTriggerPosition()
{
    CConfig& config = CConfig::Instance();
    const CGlobal& global = CGlobal::Instance();
    const int boards = std::min(m_boardCount, CConfig::kMaxBoards);
    for (int b = 0; b < boards; ++b) {
        const CBoardConfig& record = config.Boards[b];
        for (int e = CBoardConfig::kEngineJ; e <= CBoardConfig::kEngineK; ++e) {
            // Operation 0 uses engine J alone and operation 1 engine K alone; other operations try
            // both.
            if (e == CBoardConfig::kEngineK && record.TrigOperationId == 0)
                continue;
            if (e == CBoardConfig::kEngineJ && record.TrigOperationId == 1)
                continue;
            const CTriggerEngineConfig& engine = record.TriggerEngine[e];
            // A list item outside its table names no source or slope: that engine cannot fire.
            const auto source = RowId(global.TriggerSourceTable, engine.SourceListItem);
            if (!source || *source == 3)
                continue;
            const double level = std::trunc(engine.LevelPercent);
            const auto slopeId = RowId(global.TriggerSlopeTable, engine.SlopeListItem);

            double position = 0.0;
            // Sources with ids above 17 have no simulated signal to test, so they fire at once at
            // position 0.
            if (*source > 17) {
                position = 0.0;
            } else if (*source == 2) {
                const double range = GetExternalTriggerRangeVolts(record.ExtTrigRange).value_or(0.0);
                double v = range / 2.0 * level / 100.0;
                const double amplitude = record.SimSignalValues[0];
                const double centre = record.SimSignalValues[1];
                const double half = amplitude / 2.0;
                // A level the external signal does not reach cannot fire this engine. With zero
                // amplitude only a level equal to the centre passes, at position 0.
                if (v < centre - half || v > centre + half)
                    continue;
                if (amplitude > 0.0) {
                    if (!slopeId)
                        continue;
                    v = std::clamp(v, centre - half, centre + half);
                    // The simulated calibrator's rate: the external signal repeats that often.
                    const double rate = record.SimSignalValues[2];
                    const double period = rate > 0.0 ? 1.0 / rate : 0.0;
                    const double g = config.SampleRateHz * period;
                    position = PositionInPeriod(record.SimSignalFlag, *slopeId, centre, half, amplitude, v,
                                                record.SimSignalValues[3], g);
                }
            } else {
                // Ids 0 and 1 are the first two channels, and ids from 4 up lie two above their
                // channel. Id 5 on board 1 with 8 channels per board is channel 3, trace 11.
                const int channel = *source < 2 ? *source : *source - 2;
                const int index = b * config.ChannelsPerBoard + channel;
                const CChannelConfig* ch = config.GetTrace(index);
                if (channel < 0 || channel >= config.ChannelsPerBoard || index >= CConfig::kInputTraceCount ||
                    !ch)
                    continue;
                double offset = 0.0, span = 0.0;
                try {
                    const auto range = kvx::from_c<kvx::input_range_t>(ch->InputRangeId);
                    offset = kvx::input_range_offset_volts(range);
                    span = kvx::input_range_pkpk_volts(range);
                } catch (const std::exception&) {
                    // A range id that cannot be converted throws; the engine is skipped and the
                    // search goes on.
                    continue;
                }
                const double a = ch->ProbeAttenuation > 0.0 ? ch->ProbeAttenuation : 1.0;
                double v = (offset / a + span / 2.0 / a) * level / 100.0;
                const double m = ch->SimEnableModulation ? ch->SimModulationOffsetVolts : 0.0;
                const double A = ch->SimAmplitudeVolts;
                const double o = ch->SimOffsetVolts;
                // Noise widens the reachable band, so a level just beyond the waveform can still
                // fire.
                const double reach = (A + ch->SimNoiseVolts - m) / 2.0;
                if (v < o - reach || v > o + reach)
                    continue;
                const double E = A - m;
                if (E > 0.0) {
                    if (!slopeId)
                        continue;
                    const double half = E / 2.0;
                    // Brings a level reached only through noise back onto the waveform, as
                    // PositionInPeriod requires. With 2 V amplitude around 0 and 0.2 V noise, a
                    // level of 1.05 V passes the test and becomes 1 V.
                    v = std::clamp(v, o - half, o + half);
                    const double g = config.SampleRateHz * ch->SimPeriodSeconds;
                    position = PositionInPeriod(ch->SimFunction, *slopeId, o, half, E, v,
                                                ch->SimPulseWidthSeconds, g);
                }
            }
            config.SimTriggerOffset = std::trunc(position);
            // Jitter is added after the truncation, which would otherwise remove it. The offset
            // can therefore lie up to half a sample below 0.
            if (config.SimTriggerCount != 0)
                config.SimTriggerOffset += Jitter();
            return true;
        }
    }
    return false;
}
