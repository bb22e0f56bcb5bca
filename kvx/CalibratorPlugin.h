#pragma once

// The calibrator plugin contract: the one entry every calibrator plugin exports, its command and
// result codes and its records. Shared by the calibration wizard's host, the plugin libraries and
// the built-in simulated calibrator; records and codes only, no code of either side.
//
// Records are packed to 4 bytes (doubles may sit at offsets that are not multiples of 8),
// little-endian, 32-bit integers, 64-bit pointers. The host zeroes a record before it sets the
// inputs of a call. Texts are wide (char16_t), zero-terminated.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

extern "C" {

enum CALIBRATOR_COMMAND : std::uint32_t
{
    CALIBRATOR_OPEN = 0,
    CALIBRATOR_CLOSE = 1,
    CALIBRATOR_CONFIGURE = 2,
    CALIBRATOR_IDENTIFY = 3,
    CALIBRATOR_RESET = 4,
    CALIBRATOR_GET_WAVEFORM_LIMITS = 5,
    CALIBRATOR_SET_WAVEFORM = 6,
    CALIBRATOR_GET_DC_LIMITS = 7,
    CALIBRATOR_SET_DC_LEVEL = 8,
    CALIBRATOR_GET_TRIGGER_LIMITS = 9,
    CALIBRATOR_SET_TRIGGER = 10,
    CALIBRATOR_PREPARE_IMPEDANCE = 11,
    CALIBRATOR_MEASURE_IMPEDANCE = 12,
    CALIBRATOR_PREPARE_CAPACITANCE = 13,
    CALIBRATOR_MEASURE_CAPACITANCE = 14,
    CALIBRATOR_PREPARE_VOLTAGE = 15,
    CALIBRATOR_MEASURE_VOLTAGE = 16,
    CALIBRATOR_GET_SWITCH_INFO = 17,
    CALIBRATOR_SET_SWITCH_PATHS = 18,
    CALIBRATOR_GET_FILTERS = 19,
    CALIBRATOR_SET_FILTER = 20,
    CALIBRATOR_GET_POWER_LIMITS = 21,
    CALIBRATOR_MEASURE_POWER = 22,
    CALIBRATOR_GET_DEVICES = 23,
};

enum CALIBRATOR_RESULT : std::int32_t
{
    CALIBRATOR_OK = 0,
    CALIBRATOR_ERROR = 1,
    CALIBRATOR_UNSUPPORTED_COMMAND = 2,
    CALIBRATOR_UNSUPPORTED_PARAMETER = 3,
    CALIBRATOR_ABORTED = 4,
    CALIBRATOR_IO_ERROR = 5,
    CALIBRATOR_EXCEPTION = 6,
};

enum CALIBRATOR_WAVEFORM : std::int32_t
{
    CALIBRATOR_WAVEFORM_SINE = 0,
    CALIBRATOR_WAVEFORM_SQUARE = 1,
    CALIBRATOR_WAVEFORM_RAMP = 2,
    CALIBRATOR_WAVEFORM_TRIANGLE = 3,
    // A single pulse of a given width; the only code with pulse-width limits.
    CALIBRATOR_WAVEFORM_PULSE = 4,
};

// Bits 0-15 the year (signed 16-bit), 16-23 the month (1-12), 24-31 the day (1-31).
typedef std::uint32_t CALIBRATOR_DATE;

// The host's log function: a UTF-8 printf-style format (the program's format rules) and its
// argument list, one line. Plugins convert their wide texts before logging them.
typedef void (*CALIBRATOR_LOG_FUNCTION)(const char* format, std::va_list args);

// The entry: a command code and the command's record (null for commands without one).
typedef std::int32_t (*CALIBRATOR_PLUGIN_ENTRY)(std::uint32_t command, void* record);

#pragma pack(push, 4)

struct CALIBRATOR_OPEN_PARAMS
{
    std::uint32_t size; // 188
    std::uint32_t languageId;
    // The user data folder followed by the plugins' folder, ending in "/"; valid during the call.
    const char16_t* dataFolder;
    CALIBRATOR_LOG_FUNCTION logFunction;
    void* ownerWindow;
    std::uint32_t promptMessage;
    std::uint32_t hostVersionMS;
    std::uint32_t hostVersionLS;
    std::uint8_t reserved[132];
    std::uint32_t versionMajor; // out; at least 3
    std::uint32_t versionMinor;
    std::uint32_t versionPatch;
};

// Manufacturer, model, serial number, each followed by a comma, then optional further text.
struct CALIBRATOR_IDENTITY_TEXT
{
    char16_t text[260];
};

struct CALIBRATOR_LIMITS
{
    std::int32_t waveform;
    std::int32_t highImpedance;
    double frequency;
    double minFrequency;
    double maxFrequency;
    double minAmplitude; // Vpp
    double maxAmplitude;
    double minLevel; // V
    double maxLevel;
    double triggerFrequency;
    double minPulseWidth; // s
    double maxPulseWidth;
    double minPower; // W
    double maxPower;
};

struct CALIBRATOR_SIGNAL
{
    std::int32_t waveform;
    std::int32_t highImpedance;
    double frequency;
    double amplitude; // Vpp
    double level;     // DC offset, DC level or trigger level, V
    double triggerFrequency;
    double pulseWidth;
    std::int32_t negatePulse;
    std::int32_t reserved;
};

struct CALIBRATOR_MEASUREMENT
{
    std::int32_t highImpedance;
    std::int32_t inputRange; // driver input-range id of the channel under test
    double impedance;        // ohm
    double capacitance;      // F
    std::int32_t outOfRange;
    double voltage; // V
    double frequency;
    double power; // W
    std::uint8_t reserved[8];
};

struct CALIBRATOR_SWITCH_PATH
{
    std::int32_t input;
    std::int32_t output;
};

struct CALIBRATOR_SWITCH_MATRIX
{
    std::int32_t inputs[256];
    std::int32_t outputs[256];
    // A {0, 0} path ends the list; 256 paths have no end mark.
    CALIBRATOR_SWITCH_PATH paths[256];
};

struct CALIBRATOR_FILTER
{
    std::int32_t type; // 0 ends a list, 1 straight through, 2 a filter of two frequencies
    double frequency1;
    double frequency2;
};

struct CALIBRATOR_FILTER_LIST
{
    CALIBRATOR_FILTER filters[256];
    CALIBRATOR_FILTER selected;
};

struct CALIBRATOR_DEVICE
{
    const char* name; // valid while the plugin is loaded
    CALIBRATOR_DATE calibrationDate;
    CALIBRATOR_DATE dueDate;
};

struct CALIBRATOR_DEVICE_LIST
{
    std::int32_t count; // 0 to 10
    CALIBRATOR_DEVICE devices[10];
};

#pragma pack(pop)

} // extern "C"

