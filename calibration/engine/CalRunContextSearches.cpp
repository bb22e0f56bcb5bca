// The null-offset, offset and position searches of one table entry on its own board, and the
// varicap calibration of a channel.
#include "calibration/engine/CalRunContext.h"

#include "board/Board.h"
#include "board/BoardImpedances.h"
#include "calibration/engine/Acquire.h"
#include "calibration/engine/AcquisitionSetup.h"
#include "calibration/engine/CalEntry.h"
#include "calibration/engine/DacCodeSearch.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/MinMedianSearch.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "core/Config.h"
#include "core/LogFile.h"
#include "core/Tchar_exception.h"
#include "kvx/BoardCapabilities.h"
#include "kvx/BoardIdentity.h"
#include "kvx/Calibration.h"
#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "platform/ui/Beep.h"

#include <fmt/format.h>
#include <vector>

namespace {

// Slots in both correctionFlags and codeWarningFlags. ApplyFlags uses one index for the two
// arrays, so a kind of code must keep the same slot in each.
constexpr std::size_t kGainFlag = 0;
constexpr std::size_t kOffsetFlag = 1;
constexpr std::size_t kNullOffsetFlag = 2;
constexpr std::size_t kPositionFlag = 3;

// Board and database calls here take the channel's bit from the entry, while the waveform calls
// take the system channel number. Mixing the two would address another channel.
kvx::channel_t ChannelOf(const CalEntry& e)
{
    return static_cast<kvx::channel_t>(e.channelBit);
}

// The codes of a value kind: the database's range on boards that use their databases (none:
// an empty optional), else the DAC's width and direction.
std::optional<DacCodeRange> CodeRangeOf(const CalEntry& e, kvx::calibration_db_id_t kind, std::int32_t bits,
                                        std::int32_t direction)
{
    CBoard& board = *e.board;
    if (!board.UsesBoardDatabases())
        return DacCodeRangeOfBits(bits, direction);
    // Only the maximum is requested. The range is built from it alone, so bits and direction play
    // no part on boards that use their databases.
    std::int32_t maximum = 0;
    if (!board.GetCalValueRange(kind, ChannelOf(e), static_cast<kvx::input_range_t>(e.range),
                                static_cast<kvx::impedance_t>(e.impedance),
                                static_cast<kvx::coupling_t>(e.coupling), nullptr, &maximum))
        return std::nullopt;
    return DacCodeRangeOfMaximum(maximum);
}

// The same where the database must have the range: failure raises the kind's text (the four
// entry values in its fields).
DacCodeRange RequiredCodeRange(const CalEntry& e, kvx::calibration_db_id_t kind, std::int32_t bits,
                               std::int32_t direction)
{
    // An empty optional falls through to the throw, so a caller gets either a usable range or an
    // exception that ends its search before any code is written.
    if (const std::optional<DacCodeRange> range = CodeRangeOf(e, kind, bits, direction))
        return *range;
    const char* what = kind == kvx::calibration_db_id_t::offset        ? "offset"
                       : kind == kvx::calibration_db_id_t::null_offset ? "null offset"
                       : kind == kvx::calibration_db_id_t::position    ? "position"
                                                                       : "gain";
    if (kind == kvx::calibration_db_id_t::offset)
        throw Tchar_exception(fmt::format(
            "GetCalibrationMinMax failed for offset of channel {}, range {}, impedance {}, coupling {}\n",
            e.systemChannel, e.range, e.impedance, e.coupling));
    throw Tchar_exception(
        fmt::format("GetCalibrationMinMax failed for {} of channel {}, range {}, impedance {}, "
                    "coupling {}\n",
                    what, e.systemChannel, e.range, e.impedance, e.coupling));
}

// The master board's offset tolerance for the coupling (percent).
double OffsetToleranceFor(std::int32_t coupling)
{
    CBoard& master = MasterBoard();
    return OffsetTolerance(static_cast<std::int32_t>(master.GetBoardType()), master.GetBoardRevision(),
                           coupling);
}

// The tolerance handed to the position search: 5.0 for board types 31, 40 and 41, else 2.0. The
// type is the master's, even when the channel sits on another board.
double PositionTolerance()
{
    const std::uint32_t type = MasterBoard().GetBoardType();
    return type == 31 || type == 40 || type == 41 ? 5.0 : 2.0;
}

// Flags are only raised here, never cleared, so a 1 left by an earlier entry survives a later
// search without corrections. The searches call this before they look at result.pass, so a failed
// search leaves its flags too.
void ApplyFlags(CCalRunContext& context, std::size_t flag, const CodeSearchResult& result)
{
    if (result.correction)
        context.correctionFlags[flag] = 1;
    if (result.codeWarning)
        context.codeWarningFlags[flag] = 1;
}

// The codes into effect, an acquisition, and the mean of the channel's record from first
// (count 0: the whole record).
double MeasureMean(CCalRunContext& context, const CalEntry& e, std::int32_t gain, std::int32_t offset,
                   std::int32_t position, std::uint32_t first, std::uint32_t count)
{
    // Checked before each trial code, so an abort ends the search at the next measurement. The
    // exception passes through the search and leaves the caller's code and pass as they were.
    ThrowWhenAborted(context);
    if (!PutCalCodes(context, e, gain, offset, position))
        throw Tchar_exception("Set DAC values failed.");
    // The acquisition must follow PutCalCodes, because the mean has to belong to the trial codes
    // and not to the ones before them.
    Acquire(context, 1, context.acquisitionsPerMeasurement, 10000);
    double mean = 0.0;
    WaveformStats(e.systemChannel, nullptr, nullptr, &mean, nullptr, nullptr, first, count);
    return mean;
}

} // namespace

