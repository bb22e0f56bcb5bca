/*
 * Plays a calibrator instrument behind a command interface, where each command brings an untyped
 * record that Execute casts to the type the command implies. Commands that set a signal or switch
 * paths store them in g_state, and ApplyOutputs copies the signal into the simulated-signal
 * settings of the channel the paths reach. Measuring commands derive their readings from the
 * board's working calibration, the stored signal and the error terms. The public functions at the
 * end take g_stateLock, and the helpers rely on it being held; where the config lock is needed
 * too, it is taken second.
 */
#include "sim/SimCalibrator.h"

#include "board/Board.h"
#include "board/BoardSettings.h"
#include "board/BoardSystem.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/SimSignalSnapshot.h"
#include "kvx/CalibratorDate.h"
#include "kvx/CalibratorPlugin.h"
#include "platform/Tick.h"
#include "sim/SimBoard.h"
#include "sim/SimCalConfig.h"
#include "sim/SimErrorTerms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Inputs a path may start from. Only 1 and 2 carry the signal to a channel, and only 1 reaches
// AUX; a path from 3, 7 or 10 is accepted but drives nothing.
constexpr std::array<std::int32_t, 5> kInputs = {1, 2, 3, 7, 10};
// These three outputs are offered whatever the channel count. Only kAux1 has an effect, through
// AuxCableBoard; paths to the other two are stored but change no signal.
constexpr std::int32_t kExternalClock = 25;
constexpr std::int32_t kTriggerInput = 26;
constexpr std::int32_t kAux1 = 27;

struct CalibratorState
{
    std::int32_t waveform = 0;
    // Peak to peak, as the conversion to an RMS value in SensorWatts shows.
    double amplitude = 0.0;
    double offset = 0.0;
    double frequency = 0.0;
    // Stays 0 in every command, so a driven channel has its modulation switched off.
    std::int32_t modulation = 0;
    double pulseWidth = 0.0;
    std::int32_t pulsePolarity = 0;
    // Kept in the order requested, because the first matching path decides which channel is
    // driven.
    std::vector<CALIBRATOR_SWITCH_PATH> paths;
};

// One command at a time reaches the calibrator; the lock keeps a stray second caller out.
std::mutex g_stateLock;
CalibratorState g_state;
std::function<bool(CSimCalConfig&)> g_configureDialog;

CBoard* FirstBoard()
{
    CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    return system && system->GetBoardCount() > 0 ? system->GetBoard(0) : nullptr;
}

int FirstBoardChannels()
{
    const CBoard* board = FirstBoard();
    // The limit of 16 keeps the first group of channel connectors (1 to 16) clear of the second,
    // which starts at 17.
    return board ? std::clamp(board->GetChannelCount(), 0, 16) : 0;
}

// The first board's channel behind a channel connector; -1 for another output.
int ChannelOf(std::int32_t output, int channels)
{
    int channel = -1;
    // Two groups of connectors lead to the same channels: outputs 3 and 19 both give channel 2. A
    // connector beyond the board's channel count gives -1.
    if (output >= 1 && output <= 16)
        channel = output - 1;
    else if (output >= 17 && output <= 20)
        channel = output - 17;
    return channel < channels ? channel : -1;
}

// Lists the outputs the first board offers. Two channels give 1, 2, 17, 18, 25, 26, 27; sixteen
// give the longest list, 23 entries.
std::vector<std::int32_t> Outputs(int channels)
{
    std::vector<std::int32_t> outputs;
    for (int c = 0; c < channels; ++c)
        outputs.push_back(c + 1);
    for (int c = 0; c < std::min(channels, 4); ++c)
        outputs.push_back(c + 17);
    outputs.insert(outputs.end(), {kExternalClock, kTriggerInput, kAux1});
    return outputs;
}

void WriteLists(CALIBRATOR_SWITCH_MATRIX& matrix, const std::vector<std::int32_t>& outputs)
{
    // Cleared first, so that entries past the copied ones read 0 whatever the caller left there.
    // The copies below check no bounds: the outputs array has to hold the longest list from
    // Outputs.
    std::fill(std::begin(matrix.inputs), std::end(matrix.inputs), 0);
    std::fill(std::begin(matrix.outputs), std::end(matrix.outputs), 0);
    std::copy(kInputs.begin(), kInputs.end(), matrix.inputs);
    std::copy(outputs.begin(), outputs.end(), matrix.outputs);
}