static_assert(sizeof(void*) == 8, "the records carry 64-bit pointers");
static_assert(sizeof(CALIBRATOR_OPEN_PARAMS) == 188);
static_assert(offsetof(CALIBRATOR_OPEN_PARAMS, dataFolder) == 8);
static_assert(offsetof(CALIBRATOR_OPEN_PARAMS, promptMessage) == 32);
static_assert(offsetof(CALIBRATOR_OPEN_PARAMS, reserved) == 44);
static_assert(offsetof(CALIBRATOR_OPEN_PARAMS, versionMajor) == 176);
static_assert(sizeof(CALIBRATOR_IDENTITY_TEXT) == 520);
static_assert(sizeof(CALIBRATOR_LIMITS) == 104);
static_assert(offsetof(CALIBRATOR_LIMITS, minPower) == 88);
static_assert(sizeof(CALIBRATOR_SIGNAL) == 56);
static_assert(offsetof(CALIBRATOR_SIGNAL, negatePulse) == 48);
static_assert(sizeof(CALIBRATOR_MEASUREMENT) == 60);
static_assert(offsetof(CALIBRATOR_MEASUREMENT, outOfRange) == 24);
static_assert(offsetof(CALIBRATOR_MEASUREMENT, voltage) == 28);
static_assert(offsetof(CALIBRATOR_MEASUREMENT, power) == 44);
static_assert(sizeof(CALIBRATOR_SWITCH_MATRIX) == 4096);
static_assert(offsetof(CALIBRATOR_SWITCH_MATRIX, paths) == 2048);
static_assert(sizeof(CALIBRATOR_FILTER) == 20);
static_assert(offsetof(CALIBRATOR_FILTER, frequency1) == 4);
static_assert(sizeof(CALIBRATOR_FILTER_LIST) == 5140);
static_assert(offsetof(CALIBRATOR_FILTER_LIST, selected) == 5120);
static_assert(sizeof(CALIBRATOR_DEVICE) == 16);
static_assert(sizeof(CALIBRATOR_DEVICE_LIST) == 164);
static_assert(offsetof(CALIBRATOR_DEVICE_LIST, devices) == 4);