// Searches the null-offset code by reading a voltage with the calibrator device instead of taking
// a mean from the channel's own record. The offset argument is both the starting code and the
// result, and it keeps its starting value when the search fails. Since pass is only ever cleared,
// the caller must set it to nonzero first and can let several searches share it.
void CCalRunContext::CalibrateNullOffset(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                                         std::int32_t coupling, std::int32_t gain, std::int32_t& offset,
                                         std::int32_t position, std::int32_t& pass, std::int32_t phase)
{
    const CalEntry e = MakeCalEntry(channel, range, impedance, coupling);
    CBoard& board = *e.board;
    const DacCodeRange codes = RequiredCodeRange(e, kvx::calibration_db_id_t::null_offset,
                                                 board.GetCalDacBits(), board.GetCalPolarity());
    RouteCalibrator(*this, e);
    CCalPlugin& analog = AnalogDevice(*this);
    // The device is put into voltage measurement once, before the search makes its first call to
    // measure.
    analog.PrepareVoltage();
    const auto measure = [&](std::int32_t code) {
        ThrowWhenAborted(*this);
        // Boards with databases get the trial code through store_6, and gain and position are not
        // written. On the other boards the trial code takes the offset place in PutCalCodes, with
        // gain and position held at the values passed in.
        const bool written =
            board.UsesBoardDatabases()
                ? board.WriteNullOffsetCalValue(kvx::calibration_db_location_t::store_6, ChannelOf(e),
                                                static_cast<kvx::input_range_t>(range),
                                                static_cast<kvx::impedance_t>(impedance),
                                                static_cast<kvx::coupling_t>(coupling), code)
                : PutCalCodes(*this, e, gain, code, position);
        if (!written)
            throw Tchar_exception("Set DAC values failed.");
        Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
        double volts = 0.0;
        bool outOfRange = false;
        analog.MeasureVoltage(volts, outOfRange);
        return volts;
    };
    // The search decides which codes to try and calls measure for each one. It works from the half
    // span of the range and the tolerance for this coupling.
    const CodeSearchResult result = SearchNullOffsetCode(SearchRulesOf(*this), codes, phase, offset,
                                                         e.halfSpan, OffsetToleranceFor(coupling), measure);
    ApplyFlags(*this, kNullOffsetFlag, result);
    if (result.pass)
        offset = result.code;
    else
        pass = 0;
}

// Finds the offset code from the mean of one window of the record, with gain and position held
// fixed. The unnamed double is ignored. As in the null-offset search, offset changes only on a
// pass and pass is only ever cleared.
void CCalRunContext::CalibrateOffset(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                                     std::int32_t coupling, double, std::int32_t gain, std::int32_t& offset,
                                     std::int32_t position, std::int32_t& pass)
{
    const CalEntry e = MakeCalEntry(channel, range, impedance, coupling);
    CBoard& board = *e.board;
    const DacCodeRange codes =
        RequiredCodeRange(e, kvx::calibration_db_id_t::offset, board.GetCalDacBits(), board.GetCalPolarity());
    RouteCalibrator(*this, e);
    // The clamps come before the casts because a negative value would turn into a huge unsigned
    // one. The count is kept at 1 or more since 0 means the whole record to MeasureMean: a
    // preTriggerEighth of -5 and a windowHalfWidth of 0 give first 0 and count 1.
    const auto first = static_cast<std::uint32_t>(std::max(preTriggerEighth, 0));
    const auto count = static_cast<std::uint32_t>(std::max(windowHalfWidth, 1));
    const auto measure = [&](std::int32_t code) {
        return MeasureMean(*this, e, gain, code, position, first, count);
    };
    const CodeSearchResult result = SearchOffsetCode(SearchRulesOf(*this), codes, offset, e.halfSpan,
                                                     OffsetToleranceFor(coupling), measure);
    ApplyFlags(*this, kOffsetFlag, result);
    if (result.pass)
        offset = result.code;
    else
        pass = 0;
}