// The first board's channel that the first path from input 1 or 2 to a channel drives.
int DrivenChannel(const CalibratorState& state)
{
    const int channels = FirstBoardChannels();
    // Paths to other outputs are passed over, and a second path to a channel is ignored.
    for (const CALIBRATOR_SWITCH_PATH& path : state.paths)
        if (path.input == 1 || path.input == 2)
            if (const int channel = ChannelOf(path.output, channels); channel >= 0)
                return channel;
    return -1;
}

// Writes the stored signal, with the error terms applied, into the driven channel's record. With
// no driven channel it changes nothing, so a channel driven earlier keeps its last signal.
void ApplyOutputs(const CalibratorState& state)
{
    const int channel = DrivenChannel(state);
    CBoard* board = FirstBoard();
    if (channel < 0 || !board)
        return;
    {
        std::lock_guard simLock(SimSignalSnapshot::ConfigLock());
        CConfig& config = CConfig::Instance();
        const CSimErrorTerms terms = GetSimErrorTerms();
        // The signal scaled by factor into the channel's record.
        const auto drive = [&](int target, double factor) {
            CChannelConfig* record = config.GetTrace(target);
            if (!record)
                return;
            record->SimFunction = state.waveform;
            record->SimAmplitudeVolts = state.amplitude * factor;
            // The frequency error acts on the record and not on the state, so SimCalLastSignal
            // still reports what was asked for. A factor of 1.0001 turns 1 MHz into 1000100 Hz.
            const double frequency = state.frequency * terms.frequencyFactor;
            record->SimFrequencyHz = frequency;
            record->SimEnableModulation = state.modulation != 0;
            record->SimPulseWidthSeconds = state.pulseWidth;
            record->SimPulsePolarity = state.pulsePolarity;
            record->SimNoiseVolts = terms.noise ? 0.01 : 0.0;
            record->SimOffsetVolts = state.offset * factor;
            // The next trigger derives the period; until then the synthesis follows this one.
            if (frequency > 0.0)
                record->SimPeriodSeconds = 1.0 / frequency;
        };
        drive(channel, 1.0);
        // Leakage puts the same signal, scaled down, on the other channels: 2 V at a ratio of 0.01
        // gives them 0.02 V. A ratio of 0 leaves their records untouched instead of writing a zero
        // signal over them.
        if (terms.leakRatio != 0.0)
            for (int other = 0; other < FirstBoardChannels(); ++other)
                if (other != channel)
                    drive(other, terms.leakRatio);
        config.SimTimeStep = 0.001;
        config.SimTriggerTimeout_ms = 10;
    }
    // The capture thread reads the snapshot and not the records, so without this call it would go
    // on with the old signal until the next publication.
    board->GetSettings().PublishSnapshot();
}

// The first board when the calibrator's output is wired to its AUX connector (the AUX cable of
// the error terms and a path from input 1 to AUX 1), else null.
CSimBoard* AuxCableBoard(const CalibratorState& state)
{
    if (!GetSimErrorTerms().auxCable)
        return nullptr;
    // The cast gives null for a board that is not simulated, so callers need only the one null
    // test.
    for (const CALIBRATOR_SWITCH_PATH& path : state.paths)
        if (path.input == 1 && path.output == kAux1)
            return dynamic_cast<CSimBoard*>(FirstBoard());
    return nullptr;
}

// The voltage read back at the driven channel, computed from the board's offset calibration and
// not from captured samples.
double MeasuredVolts(const CalibratorState& state)
{
    const int channel = DrivenChannel(state);
    if (channel < 0)
        return 0.0;
    CBoard* board = FirstBoard();
    // The exception ends in SimCalibratorPlugin, which turns it into CALIBRATOR_EXCEPTION.
    if (!board)
        throw std::invalid_argument("no board to measure");
    if (!board->HasOffsetCalibration())
        return 0.0;
    // The offset DAC's working value; at mid-scale until the calibration staged one.
    const double full = std::ldexp(1.0, board->GetCalDacBits());
    const auto* simulated = dynamic_cast<const CSimBoard*>(board);
    const std::optional<std::int32_t> offset = simulated ? simulated->WorkingCalOffset() : std::nullopt;
    const double working = offset ? static_cast<double>(*offset) : full / 2.0;
    // Mid-scale reads 0 V and the full DAC span covers 0.1 V. With 16 bits, polarity 1 and a
    // working value of 49152, the result is (49152 - 32768) * 0.1 / 65536 = 0.025 V.
    return (working - full / 2.0) * (board->GetCalPolarity() * 0.1) / full;
}

