#pragma once

// The contract between KorvelDSO and its acquisition plugins. Plugin libraries include this
// header alone: it refers to nothing of the program but the message layer's window handle and
// the board's records, which cross the boundary by pointer.
//
// The records below cross the library boundary, so their byte layouts are fixed (x86-64,
// little-endian, 8-byte pointers). Texts are UTF-16 (char16_t), NUL-terminated; the logging
// function takes a UTF-8 printf format with the Windows rules of the program's log.

#include "platform/Messages.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct BOARD_SETTINGS;
class CCaptureBuffer;

// The one export of a plugin library: (command, the command's data) -> result.
#define KORVEL_PLUGIN_ENTRY_NAME "KorvelPlugin"
using KorvelPluginFunction = std::int32_t (*)(std::uint32_t command, void* data);

#define KORVEL_PLUGIN_EXPORT __attribute__((visibility("default")))

// Declared here so that a plugin's definition is exported with C linkage; the host binds the
// entry by name and never calls this declaration.
extern "C" KORVEL_PLUGIN_EXPORT std::int32_t KorvelPlugin(std::uint32_t command, void* data);

// Commands. Which thread sends each, and when:
//   0-4 the acquisition worker during a run (3 also the UI thread when a capture file is played
//   back); 5-13 the UI thread (9 the thread of the command that failed).
enum : std::uint32_t
{
    PLUGIN_BEGIN_ACQUISITION = 0, // PLUGIN_BEGIN_PARAMS*, at the start of every run
    PLUGIN_APPLY_SETTINGS = 1,    // BOARD_SETTINGS* of one board, writable
    PLUGIN_BEFORE_CAPTURE = 2,    // PLUGIN_BEFORE_CAPTURE_PARAMS*, per board before the capture
    PLUGIN_DISPLAY_CAPTURE = 3,   // CCaptureBuffer* of one board, writable
    PLUGIN_END_ACQUISITION = 4,   // null, after the last state of a run
    PLUGIN_GET_INFO = 5,          // PLUGIN_INFO*, zeroed; right after PLUGIN_OPEN
    PLUGIN_CONFIGURE = 6,         // PLUGIN_CONFIGURE_PARAMS*
    PLUGIN_OPEN = 7,              // PLUGIN_OPEN_PARAMS*, first call after loading
    PLUGIN_CLOSE = 8,             // null, before the library is unloaded
    PLUGIN_GET_LAST_ERROR = 9,    // char16_t[PLUGIN_ERROR_TEXT_LENGTH]
    PLUGIN_FILE_SAVED = 10,       // const char16_t* full path of a finished capture file
    PLUGIN_ENABLE = 11,           // null
    PLUGIN_DISABLE = 12,          // null
    PLUGIN_GET_FILE_NAME = 13,    // char16_t[PLUGIN_FILE_NAME_LENGTH], zeroed
};

// Results. For the commands sent through the host's guarded call (0-4, 10, 13) NOT_HANDLED
// counts as OK; PLUGIN_OPEN and PLUGIN_GET_INFO must answer exactly PLUGIN_OK.
enum : std::int32_t
{
    PLUGIN_NOT_HANDLED = -1,
    PLUGIN_FAILED = 0,
    PLUGIN_OK = 1,
    PLUGIN_WAIT = 2,             // PLUGIN_BEFORE_CAPTURE: ask again later (3 acts the same)
    PLUGIN_NO_DISPLAY = 3,       // PLUGIN_DISPLAY_CAPTURE: do not draw this capture
    PLUGIN_STOP_ACQUISITION = 4, // PLUGIN_BEFORE_CAPTURE: end the run
};

// PLUGIN_INFO flags.
enum : std::uint32_t
{
    PLUGIN_HAS_CONFIGURE = 1, // the plugin has a configuration dialog (PLUGIN_CONFIGURE)
};

// Lengths in char16_t units of the text buffers the host hands over, terminator included.
inline constexpr std::size_t PLUGIN_ERROR_TEXT_LENGTH = 256;
inline constexpr std::size_t PLUGIN_FILE_NAME_LENGTH = 260;

// The program's log (LogPrintfV): one line per call, from any thread, while the plugin is loaded.
using PLUGIN_LOG_FUNCTION = void (*)(const char* format, std::va_list args);

struct PLUGIN_OPEN_PARAMS
{
    std::uint32_t Size;             // sizeof(PLUGIN_OPEN_PARAMS)
    std::uint32_t LanguageId;       // the user-interface language id (12 = French)
    const char16_t* UserDataFolder; // ends with '/'; valid during the call only
    PLUGIN_LOG_FUNCTION LogPrintfV; // valid while the plugin is loaded
    platform::HWND MainWindow;      // null when there is none
    std::uint32_t ProgressMessage;  // registered id of WM_DSO_PROGRESS
    std::uint32_t ProductVersionMS; // major << 16 | minor
    std::uint32_t ProductVersionLS; // build << 16 | revision
    std::uint32_t SystemId;         // setting SystemId
    std::uint32_t BoardCount;       // setting BoardCount
    std::uint32_t Simulated;        // 1 when the open board system is simulated
    std::uint32_t MasterBoardKind;  // 0 when no board is open
    // The driver's register-access code (a registry-store value), for plugins that read board
    // registers themselves; others ignore it.
    std::uint32_t RegisterAccessCode;
    std::uint8_t Reserved[8];
};