// Varies only the position code until the mean comes close enough to expected. The code range uses
// the position DAC's own width and polarity, not those of the offset searches. The position
// argument holds the starting code and is replaced only on a pass.
void CCalRunContext::CalibratePosition(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                                       std::int32_t coupling, double expected, std::int32_t gain,
                                       std::int32_t offset, std::int32_t& position, std::int32_t& pass,
                                       std::int32_t phase)
{
    const CalEntry e = MakeCalEntry(channel, range, impedance, coupling);
    CBoard& board = *e.board;
    const DacCodeRange codes = RequiredCodeRange(e, kvx::calibration_db_id_t::position,
                                                 board.GetPositionDacBits(), board.GetCalPolarity2());
    RouteCalibrator(*this, e);
    // First 0 and count 0 average the whole record, unlike the offset search, which reads a
    // window.
    const auto measure = [&](std::int32_t code) { return MeasureMean(*this, e, gain, offset, code, 0, 0); };
    const CodeSearchResult result = SearchPositionCode(SearchRulesOf(*this), codes, phase, position, expected,
                                                       e.span, PositionTolerance(), measure);
    ApplyFlags(*this, kPositionFlag, result);
    if (result.pass)
        position = result.code;
    else
        pass = 0;
}

// Finds the gain code from a low and a high reading per trial code. The mode decides where the two
// readings come from: one record, two DC levels, two windows of a record, or the levels of a
// square wave. Offset and position codes stay fixed, while gain is the starting code and is
// replaced only on a pass.
void CCalRunContext::SearchGainCode(std::int32_t channel, std::int32_t range, std::int32_t impedance,
                                    std::int32_t coupling, double level, double offset, std::int32_t& gain,
                                    std::int32_t offsetCode, std::int32_t positionCode, std::int32_t& pass,
                                    std::int32_t mode)
{
    const CCalConfig& cal = CCalConfig::Instance();
    const CalEntry e = MakeCalEntry(channel, range, impedance, coupling);
    CBoard& board = *e.board;
    const DacCodeRange codes =
        RequiredCodeRange(e, kvx::calibration_db_id_t::gain, board.GetGainDacBits(), board.GetCalPolarity3());
    RouteCalibrator(*this, e);
    GainSearchSetup setup;
    setup.mode = mode;
    setup.level = level;
    setup.span = e.span;
    setup.bipolar = cal.UseBipolarSignals != 0;
    setup.signalLimit = signalLimit;
    // The wider tolerance depends on the master board. Type 32 gets it only in mode 0 and up to
    // revision 1.1 inclusive, so the same board in mode 1 is searched with 2.0.
    const std::uint32_t type = MasterBoard().GetBoardType();
    const kvu::version_pair_t revision = MasterBoard().GetBoardRevision();
    setup.tolerance = type == 31 || type == 40 || type == 41 ||
                              (type == 32 && mode == 0 && revision <= kvu::version_pair_t{1, 1})
                          ? 5.0
                          : 2.0;
    CCalPlugin& analog = AnalogDevice(*this);
    // Puts the trial gain into effect and acquires once. Whatever signal a mode needs must be set
    // before this is called.
    const auto acquire = [&](std::int32_t code) {
        ThrowWhenAborted(*this);
        if (!PutCalCodes(*this, e, code, offsetCode, positionCode))
            throw Tchar_exception("Set DAC values failed.");
        Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
    };
    const auto measure = [&](std::int32_t code) {
        GainReading reading;
        switch (mode) {
        case 0:
            // A single record supplies low, high and rms, so the three figures belong to the same
            // acquisition.
            acquire(code);
            WaveformStats(channel, &reading.low, &reading.high, nullptr, &reading.rms, nullptr, 0, 0);
            break;
        case 1:
            // The high reading is the mean at level + offset, the low one the mean at the opposite
            // level. With level 0.4 and offset 0.1 the high level is 0.5, and the low level is
            // -0.3 when bipolar or 0.1 when not.
            analog.SetDcLevel(impedance, level + offset);
            acquire(code);
            WaveformStats(channel, nullptr, nullptr, &reading.high, nullptr, nullptr, 0, 0);
            analog.SetDcLevel(impedance, setup.bipolar ? offset - level : offset);
            // The trial codes are still in effect and only the calibrator's level has changed, so
            // a plain acquisition is enough here.
            Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
            WaveformStats(channel, nullptr, nullptr, &reading.low, nullptr, nullptr, 0, 0);
            break;
        case 2: {
            acquire(code);
            // Both windows have this width and lie in the same record, low at preTriggerEighth and
            // high at windowStart. The minimum of 1 keeps a zero width from selecting the whole
            // record.
            const auto width = static_cast<std::uint32_t>(std::max(windowHalfWidth, 1));
            WaveformStats(channel, nullptr, nullptr, &reading.low, nullptr, nullptr,
                          static_cast<std::uint32_t>(std::max(preTriggerEighth, 0)), width);
            WaveformStats(channel, nullptr, nullptr, &reading.high, nullptr, nullptr,
                          static_cast<std::uint32_t>(std::max(windowStart, 0)), width);
            break;
        }
        case 3: {
            acquire(code);
            int overRange = 0;
            SquareWaveLevels(channel, offset, reading.high, reading.low, overRange);
            break;
        }
        default:
            // An unknown mode does not throw. Nothing is acquired, and the reading goes back to
            // the search marked invalid.
            LogPrintf("[1102] Unrecognized gain calibration mode.");
            reading.valid = false;
            break;
        }
        return reading;
    };
    // The leading :: is required: inside this method the plain name finds the member function,
    // which hides the free function that does the search.
    const CodeSearchResult result = ::SearchGainCode(SearchRulesOf(*this), codes, setup, gain, measure);
    ApplyFlags(*this, kGainFlag, result);
    if (result.pass)
        gain = result.code;
    else
        pass = 0;
}