void CopyWide(char16_t* target, std::size_t capacity, const std::string& text)
{
    // Longer text is cut to capacity - 1 characters so that the terminator fits; capacity must be
    // at least 1.
    std::size_t n = 0;
    // The cast to unsigned char keeps a byte above 0x7F from being sign-extended into a 0xFFxx
    // character.
    for (; n + 1 < capacity && n < text.size(); ++n)
        target[n] = static_cast<unsigned char>(text[n]);
    target[n] = 0;
}

std::string Narrow(const char16_t* text)
{
    std::string out;
    // Null gives an empty string, and the limit of 260 ends the loop when no terminator is found.
    for (std::size_t i = 0; text && text[i] && i < 260; ++i)
        out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
    return out;
}

// The power the simulated sensor reads at a frequency: the sine set last, into 50 ohm, with the
// error terms' sensor error.
double SensorWatts(const CalibratorState& state, double frequency)
{
    const CSimErrorTerms errors = GetSimErrorTerms();
    if (!errors.powerReading || state.waveform != CALIBRATOR_WAVEFORM_SINE)
        return 0.0;
    // Peak to peak to RMS for a sine: an amplitude of 2 V gives 0.7071 V, which is 0.01 W into 50
    // ohm. An error of 3 dB would raise that reading to about 0.01995 W.
    const double rms = state.amplitude / (2.0 * std::sqrt(2.0));
    // The sensor error is a step: nothing below powerErrorFromHz, the full value from that
    // frequency on.
    const double db = frequency >= errors.powerErrorFromHz ? errors.powerErrorDb : 0.0;
    return rms * rms / 50.0 * std::pow(10.0, db / 10.0);
}

constexpr CALIBRATOR_FILTER kFilters[] = {{1, 0.0, 0.0}, {2, 1e7, 1e7}, {2, 1e8, 1e8}, {2, 5e8, 5e8}};

void WriteFilters(CALIBRATOR_FILTER_LIST& list)
{
    // Touches only the filters array. CALIBRATOR_SET_FILTER depends on that, since it reads the
    // selected filter from the same record after this call.
    std::fill(std::begin(list.filters), std::end(list.filters), CALIBRATOR_FILTER{0, 0.0, 0.0});
    std::copy(std::begin(kFilters), std::end(kFilters), list.filters);
}

std::int32_t SetSwitchPaths(CALIBRATOR_SWITCH_MATRIX& matrix, CalibratorState& state)
{
    const std::vector<std::int32_t> outputs = Outputs(FirstBoardChannels());
    // Filled in before the paths are checked, so a caller whose request is refused still learns
    // which connectors exist.
    WriteLists(matrix, outputs);
    std::vector<CALIBRATOR_SWITCH_PATH> paths;
    for (const CALIBRATOR_SWITCH_PATH& path : matrix.paths) {
        // Only a pair of zeros ends the list; input 0 with a real output is refused below. An
        // empty list is valid and removes all paths.
        if (path.input == 0 && path.output == 0)
            break;
        if (std::find(kInputs.begin(), kInputs.end(), path.input) == kInputs.end()) {
            LogPrintf("[1443] Requested path contains unavailable input %d", path.input);
            return CALIBRATOR_UNSUPPORTED_PARAMETER;
        }
        if (std::find(outputs.begin(), outputs.end(), path.output) == outputs.end()) {
            LogPrintf("[1443] Requested path contains unavailable output %d", path.output);
            return CALIBRATOR_UNSUPPORTED_PARAMETER;
        }
        paths.push_back(path);
    }
    // Replaced only after every path has passed, so a refused request leaves the previous routing
    // in force.
    state.paths = std::move(paths);
    ApplyOutputs(state);
    return CALIBRATOR_OK;
}