// The host copies the texts as soon as PLUGIN_GET_INFO returns.
struct PLUGIN_INFO
{
    std::uint32_t Size; // written by the plugin; not read by the host
    std::uint32_t Reserved0;
    const char16_t* Name;    // null: the library's file name is shown
    const char16_t* Version; // used when the library has no file version text
    const char16_t* Description;
    std::uint32_t Flags; // PLUGIN_HAS_CONFIGURE
    std::uint8_t Reserved[36];
};

struct PLUGIN_BEGIN_PARAMS
{
    const char16_t* UserDataFolder; // as in PLUGIN_OPEN_PARAMS
    std::uint32_t SystemId;
    std::uint32_t ChannelsPerBoard;
    std::uint32_t BoardCount;
    std::uint32_t Reserved;
};

struct PLUGIN_BEFORE_CAPTURE_PARAMS
{
    std::uint32_t WaitMs;   // out: remaining wait after PLUGIN_WAIT; 0 on entry
    std::uint32_t Board;    // 1-based, the master is 1
    CCaptureBuffer* Buffer; // the buffer this board's capture will fill, writable
    std::uint8_t Reserved[32];
};

// A plugin relies on these 24 bytes only; hosts pass zeroed records at least this long.
struct PLUGIN_CONFIGURE_PARAMS
{
    platform::HWND Parent; // the Plugins dialog, or the main window
    std::uint8_t Reserved[16];
};

// Requests a plugin may send (platform::SendMessage, any thread) with ProgressMessage to
// MainWindow; the answer is 1 when the main window handled it.
enum : std::uintptr_t
{
    PROGRESS_CLOSE = 0,        // lParam ignored
    PROGRESS_OPEN = 1,         // lParam const char16_t* title; with a Cancel button
    PROGRESS_SET_POS = 2,      // lParam percent 0..100
    PROGRESS_SET_TEXT = 3,     // lParam const char16_t* text
    PROGRESS_QUERY_CANCEL = 4, // lParam std::int32_t*: 1 when cancelled; answer 0 without window
    PROGRESS_MESSAGE_BOX = 5,  // lParam const char16_t* text of an information box
    PROGRESS_SHOW_LOG = 6,     // lParam ignored
    PROGRESS_CLEAR_LOG = 7,    // lParam ignored
};

static_assert(sizeof(void*) == 8, "the plugin records are laid out for 64-bit pointers");
static_assert(sizeof(PLUGIN_OPEN_PARAMS) == 72);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, LanguageId) == 4);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, UserDataFolder) == 8);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, LogPrintfV) == 16);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, MainWindow) == 24);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, ProgressMessage) == 32);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, ProductVersionMS) == 36);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, ProductVersionLS) == 40);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, SystemId) == 44);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, BoardCount) == 48);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, Simulated) == 52);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, MasterBoardKind) == 56);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, RegisterAccessCode) == 60);
static_assert(offsetof(PLUGIN_OPEN_PARAMS, Reserved) == 64);
static_assert(sizeof(PLUGIN_INFO) == 72);
static_assert(offsetof(PLUGIN_INFO, Name) == 8);
static_assert(offsetof(PLUGIN_INFO, Version) == 16);
static_assert(offsetof(PLUGIN_INFO, Description) == 24);
static_assert(offsetof(PLUGIN_INFO, Flags) == 32);
static_assert(offsetof(PLUGIN_INFO, Reserved) == 36);
static_assert(sizeof(PLUGIN_BEGIN_PARAMS) == 24);
static_assert(offsetof(PLUGIN_BEGIN_PARAMS, SystemId) == 8);
static_assert(offsetof(PLUGIN_BEGIN_PARAMS, ChannelsPerBoard) == 12);
static_assert(offsetof(PLUGIN_BEGIN_PARAMS, BoardCount) == 16);
static_assert(offsetof(PLUGIN_BEGIN_PARAMS, Reserved) == 20);
static_assert(sizeof(PLUGIN_BEFORE_CAPTURE_PARAMS) == 48);
static_assert(offsetof(PLUGIN_BEFORE_CAPTURE_PARAMS, Board) == 4);
static_assert(offsetof(PLUGIN_BEFORE_CAPTURE_PARAMS, Buffer) == 8);
static_assert(offsetof(PLUGIN_BEFORE_CAPTURE_PARAMS, Reserved) == 16);
static_assert(sizeof(PLUGIN_CONFIGURE_PARAMS) == 24);