// Tunes the varicap of one channel at a single range and impedance with DC coupling. A DC level is
// measured for display first, then a square wave is applied and each trial code is scored by
// counting samples. The search picks the next code from the scores so far, and the code it ends
// with is stored. Unsuitable combinations return without an error.
void CCalRunContext::CalibrateVaricap(std::int32_t channel)
{
    const CCalConfig& cal = CCalConfig::Instance();
    CBoard& master = MasterBoard();
    CBoard& board = BoardOfChannel(channel);
    const auto type = static_cast<kvx::board_type_t>(board.GetBoardType());
    std::int32_t impedance = 0;
    std::vector<kvx::input_range_t> ranges;
    // With all impedances selected, 1 MOhm is preferred, and 50 Ohm is used only when the board
    // has no 1 MOhm ranges. Otherwise the selected impedance is taken as it is.
    if (allImpedances) {
        ranges = kvu::supported_input_ranges(type, kvx::impedance_t::ohm_1M, false, board.GetBoardRevision());
        impedance = static_cast<std::int32_t>(kvx::to_c(kvx::impedance_t::ohm_1M));
        if (ranges.empty()) {
            ranges =
                kvu::supported_input_ranges(type, kvx::impedance_t::ohm_50, false, board.GetBoardRevision());
            impedance = static_cast<std::int32_t>(kvx::to_c(kvx::impedance_t::ohm_50));
        }
    } else {
        impedance = selectedImpedance;
        ranges = kvu::supported_input_ranges(type, kvx::from_c<kvx::impedance_t>(impedance), false,
                                             board.GetBoardRevision());
    }
    std::int32_t range = selectedInputRange;
    if (allInputRanges) {
        // An empty list matters only here, where the range must be picked from it. A range
        // selected by the user does not need the list.
        if (ranges.empty())
            throw std::runtime_error("Cannot find max input range from empty vector");
        // Starting below zero lets the first range win, and the strict comparison keeps the
        // earlier of two equally wide ones: spans of 2, 10 and 10 V select the first 10 V range.
        double widest = -1.0;
        for (const kvx::input_range_t r : ranges)
            if (kvx::input_range_pkpk_volts(r) > widest) {
                widest = kvx::input_range_pkpk_volts(r);
                range = static_cast<std::int32_t>(kvx::to_c(r));
            }
    }
    const CalEntry e =
        MakeCalEntry(channel, range, impedance, static_cast<std::int32_t>(kvx::coupling_t::dc));
    // Zero means the board sets no lower bound. Otherwise narrower ranges are skipped: with a 10 V
    // varicap range a 4 V range returns here, while a 10 V range goes on.
    if (const std::int32_t varicapRange = board.GetVaricapInputRange(); varicapRange != 0) {
        if (e.span < kvx::input_range_pkpk_volts(kvx::from_c<kvx::input_range_t>(varicapRange)))
            return;
    }
    RouteCalibrator(*this, e);
    SetupAcquisition(*this, 1, LowCrosstalkRate(master, 1));
    SetupTrigger(0, -1, -1, 0.0, e.onBoardChannel);
    ShowChannel(*this, channel, range, 0.0);
    // The selected impedance may not exist on this channel's board. Such a channel is left before
    // the log line is sent, so no line stays open without a verdict.
    bool supported = false;
    for (const kvx::impedance_t z : GetSupportedImpedances(board))
        supported = supported || static_cast<std::int32_t>(kvx::to_c(z)) == impedance;
    if (!supported)
        return;

    const std::string line =
        fmt::format("Calibrating varicap channel {} : {} : {} ... ", ChannelOf(e),
                    static_cast<kvx::impedance_t>(impedance), static_cast<kvx::input_range_t>(range));
    SendLogLine(line);
    SetupInputs(*this, range, impedance, e.coupling);
    CCalPlugin& analog = AnalogDevice(*this);
    // Half the span scaled by the percentage, moved by the range's offset. For 80 percent of a 2 V
    // span with no offset this is 0.8 / 2 * 2 = 0.8 V.
    const double level = cal.CalibrateLevel_percent / 100.0 * e.span * 0.5 + e.rangeOffset;
    analog.SetDcLevel(impedance, level);
    // This acquisition only supplies the mean for the display. It has to come before the square
    // wave replaces the DC level.
    Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
    double mean = 0.0;
    WaveformStats(channel, nullptr, nullptr, &mean, nullptr, nullptr, 0, 0);
    ShowChannel(*this, channel, range, mean);
    // The square wave stays on for all trial codes, so the scores differ by the code and not by
    // the signal.
    analog.SetWaveform(CALIBRATOR_WAVEFORM_SQUARE, impedance, 500.0, level, 0.0, 0.0, false);

    // The state carries the figures from one search call to the next. The step holds either the
    // next code to try or, once done is set, the final one.
    MinMedianSearchState search;
    MinMedianStep step;
    bool measured = true;
    {
        // The inner braces limit this scope to the trials, so it ends before the result is stored
        // and also when a trial throws.
        const CalibratingBoardScope calibrating(e.boardIndex);
        std::vector<std::uint16_t> samples;
        // The search is asked once before the first trial and again after each recorded figure.
        // The body must therefore add a figure for step.code before it loops.
        for (step = SearchMinMedianCode(search); !step.done; step = SearchMinMedianCode(search)) {
            ThrowWhenAborted(*this);
            if (trace)
                LogPrintf("Varicap value %d", step.code);
            const bool written =
                board.UsesBoardDatabases()
                    ? board.WriteVaricapCalValue(kvx::calibration_db_location_t::store_6, ChannelOf(e),
                                                 static_cast<kvx::input_range_t>(range),
                                                 static_cast<kvx::impedance_t>(impedance),
                                                 kvx::coupling_t::dc, step.code)
                    : board.StageCalValue(static_cast<std::uint32_t>(e.onBoardChannel), step.code);
            if (!written)
                throw Tchar_exception("Set DAC values failed");
            Acquire(*this, 1, acquisitionsPerMeasurement, 10000);
            // A record that cannot be read ends the trials without an exception. At that point
            // step.code is just a trial value, and the cleared measured flag keeps it from being
            // stored.
            if (!RecordSamples(channel, CConfig::Instance().SamplesPerRecord, samples)) {
                measured = false;
                break;
            }
            // Figures are appended per code, so a code that is tried more than once keeps every
            // count.
            search.figures[step.code].push_back(static_cast<double>(CountOutsideLevels(samples, 100)));
        }
    }
    if (measured) {
        std::uint8_t* image = EntryImage(*this, e);
        // A null image skips only the EEPROM trim. The database write and the pass message still
        // follow.
        if (image)
            board.SetEepromChannelTrim(*reinterpret_cast<CBoard::EepromImage*>(image),
                                       static_cast<std::int32_t>(e.channelBit), impedance, step.code);
        // The last code tried need not be the one chosen, so the chosen code is written again over
        // whatever the trials left in store_6.
        if (board.UsesBoardDatabases())
            board.WriteVaricapCalValue(
                kvx::calibration_db_location_t::store_6, ChannelOf(e), static_cast<kvx::input_range_t>(range),
                static_cast<kvx::impedance_t>(impedance), kvx::coupling_t::dc, step.code);
        LogPrintf("%sPass (%d)", line, step.code);
        SendLogLine("$P" + passText + "\n");
    } else {
        LogPrintf("%sFail", line);
        SendLogLine("$F" + failText + "\n");
        if (beepOnError)
            platform::MessageBeep(platform::kSimpleBeep);
    }
}