std::int32_t Execute(std::uint32_t command, void* record)
{
    CSimCalConfig& config = CSimCalConfig::Instance();
    CalibratorState& state = g_state;
    switch (command) {
    case CALIBRATOR_OPEN: {
        auto* open = static_cast<CALIBRATOR_OPEN_PARAMS*>(record);
        if (!open)
            return CALIBRATOR_UNSUPPORTED_PARAMETER;
        // No separator is added, so the data folder has to arrive with its trailing one.
        config.Path = Narrow(open->dataFolder) + "CalSimulator.ini";
        // A failed read is no error for the open: limits that were not read keep their current
        // values, and CALIBRATOR_CLOSE writes them out.
        config.Read();
        open->versionMajor = 3;
        open->versionMinor = 0;
        open->versionPatch = 0;
        return CALIBRATOR_OK;
    }
    case CALIBRATOR_CLOSE:
        config.Write();
        return CALIBRATOR_OK;
    case CALIBRATOR_CONFIGURE:
        config.Read();
        // The dialog runs with g_stateLock held. It must not call this module's public functions
        // on the same thread, because the mutex is not recursive.
        if (g_configureDialog && g_configureDialog(config))
            config.Write();
        return CALIBRATOR_OK;
    case CALIBRATOR_IDENTIFY:
        if (auto* identity = static_cast<CALIBRATOR_IDENTITY_TEXT*>(record))
            CopyWide(identity->text, 260,
                     "KorvelTech,CAL_SIMULATOR,0000," + CGlobal::Instance().m_productVersionText);
        return CALIBRATOR_OK;
    case CALIBRATOR_GET_WAVEFORM_LIMITS:
        if (auto* limits = static_cast<CALIBRATOR_LIMITS*>(record)) {
            const double span = config.MaxLevel - config.MinLevel;
            limits->minFrequency = config.MinFrequency;
            limits->maxFrequency = config.MaxFrequency;
            // The caller sets highImpedance before the call. A source meant for 50 ohm shows twice
            // the voltage into an open input, so both limits double: levels of -10 to 10 V give a
            // maximum of 20 V, or 40 V at high impedance.
            limits->minAmplitude = limits->highImpedance ? 0.02 : 0.01;
            limits->maxAmplitude = limits->highImpedance ? 2.0 * span : span;
            limits->minPulseWidth = 1e-12;
            limits->maxPulseWidth = 1.0;
        }
        return CALIBRATOR_OK;
    case CALIBRATOR_SET_WAVEFORM:
        if (auto* signal = static_cast<CALIBRATOR_SIGNAL*>(record)) {
            state.waveform = signal->waveform;
            state.frequency = signal->frequency;
            state.amplitude = signal->amplitude;
            state.offset = signal->level;
            state.pulseWidth = signal->pulseWidth;
            state.pulsePolarity = signal->negatePulse == 1 ? 1 : 0;
        }
        state.modulation = 0;
        ApplyOutputs(state);
        return CALIBRATOR_OK;
    case CALIBRATOR_GET_DC_LIMITS:
        if (auto* limits = static_cast<CALIBRATOR_LIMITS*>(record)) {
            limits->minLevel = config.MinLevel;
            limits->maxLevel = config.MaxLevel;
        }
        return CALIBRATOR_OK;
    case CALIBRATOR_SET_DC_LEVEL:
        // A DC level is the stored waveform with no amplitude. The old amplitude is lost, so a
        // signal needs a new CALIBRATOR_SET_WAVEFORM afterwards.
        state.amplitude = 0.0;
        if (auto* signal = static_cast<CALIBRATOR_SIGNAL*>(record))
            state.offset = signal->level;
        // The AUX input knows only two levels: 1.4 V and above is high, anything lower is low.
        if (CSimBoard* aux = AuxCableBoard(state))
            aux->DriveAuxInput(state.offset >= 1.4);
        {
            // Done here as well as in ApplyOutputs, which returns early when no channel is driven.
            // The inner block releases the config lock before the sleep; g_stateLock stays held,
            // so other callers wait.
            std::lock_guard simLock(SimSignalSnapshot::ConfigLock());
            CConfig::Instance().SimTriggerTimeout_ms = 10;
        }
        platform::Sleep(100);
        ApplyOutputs(state);
        return CALIBRATOR_OK;
    case CALIBRATOR_GET_TRIGGER_LIMITS:
        if (auto* limits = static_cast<CALIBRATOR_LIMITS*>(record)) {
            limits->minLevel = 0.0;
            limits->maxLevel = 1.0;
        }
        return CALIBRATOR_OK;
    case CALIBRATOR_MEASURE_IMPEDANCE:
        if (auto* m = static_cast<CALIBRATOR_MEASUREMENT*>(record)) {
            const CSimErrorTerms errors = GetSimErrorTerms();
            // The nominal load times the error factor: a factor of 1.02 makes 50 ohm read as 51
            // ohm.
            m->impedance = (m->highImpedance ? 1e6 : 50.0) * errors.impedanceFactor;
            m->outOfRange = errors.loadOutOfRange ? 1 : 0;
        }
        platform::Sleep(200);
        return CALIBRATOR_OK;
    case CALIBRATOR_MEASURE_CAPACITANCE:
        if (auto* m = static_cast<CALIBRATOR_MEASUREMENT*>(record)) {
            const CSimErrorTerms errors = GetSimErrorTerms();
            // Ranges below 11 read a nominal 55 pF, the others 35 pF.
            m->capacitance = (m->inputRange < 11 ? 5.5e-11 : 3.5e-11) * errors.capacitanceFactor;
            m->outOfRange = errors.loadOutOfRange ? 1 : 0;
        }
        platform::Sleep(200);
        return CALIBRATOR_OK;
    case CALIBRATOR_PREPARE_IMPEDANCE:
    case CALIBRATOR_PREPARE_CAPACITANCE:
        // The measuring commands do not look at loadReadings themselves, so this is the step at
        // which a caller learns that load readings are switched off.
        return GetSimErrorTerms().loadReadings ? CALIBRATOR_OK : CALIBRATOR_UNSUPPORTED_COMMAND;
    case CALIBRATOR_MEASURE_VOLTAGE: {
        // Silences the signal as for a DC level; the record follows at ApplyOutputs below, after
        // the reading is taken.
        state.amplitude = 0.0;
        const double volts = MeasuredVolts(state);
        auto* m = static_cast<CALIBRATOR_MEASUREMENT*>(record);
        // A driven channel takes precedence over the AUX cable. A high AUX level reads 3.3 V plus
        // the error term, and with neither connection the caller's voltage field stays as it was.
        if (m && DrivenChannel(state) >= 0)
            m->voltage = volts;
        else if (const CSimBoard* aux = AuxCableBoard(state); m && aux)
            m->voltage = 3.3 * aux->AuxLevel() + GetSimErrorTerms().auxErrorVolts;
        platform::Sleep(100);
        ApplyOutputs(state);
        return CALIBRATOR_OK;
    }
    case CALIBRATOR_GET_SWITCH_INFO:
        if (!record) {
            LogPrintf("[1441] NULL parameter");
            return CALIBRATOR_UNSUPPORTED_PARAMETER;
        }
        WriteLists(*static_cast<CALIBRATOR_SWITCH_MATRIX*>(record), Outputs(FirstBoardChannels()));
        return CALIBRATOR_OK;
    case CALIBRATOR_SET_SWITCH_PATHS:
        if (!record) {
            LogPrintf("[1442] NULL parameter");
            return CALIBRATOR_UNSUPPORTED_PARAMETER;
        }
        return SetSwitchPaths(*static_cast<CALIBRATOR_SWITCH_MATRIX*>(record), state);
    case CALIBRATOR_GET_FILTERS:
        if (!record) {
            LogPrintf("[1443] NULL parameter");
            return CALIBRATOR_UNSUPPORTED_PARAMETER;
        }
        WriteFilters(*static_cast<CALIBRATOR_FILTER_LIST*>(record));
        return CALIBRATOR_OK;
    case CALIBRATOR_SET_FILTER: {
        if (!record) {
            LogPrintf("[1444] NULL parameter");
            return CALIBRATOR_UNSUPPORTED_PARAMETER;
        }
        auto& list = *static_cast<CALIBRATOR_FILTER_LIST*>(record);
        WriteFilters(list);
        const CALIBRATOR_FILTER& wanted = list.selected;
        for (const CALIBRATOR_FILTER& f : kFilters) {
            // Type 1 matches whatever its frequencies are. The others compare doubles exactly, so
            // the caller should pass back values taken from the list. A match is only
            // acknowledged: nothing is stored and the signal does not change.
            if ((f.type == 1 && wanted.type == 1) ||
                (f.type == wanted.type && f.frequency1 == wanted.frequency1 &&
                 f.frequency2 == wanted.frequency2))
                return CALIBRATOR_OK;
        }
        LogPrintf("[1444] Requested filter is unavailable.");
        return CALIBRATOR_UNSUPPORTED_PARAMETER;
    }
    case CALIBRATOR_GET_POWER_LIMITS:
        if (auto* limits = static_cast<CALIBRATOR_LIMITS*>(record)) {
            limits->minFrequency = 9000.0;
            limits->maxFrequency = 6e9;
            limits->minPower = 2e-10;
            limits->maxPower = 0.2;
        }
        return CALIBRATOR_OK;
    case CALIBRATOR_MEASURE_POWER:
        if (auto* m = static_cast<CALIBRATOR_MEASUREMENT*>(record)) {
            // The same limits as CALIBRATOR_GET_POWER_LIMITS reports, both ends included; keep the
            // two in step. A refused frequency leaves the power field unwritten.
            if (m->frequency < 9000.0 || m->frequency > 6e9)
                return CALIBRATOR_UNSUPPORTED_PARAMETER;
            m->power = SensorWatts(state, m->frequency);
        }
        return CALIBRATOR_OK;
    case CALIBRATOR_GET_DEVICES:
        if (auto* list = static_cast<CALIBRATOR_DEVICE_LIST*>(record)) {
            const CalibratorDateParts today = CalibratorToday();
            list->count = 1;
            list->devices[0].name = "Simulation Calibrator";
            // Both dates follow today's, so the due date is always in next year. The first day
            // exists in every month, so adding a year cannot form an invalid date, as 29 February
            // could.
            list->devices[0].calibrationDate = CalibratorPackDate(today.year, today.month, 1);
            list->devices[0].dueDate = CalibratorPackDate(today.year + 1, today.month, 1);
        }
        return CALIBRATOR_OK;
    // Accepted without effect; even a reset keeps the stored signal and paths.
    case CALIBRATOR_RESET:
    case CALIBRATOR_SET_TRIGGER:
    case CALIBRATOR_PREPARE_VOLTAGE:
        return CALIBRATOR_OK;
    default:
        return CALIBRATOR_UNSUPPORTED_COMMAND;
    }
}

} // namespace

