#pragma once

#include "platform/Messages.h"

#include <cstdint>

// A fixed message number, not registered: the log's copy of a line for the main window,
// posted twice per line: wParam 1 with the time prefix, then wParam 0 with the line text.
// lParam is the UTF-8 text (const char*), valid during the call.
inline constexpr std::uint32_t WM_DSO_LOG_LINE = platform::WM_USER + 0x203;
static_assert(WM_DSO_LOG_LINE == 0x603);

// The calibration engine's requests to the main window, sent with fixed numbers: start an
// acquisition (wParam records, lParam count) and save the display image (lParam const
// char16_t* path).
inline constexpr std::uint32_t WM_DSO_START_ACQUISITION = platform::WM_USER + 0x202;
inline constexpr std::uint32_t WM_DSO_SAVE_IMAGE = platform::WM_USER + 0x204;
static_assert(WM_DSO_START_ACQUISITION == 0x602 && WM_DSO_SAVE_IMAGE == 0x604);

// A wizard's worker to its sheet, sent (the worker waits): wParam 0 the number of steps in
// lParam, 1 one step done, 2 a status text, 3 a log line (lParam const char* UTF-8, valid
// during the call).
inline constexpr std::uint32_t WM_WIZARD_PROGRESS = platform::WM_USER + 0x100;
static_assert(WM_WIZARD_PROGRESS == 0x500);
