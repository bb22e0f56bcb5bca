/*
 * Resolves a system channel and its input settings to a board entry, and reads and writes that
 * entry's calibration codes. MakeCalEntry builds the CalEntry that the read, write and routing
 * functions take. Codes live either in the board's databases or in 512-byte EEPROM images held by
 * the run context, and UsesBoardDatabases decides which. CalibratingBoardScope marks the board
 * being calibrated and sets a debug flag for as long as the object lives.
 */
#include "calibration/engine/CalEntry.h"

#include "board/Board.h"
#include "board/BoardSettings.h"
#include "board/BoardSystem.h"
#include "calibration/engine/CalRunContext.h"
#include "calibration/engine/DacCodeSearch.h"
#include "calibration/engine/MeasurementHelpers.h"
#include "calibration/engine/OnUiThread.h"
#include "calibration/engine/VerificationSteps.h"
#include "calibration/wizard/CalConfig.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/Tchar_exception.h"
#include "kvx/Calibration.h"
#include "kvx/Electrical.h"

#include <array>
#include <cstddef>
#include <utility>

CalEntry MakeCalEntry(int systemChannel, std::int32_t range, std::int32_t impedance, std::int32_t coupling)
{
    CalEntry entry;
    // The master board's channel count is used for the split, so the boards are taken to have
    // equally many channels.
    const BoardChannel at = SplitSystemChannel(systemChannel, MasterBoard().GetChannelCount());
    entry.board = &SystemBoard(at.board);
    entry.boardIndex = at.board;
    entry.systemChannel = systemChannel;
    entry.onBoardChannel = at.channel;
    // The bit counts within the board, not across the system: index 1 gives 2 on whichever board
    // it lies.
    entry.channelBit = 1u << at.channel;
    entry.range = range;
    entry.impedance = impedance;
    entry.coupling = coupling;
    const auto r = kvx::from_c<kvx::input_range_t>(range);
    entry.span = kvx::input_range_pkpk_volts(r);
    entry.halfSpan = entry.span / 2.0;
    entry.rangeOffset = kvx::input_range_offset_volts(r);
    return entry;
}

void ReadCalCodes(const CCalRunContext& context, const CalEntry& entry, std::int32_t& gain,
                  std::int32_t& offset, std::int32_t& position, const char* failure)
{
    const std::uint8_t* image = EntryImage(context, entry);
    int g = 0;
    int o = 0;
    int p = 0;
    // A missing image and a failed lookup end in the same exception, with the caller's text. The
    // outputs are assigned only after success, so they keep their values on a throw.
    if (!image || !entry.board->GetCalTableEntry(*reinterpret_cast<const CBoard::EepromImage*>(image),
                                                 static_cast<int>(entry.channelBit), entry.range,
                                                 entry.impedance, entry.coupling, g, o, p))
        throw Tchar_exception(failure);
    gain = g;
    offset = o;
    position = p;
}

bool PutCalCodes(const CCalRunContext& context, const CalEntry& entry, std::int32_t gain, std::int32_t offset,
                 std::int32_t position)
{
    // Exchanges the local copies only; the caller's values stay. ReadCalCodes does no such
    // exchange.
    if (context.swapOffsetPosition)
        std::swap(offset, position);
    CBoard& board = *entry.board;
    // The database is addressed by channel bit and the full input setting, while staging takes the
    // channel's index on its board and the codes alone.
    if (board.UsesBoardDatabases())
        return board.WriteCalTableEntryToDb(
            kvx::calibration_db_location_t::store_6, static_cast<kvx::channel_t>(entry.channelBit),
            static_cast<kvx::input_range_t>(entry.range), static_cast<kvx::impedance_t>(entry.impedance),
            static_cast<kvx::coupling_t>(entry.coupling), gain, offset, position);
    return board.StageCalTableEntry(static_cast<std::uint32_t>(entry.onBoardChannel), gain, offset, position);
}

std::uint8_t* EntryImage(const CCalRunContext& context, const CalEntry& entry)
{
    // A stand-by buffer for boards with databases: ReadCalCodes needs a non-null image to go on to
    // the lookup. Being thread_local, it is not shared between threads.
    static thread_local std::array<std::uint8_t, 512> unused{};
    if (entry.board->UsesBoardDatabases())
        return unused.data();
    if (!context.eepromImages)
        return nullptr;
    // Images lie one after another in board order, so board 2 starts at byte 1024.
    return context.eepromImages + static_cast<std::size_t>(entry.boardIndex) * 512;
}

CodeSearchRules SearchRulesOf(const CCalRunContext& context)
{
    CodeSearchRules rules;
    rules.interpolation = context.interpolation != 0;
    rules.jumpLimit = context.jumpLimit;
    rules.minimumJump = context.minimumJump;
    rules.damping = context.damping;
    rules.trace = context.trace != 0;
    rules.warningPercent = CCalConfig::Instance().DacWarningThreshold_percent;
    return rules;
}

void RouteCalibrator(const CCalRunContext& context, const CalEntry& entry)
{
    SetSwitchPaths(context, {{1, kChannelConnector}, {10, 26}}, entry.systemChannel);
}

void ThrowWhenAborted(const CCalRunContext& context)
{
    if (context.AbortRequested())
        throw Tchar_exception("Calibration aborted");
}

namespace {

constexpr std::uint32_t kCalibrationDebugBit = 0x8;

// Every board's settings published again, so that their next configuration sees the debug flags.
void PublishBoardSettings()
{
    if (CBoardSystem* system = CGlobal::Instance().m_boardSystem.get())
        for (int i = 0; i < system->GetBoardCount(); ++i)
            if (CBoard* board = system->GetBoard(i))
                board->GetSettings().PublishSnapshot();
}

} // namespace

CalibratingBoardScope::CalibratingBoardScope(int boardIndex, Exit exit) : m_exit(exit)
{
    OnUiThread([boardIndex, exit] {
        CConfig::Instance().DebugFlags |= kCalibrationDebugBit;
        // Stored as index + 1 because 0 stands for no board, which is what the destructor sets.
        CBoardSettings::SetCalibratingBoard(static_cast<std::uint32_t>(boardIndex + 1));
        // Publishing comes after both writes, so the snapshots are taken with the flag set.
        if (exit == kKeepBoard)
            PublishBoardSettings();
    });
}

CalibratingBoardScope::~CalibratingBoardScope()
{
    const auto clear = [exit = m_exit] {
        CConfig::Instance().DebugFlags &= ~kCalibrationDebugBit;
        // With kKeepBoard the board number outlives the scope, and only the debug flag is
        // withdrawn.
        if (exit == kClearBoard)
            CBoardSettings::SetCalibratingBoard(0);
    };
    // A destructor must not let an exception out, least of all while another one is unwinding.
    // Running clear a second time does no harm, since it only resets values.
    try {
        OnUiThread([&clear, exit = m_exit] {
            clear();
            if (exit == kKeepBoard)
                PublishBoardSettings();
        });
    } catch (...) {
        // The UI thread is gone: no acquisition follows that could read the flag.
        clear();
    }
}