std::int32_t SimCalibratorPlugin(std::uint32_t command, void* record)
{
    // Nothing thrown leaves this function, and unwinding releases the lock. State changed before
    // the exception is not rolled back.
    try {
        std::lock_guard lock(g_stateLock);
        return Execute(command, record);
    } catch (const std::exception& e) {
        LogPrintf("[1440] Simulated calibrator command %u failed -- %s", command, e.what());
    } catch (...) {
        LogPrintf("[1440] Simulated calibrator command %u failed", command);
    }
    return CALIBRATOR_EXCEPTION;
}

void SimCalApplyOutputs()
{
    std::lock_guard lock(g_stateLock);
    // The error terms are read afresh here, so a call after they change brings them into the
    // signal without a new calibrator command.
    ApplyOutputs(g_state);
}

SimCalSignal SimCalLastSignal()
{
    std::lock_guard lock(g_stateLock);
    // Copied under the lock, so the four values belong together. They are the values as commanded,
    // before any error term.
    return {g_state.waveform, g_state.amplitude, g_state.offset, g_state.frequency};
}

void SetSimCalibratorConfigureDialog(std::function<bool(CSimCalConfig&)> dialog)
{
    std::lock_guard lock(g_stateLock);
    // An empty function is allowed: CALIBRATOR_CONFIGURE then just reads the file again.
    g_configureDialog = std::move(dialog);
}
