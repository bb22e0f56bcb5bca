/*
 * Holds the main window's keyboard shortcuts as one constant table, each row pairing modifier
 * flags and a key code with a command id. MainAccelerators hands out a view of it; carrying out
 * the commands is left to the receiver.
 */
#include "mainwnd/Accelerators.h"

#include "mainwnd/CommandIds.h"

namespace {

using namespace platform;

// FVIRTKEY is in all three combinations, so keys are matched as virtual-key codes and not as typed
// characters.
constexpr std::uint8_t V = FVIRTKEY;
constexpr std::uint8_t VC = FVIRTKEY | FCONTROL;
constexpr std::uint8_t VS = FVIRTKEY | FSHIFT;

// Virtual-key codes of the keys the table uses.
constexpr std::uint16_t VK_PRIOR = 0x21;
// Page Down; VK_PRIOR above is Page Up.
constexpr std::uint16_t VK_NEXT = 0x22;
constexpr std::uint16_t VK_END = 0x23;
constexpr std::uint16_t VK_HOME = 0x24;
constexpr std::uint16_t VK_LEFT = 0x25;
constexpr std::uint16_t VK_UP = 0x26;
constexpr std::uint16_t VK_RIGHT = 0x27;
constexpr std::uint16_t VK_DOWN = 0x28;
constexpr std::uint16_t VK_DELETE = 0x2E;
// Function keys are numbered consecutively from F1 at 0x70, so VK_F(10) is 0x70 + 10 - 1 = 0x79.
// The cast is needed because the sum is computed as int.
constexpr std::uint16_t VK_F(int n)
{
    return static_cast<std::uint16_t>(0x70 + n - 1);
}

constexpr Accelerator kTable[] = {
    {VC, 'O', cmd::FileOpen},
    {VC, 'S', cmd::FileSaveAs},
    {VC, 'P', cmd::FilePrint},
    {VC, 'C', cmd::EditCopyScreen},
    {V, VK_DELETE, cmd::EditClearAcquisition},
    {VC, 'F', cmd::EditFind},
    {VC, 'U', cmd::ViewFullScreen},
    {VC, 'R', cmd::ViewBrowseRecords},
    {VC, 'B', cmd::ViewBrowseFile},
    {VC, 'V', cmd::ViewNextMode},
    {V, VK_F(10), cmd::ConfigurePreferences},
    {VS, 'V', cmd::CursorsHideVertical},
    {VS, 'H', cmd::CursorsShowHorizontal},
    // Input cursors: 1..9 and 0 for channels 1..10, Shift+1..Shift+6 for 11..16.
    {V, '1', cmd::CursorsInput.At(0)},
    {V, '2', cmd::CursorsInput.At(1)},
    {V, '3', cmd::CursorsInput.At(2)},
    {V, '4', cmd::CursorsInput.At(3)},
    {V, '5', cmd::CursorsInput.At(4)},
    {V, '6', cmd::CursorsInput.At(5)},
    {V, '7', cmd::CursorsInput.At(6)},
    {V, '8', cmd::CursorsInput.At(7)},
    {V, '9', cmd::CursorsInput.At(8)},
    {V, '0', cmd::CursorsInput.At(9)},
    {VS, '1', cmd::CursorsInput.At(10)},
    {VS, '2', cmd::CursorsInput.At(11)},
    {VS, '3', cmd::CursorsInput.At(12)},
    {VS, '4', cmd::CursorsInput.At(13)},
    {VS, '5', cmd::CursorsInput.At(14)},
    {VS, '6', cmd::CursorsInput.At(15)},
    // Math cursors A..H, reference cursors R..Y.
    {V, 'A', cmd::CursorsMath.At(0)},
    {V, 'B', cmd::CursorsMath.At(1)},
    {V, 'C', cmd::CursorsMath.At(2)},
    {V, 'D', cmd::CursorsMath.At(3)},
    {V, 'E', cmd::CursorsMath.At(4)},
    {V, 'F', cmd::CursorsMath.At(5)},
    {V, 'G', cmd::CursorsMath.At(6)},
    {V, 'H', cmd::CursorsMath.At(7)},
    {V, 'R', cmd::CursorsReference.At(0)},
    {V, 'S', cmd::CursorsReference.At(1)},
    {V, 'T', cmd::CursorsReference.At(2)},
    {V, 'U', cmd::CursorsReference.At(3)},
    {V, 'V', cmd::CursorsReference.At(4)},
    {V, 'W', cmd::CursorsReference.At(5)},
    {V, 'X', cmd::CursorsReference.At(6)},
    {V, 'Y', cmd::CursorsReference.At(7)},
    {V, 'I', cmd::BoardInformation},
    {V, VK_F(4), cmd::BoardInformation},
    {V, VK_F(9), cmd::ToolsSpectrumInformation},
    {V, VK_F(7), cmd::ToolsPowerMonitor},
    {VC, VK_F(5), cmd::ToolsRegisters},
    {VC, VK_F(6), cmd::ToolsDacVca},
    {VC, VK_F(7), cmd::ToolsRelay},
    {V, VK_F(8), cmd::ToolsStreamToDiskKey},
    {VC, VK_F(8), cmd::ToolsAuxIo.At(0)},
    {VC, VK_F(12), cmd::ToolsDebugFlags},
    {V, VK_F(12), cmd::ToolsPulseMeasurement},
    {VC, VK_F(3), cmd::ToolsLogWindow},
    {V, VK_F(5), cmd::ToolsCoprocessorSelected},
    {V, VK_F(6), cmd::ToolsRepeatCalibration},
    {V, VK_DOWN, cmd::RecordPrevious},
    {V, VK_UP, cmd::RecordNext},
    {VC, VK_DOWN, cmd::RecordFirst},
    {VC, VK_UP, cmd::RecordLast},
    {V, VK_LEFT, cmd::ScrollDivisionLeft},
    {V, VK_RIGHT, cmd::ScrollDivisionRight},
    {V, VK_NEXT, cmd::ScrollPageLeft},
    {V, VK_PRIOR, cmd::ScrollPageRight},
    {VC, VK_LEFT, cmd::ScrollToStart},
    {VC, VK_RIGHT, cmd::ScrollToEnd},
    {V, VK_HOME, cmd::ScrollTriggerCentred},
    {V, VK_END, cmd::ScrollEnd},
};

} // namespace

// The span points at a constant with static storage, so it stays valid for the whole run, and its
// length follows the table when rows are added.
std::span<const platform::Accelerator> MainAccelerators()
{
    return kTable;
}
