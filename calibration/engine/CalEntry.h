#pragma once

#include <cstdint>

class CBoard;
class CCalRunContext;
struct CodeSearchRules;

// One table entry being calibrated: a system channel with its own board and on-board channel,
// and the input range, impedance and coupling (driver values).
struct CalEntry
{
    CBoard* board = nullptr;
    int boardIndex = 0;
    int systemChannel = 0;
    int onBoardChannel = 0;
    std::uint32_t channelBit = 1;
    std::int32_t range = 0;
    std::int32_t impedance = 0;
    std::int32_t coupling = 0;
    double halfSpan = 0.0;    // H: half the range's peak-to-peak volts
    double span = 0.0;        // the peak-to-peak volts
    double rangeOffset = 0.0; // O: the range's offset volts
};

// Throws Tchar_exception "No board." when the channel's board is missing.
CalEntry MakeCalEntry(int systemChannel, std::int32_t range, std::int32_t impedance, std::int32_t coupling);

// Reads the entry's three codes from the run's EEPROM image of its board, or from the board's
// databases; Tchar_exception failure when they cannot be read.
void ReadCalCodes(const CCalRunContext& context, const CalEntry& entry, std::int32_t& gain,
                  std::int32_t& offset, std::int32_t& position, const char* failure);

// Puts the three codes into effect on the entry's board: through the database writer on boards
// that use their databases, else staged for the next configuration; with the context's swap
// the offset and position codes exchange their slots. False when the write failed.
bool PutCalCodes(const CCalRunContext& context, const CalEntry& entry, std::int32_t gain, std::int32_t offset,
                 std::int32_t position);

// The run's EEPROM image of the entry's board (a zeroed stand-in on database boards, which
// never read it); null when the run has no images.
std::uint8_t* EntryImage(const CCalRunContext& context, const CalEntry& entry);

// The searches' rules of the run.
CodeSearchRules SearchRulesOf(const CCalRunContext& context);

// The calibrator's output and sync routed to the entry's channel connector and the trigger
// input.
void RouteCalibrator(const CCalRunContext& context, const CalEntry& entry);

// Tchar_exception "Calibration aborted" when the run was asked to stop.
void ThrowWhenAborted(const CCalRunContext& context);

// While it lives the settings' calibration bit of DebugFlags (8) is set and the board under
// calibration is the given one (system board index), so that the board applies the staged
// codes when it is configured; the bit is cleared on every way out. kClearBoard clears the board
// with it; kKeepBoard keeps the board named and publishes every board's settings on both ends,
// so that the boards see the bit as it stands before the next run publishes them.
class CalibratingBoardScope
{
public:
    enum Exit
    {
        kClearBoard,
        kKeepBoard
    };
    explicit CalibratingBoardScope(int boardIndex, Exit exit = kClearBoard);
    ~CalibratingBoardScope();
    CalibratingBoardScope(const CalibratingBoardScope&) = delete;
    CalibratingBoardScope& operator=(const CalibratingBoardScope&) = delete;

private:
    const Exit m_exit;
};
