/*
 * Runs one calibrator, either a shared library or the built-in simulator, through a single entry
 * function that takes a command number and a record. Open has to succeed before Identify or a
 * measuring call can work, and Close says goodbye to the plugin and releases the library. Most
 * typed calls put their arguments into an array indexed by field; Send copies the chosen fields
 * into a C record, runs the command and copies the answers back, steered by constant tables.
 * Switch paths and filters use larger records of their own. A plugin's refusal or exception
 * reaches the caller as a Tchar_exception.
 */
#include "calibration/wizard/CalPlugin.h"

#include "core/FileVersion.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/StringConversion.h"
#include "core/Tchar_exception.h"
#include "platform/Utf.h"
#include "resources/StringIds.h"
#include "sim/SimCalibrator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <initializer_list>
#include <span>
#include <string_view>

namespace {

constexpr std::uint32_t kMinimumVersionMajor = 3;
// Upper bound for the device count a plugin reports; Identify applies it before it indexes the
// record's device array.
constexpr int kMaxDevices = 10;

// A plugin's 8-bit text as UTF-8, each invalid sequence replaced by U+FFFD.
std::string DeviceName(const char* name)
{
    std::string out;
    // A null name gives an empty string, so a device without a name still gets its entry in the
    // list.
    if (!name)
        return out;
    const std::string_view text(name);
    for (std::size_t pos = 0; pos < text.size();) {
        // Starting at 1 keeps the loop moving by at least a byte if the decoder leaves the length
        // as it is.
        std::size_t length = 1;
        platform::AppendCodePoint(out, platform::DecodeUtf8(text, pos, length));
        pos += length;
    }
    return out;
}

} // namespace

// Only stores the path and the owner window; no library is touched until Open.
CCalPlugin::CCalPlugin(std::filesystem::path path, platform::HWND owner) : m_owner(owner), m_path(std::move(path)) {}

CCalPlugin::~CCalPlugin()
{
    // Close throws when the plugin refuses the command, and an exception that leaves a destructor
    // ends the program, so it has to stop here.
    try {
        Close();
    } catch (...) {
        // A refused close has nothing left to do but release the library.
        m_entry = nullptr;
        Unload();
    }
}

// Finds the entry function and the display name. For the built-in calibrator m_module is left
// alone, which is why Unload asks whether it is open before closing it.
void CCalPlugin::Load()
{
    // Only the program's own path, byte for byte, means the built-in calibrator.
    if (m_path.native() == CGlobal::Instance().m_programPath.native()) {
        m_entry = &SimCalibratorPlugin;
        m_displayName = LoadResString(sid::SimCalibratorPluginName);
        return;
    }
    // Held in a local until the entry function is found, so a failed load leaves m_entry, m_module
    // and m_displayName as they were.
    platform::DynamicLibrary library;
    if (!library.Open(m_path, platform::DynamicLibrary::NoDelete))
        throw Tchar_exception("LoadLibrary failed.");
    const auto entry = library.Symbol<CALIBRATOR_PLUGIN_ENTRY>("CalibratorPlugin");
    if (!entry) {
        library.Close();
        throw Tchar_exception("GetProcAddress failed.");
    }
    std::string description;
    GetFileDescription(m_path, description);
    m_displayName = std::move(description);
    m_entry = entry;
    m_module = std::move(library);
}

// Loads the plugin and introduces the host to it. The entry function is called directly and not
// through Command, because a refusal here must first unload the library and only then throw.
void CCalPlugin::Open()
{
    Load();
    CGlobal& global = CGlobal::Instance();
    // Valid during the call only; the plugin copies it.
    const std::u16string dataFolder = platform::Utf8ToUtf16(global.m_userDataRoot.string() + "Plugins/");

    // Zeroed first, so a plugin that fills in no version counts as 0.0.0 and fails the version
    // test below.
    CALIBRATOR_OPEN_PARAMS open{};
    open.size = sizeof(open);
    open.languageId = global.m_language;
    open.dataFolder = dataFolder.c_str();
    open.logFunction = &LogPrintfV;
    open.ownerWindow = m_owner;
    open.promptMessage = global.WM_DSO_CALIBRATOR;
    open.hostVersionMS = global.m_productVersionMS;
    open.hostVersionLS = global.m_productVersionLS;

    bool accepted = false;
    // An exception from the plugin counts as a refusal, so that both take the same way out through
    // Unload.
    try {
        accepted = m_entry(CALIBRATOR_OPEN, &open) == CALIBRATOR_OK;
    } catch (...) {
        accepted = false;
    }
    // The version fields hold the plugin's answer to the open call, so they can be judged only
    // after it has returned.
    if (accepted && open.versionMajor < kMinimumVersionMajor) {
        LogPrintf("Plugin version %u.%u.%u is too low, minimum is %u.%u.%u\n", open.versionMajor, open.versionMinor,
                  open.versionPatch, kMinimumVersionMajor, 0u, 0u);
        accepted = false;
    }
    // Unload also clears m_entry; a later command then throws "NULL plugin function" and does not
    // jump into a closed library.
    if (!accepted) {
        Unload();
        throw Tchar_exception("CALIBRATOR_OPEN failed");
    }
    // Cleared only by a successful open. Command overwrites it on failure and leaves it alone on
    // success, so it holds the latest failure since opening, or 0.
    m_lastResult = 0;
}

// Gives the fixed text for the exception that Command throws. The strings are literals, so the
// pointer stays valid. A code without a case, CALIBRATOR_OK included, gets the 779 text, but
// Command asks only after a failure.
const char* CCalPlugin::ResultText(std::int32_t result)
{
    switch (result) {
    case CALIBRATOR_ERROR:
        return "[773] Calibrator error";
    case CALIBRATOR_UNSUPPORTED_COMMAND:
        return "[774] Calibrator unsupported command";
    case CALIBRATOR_UNSUPPORTED_PARAMETER:
        return "[775] Calibrator unsupported parameter";
    case CALIBRATOR_ABORTED:
        return "[776] Calibrator operation aborted by user";
    case CALIBRATOR_IO_ERROR:
        return "[777] Calibrator I/O error";
    case CALIBRATOR_EXCEPTION:
        return "[778] Calibrator plugin exception";
    default:
        return "[779] Calibrator unknown error";
    }
}

// The counterpart of ResultText built from string resources: success gives an empty line, and a
// code without a case has its number put into the text.
std::string CCalPlugin::RunResultLine(std::int32_t result)
{
    switch (result) {
    case CALIBRATOR_OK:
        return {};
    case CALIBRATOR_ERROR:
        return LoadResString(sid::CalibratorResultError);
    case CALIBRATOR_UNSUPPORTED_COMMAND:
        return LoadResString(sid::CalibratorResultUnsupportedCommand);
    case CALIBRATOR_UNSUPPORTED_PARAMETER:
        return LoadResString(sid::CalibratorResultUnsupportedParameter);
    case CALIBRATOR_ABORTED:
        return LoadResString(sid::CalibratorResultAborted);
    case CALIBRATOR_IO_ERROR:
        return LoadResString(sid::CalibratorResultIoError);
    case CALIBRATOR_EXCEPTION:
        return LoadResString(sid::CalibratorResultException);
    default:
        return FormatResString(sid::CalibratorResultUnknown, result);
    }
}

// Sends one command and either returns 0 or throws; a failure code never comes back as a return
// value. An exception inside the plugin is treated just like a returned CALIBRATOR_EXCEPTION.
std::int32_t CCalPlugin::Command(std::uint32_t command, void* record)
{
    if (!m_entry)
        throw Tchar_exception("NULL plugin function");
    std::int32_t result = CALIBRATOR_EXCEPTION;
    try {
        result = m_entry(command, record);
    } catch (...) {
        result = CALIBRATOR_EXCEPTION;
    }
    if (result == CALIBRATOR_OK)
        return 0;
    // Stored before the throw, since the exception is built from the text alone and the number
    // would otherwise be lost.
    m_lastResult = result;
    throw Tchar_exception(ResultText(result));
}

// Asks for the identity text first and the device list second. If the second command fails, the
// identity members are already new while m_devices still holds the earlier list.
void CCalPlugin::Identify()
{
    CALIBRATOR_IDENTITY_TEXT identity{};
    Command(CALIBRATOR_IDENTIFY, &identity);
    // A plugin may leave out the terminator: the record's 260 units at most.
    m_identityText = platform::Utf16FieldToUtf8(identity.text, std::size(identity.text));
    SplitIdentity();

    CALIBRATOR_DEVICE_LIST list{};
    Command(CALIBRATOR_GET_DEVICES, &list);
    // The count comes from the plugin and bounds the array access below: -1 becomes 0 and 12
    // becomes 10.
    const int count = std::clamp(list.count, 0, kMaxDevices);
    m_devices.clear();
    for (int i = 0; i < count; ++i) {
        const CALIBRATOR_DEVICE& device = list.devices[i];
        m_devices.push_back({DeviceName(device.name), device.calibrationDate, device.dueDate});
    }
}

// For "Maker, M5 ,42,1.0" the commas are at 5, 10 and 13, which gives "Maker", "M5" and "42"; the
// rest is ignored. "Maker,M5,42" has no third comma, so the serial number keeps its earlier value.
void CCalPlugin::SplitIdentity()
{
    // Manufacturer, model and serial number each end at a comma; a field without its comma
    // keeps what it held, and a text starting with a comma takes none.
    const std::string_view text = m_identityText;
    const std::size_t a = text.find(',');
    if (a == std::string_view::npos || a == 0)
        return;
    m_manufacturer = TrimBlanks(text.substr(0, a));
    const std::size_t b = text.find(',', a + 1);
    if (b == std::string_view::npos)
        return;
    m_model = TrimBlanks(text.substr(a + 1, b - a - 1));
    const std::size_t c = text.find(',', b + 1);
    if (c == std::string_view::npos)
        return;
    m_serialNumber = TrimBlanks(text.substr(b + 1, c - b - 1));
}

// If the plugin refuses, Command throws before anything is released, so the entry and the library
// stay usable. Calling this again after a successful close sends no command.
void CCalPlugin::Close()
{
    if (m_entry) {
        Command(CALIBRATOR_CLOSE, nullptr);
        m_entry = nullptr;
    }
    Unload();
}

// Releases the library without sending the plugin anything. The entry pointer must go with it, as
// it may point into that library.
void CCalPlugin::Unload()
{
    if (m_module.IsOpen())
        m_module.Close();
    m_entry = nullptr;
    m_displayName.clear();
}

namespace {

using Field = CCalPlugin::Field;

// Selects the C record an operation exchanges. Only Limits, Signal and Measurement have slot
// tables and fit the buffer in Send; SwitchMatrix and FilterList operations must build their own
// record.
enum class Record
{
    None,
    Limits,
    Signal,
    Measurement,
    SwitchMatrix,
    FilterList,
};

// Builds a mask with one bit per field number: fields 0 and 2 give binary 101, or 5. Field numbers
// must stay below 32; in the constant table a larger shift does not compile.
constexpr std::uint32_t Bits(std::initializer_list<Field> fields)
{
    std::uint32_t bits = 0;
    for (const Field f : fields)
        bits |= 1u << f;
    return bits;
}

// Where a field sits in its record.
struct Slot
{
    Field field;
    // Byte offset from the start of the C record, taken with offsetof so that it follows the
    // record's layout.
    std::size_t offset;
    bool integer; // i32, else f64
};

// A field may appear in several of these tables, at a different offset in each. Send walks the
// table and tests the masks, so a field named in a mask but absent from its record's table would
// be skipped without an error.
constexpr Slot kLimitsSlots[] = {
    {CCalPlugin::Waveform, offsetof(CALIBRATOR_LIMITS, waveform), true},
    {CCalPlugin::HighImpedance, offsetof(CALIBRATOR_LIMITS, highImpedance), true},
    {CCalPlugin::Frequency, offsetof(CALIBRATOR_LIMITS, frequency), false},
    {CCalPlugin::MinFrequency, offsetof(CALIBRATOR_LIMITS, minFrequency), false},
    {CCalPlugin::MaxFrequency, offsetof(CALIBRATOR_LIMITS, maxFrequency), false},
    {CCalPlugin::MinAmplitude, offsetof(CALIBRATOR_LIMITS, minAmplitude), false},
    {CCalPlugin::MaxAmplitude, offsetof(CALIBRATOR_LIMITS, maxAmplitude), false},
    {CCalPlugin::MinLevel, offsetof(CALIBRATOR_LIMITS, minLevel), false},
    {CCalPlugin::MaxLevel, offsetof(CALIBRATOR_LIMITS, maxLevel), false},
    {CCalPlugin::TriggerFrequency, offsetof(CALIBRATOR_LIMITS, triggerFrequency), false},
    {CCalPlugin::MinPulseWidth, offsetof(CALIBRATOR_LIMITS, minPulseWidth), false},
    {CCalPlugin::MaxPulseWidth, offsetof(CALIBRATOR_LIMITS, maxPulseWidth), false},
    {CCalPlugin::MinPower, offsetof(CALIBRATOR_LIMITS, minPower), false},
    {CCalPlugin::MaxPower, offsetof(CALIBRATOR_LIMITS, maxPower), false},
};

// Used for output to the instrument only: the operations with this record have an empty outputs
// mask.
constexpr Slot kSignalSlots[] = {
    {CCalPlugin::Waveform, offsetof(CALIBRATOR_SIGNAL, waveform), true},
    {CCalPlugin::HighImpedance, offsetof(CALIBRATOR_SIGNAL, highImpedance), true},
    {CCalPlugin::Frequency, offsetof(CALIBRATOR_SIGNAL, frequency), false},
    {CCalPlugin::Amplitude, offsetof(CALIBRATOR_SIGNAL, amplitude), false},
    {CCalPlugin::Level, offsetof(CALIBRATOR_SIGNAL, level), false},
    {CCalPlugin::TriggerFrequency, offsetof(CALIBRATOR_SIGNAL, triggerFrequency), false},
    {CCalPlugin::PulseWidth, offsetof(CALIBRATOR_SIGNAL, pulseWidth), false},
    {CCalPlugin::NegatePulse, offsetof(CALIBRATOR_SIGNAL, negatePulse), true},
};

// Travels both ways: range, impedance flag and frequency go in, while the readings and the
// out-of-range mark come back in the same record.
constexpr Slot kMeasurementSlots[] = {
    {CCalPlugin::HighImpedance, offsetof(CALIBRATOR_MEASUREMENT, highImpedance), true},
    {CCalPlugin::InputRange, offsetof(CALIBRATOR_MEASUREMENT, inputRange), true},
    {CCalPlugin::Impedance, offsetof(CALIBRATOR_MEASUREMENT, impedance), false},
    {CCalPlugin::Capacitance, offsetof(CALIBRATOR_MEASUREMENT, capacitance), false},
    {CCalPlugin::OutOfRange, offsetof(CALIBRATOR_MEASUREMENT, outOfRange), true},
    {CCalPlugin::Voltage, offsetof(CALIBRATOR_MEASUREMENT, voltage), false},
    {CCalPlugin::Frequency, offsetof(CALIBRATOR_MEASUREMENT, frequency), false},
    {CCalPlugin::Power, offsetof(CALIBRATOR_MEASUREMENT, power), false},
};

// Each typed operation: its command, its record, the fields it sets and the fields it reads
// back. The path and filter lists of the switch and filter records are filled by their
// operations.
struct OperationRow
{
    // Must equal the row's index in kOperations, because Send looks rows up by position.
    CCalPlugin::Operation operation;
    std::uint32_t command;
    Record record;
    std::uint32_t inputs;
    // Same form as inputs. These fields are copied back only when the command succeeds.
    std::uint32_t outputs;
};

using F = CCalPlugin;
using Op = CCalPlugin::Operation;
// A record with empty masks still matters: PrepareVoltage hands the plugin a zeroed limits record,
// whereas Reset hands it a null pointer.
constexpr OperationRow kOperations[] = {
    {Op::Reset, CALIBRATOR_RESET, Record::None, 0, 0},
    {Op::GetWaveformLimits, CALIBRATOR_GET_WAVEFORM_LIMITS, Record::Limits,
     Bits({F::Waveform, F::HighImpedance, F::Frequency}),
     Bits({F::MinFrequency, F::MaxFrequency, F::MinAmplitude, F::MaxAmplitude, F::MinPulseWidth, F::MaxPulseWidth})},
    {Op::SetWaveform, CALIBRATOR_SET_WAVEFORM, Record::Signal,
     Bits({F::Waveform, F::HighImpedance, F::Frequency, F::Amplitude, F::Level, F::PulseWidth, F::NegatePulse}), 0},
    {Op::GetDcLimits, CALIBRATOR_GET_DC_LIMITS, Record::Limits, Bits({F::HighImpedance}),
     Bits({F::MinLevel, F::MaxLevel})},
    {Op::SetDcLevel, CALIBRATOR_SET_DC_LEVEL, Record::Signal, Bits({F::HighImpedance, F::Level}), 0},
    {Op::GetTriggerLimits, CALIBRATOR_GET_TRIGGER_LIMITS, Record::Limits, Bits({F::TriggerFrequency}),
     Bits({F::MinLevel, F::MaxLevel})},
    {Op::SetTrigger, CALIBRATOR_SET_TRIGGER, Record::Signal, Bits({F::Level, F::TriggerFrequency}), 0},
    {Op::PrepareImpedance, CALIBRATOR_PREPARE_IMPEDANCE, Record::Limits, Bits({F::HighImpedance}), 0},
    {Op::MeasureImpedance, CALIBRATOR_MEASURE_IMPEDANCE, Record::Measurement, Bits({F::InputRange, F::HighImpedance}),
     Bits({F::Impedance, F::OutOfRange})},
    {Op::PrepareCapacitance, CALIBRATOR_PREPARE_CAPACITANCE, Record::Limits, Bits({F::HighImpedance}), 0},
    {Op::MeasureCapacitance, CALIBRATOR_MEASURE_CAPACITANCE, Record::Measurement,
     Bits({F::InputRange, F::HighImpedance}), Bits({F::Capacitance, F::OutOfRange})},
    {Op::PrepareVoltage, CALIBRATOR_PREPARE_VOLTAGE, Record::Limits, 0, 0},
    {Op::MeasureVoltage, CALIBRATOR_MEASURE_VOLTAGE, Record::Measurement, 0, Bits({F::Voltage, F::OutOfRange})},
    {Op::SetSwitchMatrix, CALIBRATOR_SET_SWITCH_PATHS, Record::SwitchMatrix, 0, 0},
    {Op::GetFilters, CALIBRATOR_GET_FILTERS, Record::FilterList, 0, 0},
    {Op::SetFilter, CALIBRATOR_SET_FILTER, Record::FilterList, 0, 0},
    {Op::GetPowerLimits, CALIBRATOR_GET_POWER_LIMITS, Record::Limits, Bits({F::HighImpedance}),
     Bits({F::MinFrequency, F::MaxFrequency, F::MinPower, F::MaxPower})},
    {Op::MeasurePower, CALIBRATOR_MEASURE_POWER, Record::Measurement, Bits({F::HighImpedance, F::Frequency}),
     Bits({F::Power, F::OutOfRange})},
};

// Evaluated at compile time. If rows 1 and 2 were swapped, row 1 would hold operation 2 and the
// build would stop.
constexpr bool RowsInOrder()
{
    for (std::size_t i = 0; i < std::size(kOperations); ++i)
        if (static_cast<std::size_t>(kOperations[i].operation) != i)
            return false;
    return true;
}
// The size test catches a row missing at the end, which the order test cannot see. It relies on
// MeasurePower being the last operation, so one added after it must take its place here.
static_assert(RowsInOrder() && std::size(kOperations) == static_cast<std::size_t>(Op::MeasurePower) + 1);

// Records without number fields give an empty span, so both copy loops in Send do nothing for
// them.
std::span<const Slot> SlotsOf(Record record)
{
    switch (record) {
    case Record::Limits:
        return kLimitsSlots;
    case Record::Signal:
        return kSignalSlots;
    case Record::Measurement:
        return kMeasurementSlots;
    default:
        return {};
    }
}

// 0 for a 50 ohm input (driver id 2), else 1.
double HighImpedanceFlag(std::int32_t impedanceId)
{
    // A double because it goes straight into a Values element; Send converts it to an i32. Id 16
    // gives 1 here, which is why SetWaveform tests for that id first.
    return impedanceId == 2 ? 0 : 1;
}

} // namespace

// Copies the operation's input fields from values into a zeroed record, runs the command, then
// copies its output fields back. Elements outside the outputs mask keep what the caller put there.
void CCalPlugin::Send(Operation operation, Values& values)
{
    const OperationRow& row = kOperations[static_cast<std::size_t>(operation)];
    // Large enough and aligned for the three number records; zero outside the set fields.
    alignas(8) std::uint8_t record[sizeof(CALIBRATOR_LIMITS)] = {};
    static_assert(sizeof(CALIBRATOR_SIGNAL) <= sizeof record && sizeof(CALIBRATOR_MEASUREMENT) <= sizeof record);
    const std::span<const Slot> slots = SlotsOf(row.record);
    for (const Slot& slot : slots) {
        // The shift binds tighter than the &, so this tests the single bit of this field.
        if (!(row.inputs & 1u << slot.field))
            continue;
        if (slot.integer) {
            // Drops any fraction. The memcpy writes the number into the byte buffer without
            // accessing those bytes through another type.
            const auto v = static_cast<std::int32_t>(values[slot.field]);
            std::memcpy(record + slot.offset, &v, sizeof v);
        } else {
            std::memcpy(record + slot.offset, &values[slot.field], sizeof(double));
        }
    }
    // Throws on failure, so the loop below runs only after success and values stays unchanged
    // otherwise.
    Command(row.command, row.record == Record::None ? nullptr : record);
    for (const Slot& slot : slots) {
        if (!(row.outputs & 1u << slot.field))
            continue;
        if (slot.integer) {
            std::int32_t v = 0;
            std::memcpy(&v, record + slot.offset, sizeof v);
            values[slot.field] = v;
        } else {
            std::memcpy(&values[slot.field], record + slot.offset, sizeof(double));
        }
    }
}

// The array is there only because Send takes one; no field of it is read or written.
void CCalPlugin::Reset()
{
    Values v{};
    Send(Operation::Reset, v);
}

// The results are assigned after Send, so a failed command leaves the caller's variables alone.
// For a waveform other than the pulse the two width pointers are not written either, even when
// given.
void CCalPlugin::GetWaveformLimits(std::int32_t waveform, std::int32_t impedanceId, double frequency,
                                   double& minFrequency, double& maxFrequency, double& minAmplitude,
                                   double& maxAmplitude, double* minPulseWidth, double* maxPulseWidth)
{
    Values v{};
    v[Waveform] = waveform;
    v[HighImpedance] = HighImpedanceFlag(impedanceId);
    v[Frequency] = frequency;
    Send(Operation::GetWaveformLimits, v);
    minFrequency = v[MinFrequency];
    maxFrequency = v[MaxFrequency];
    minAmplitude = v[MinAmplitude];
    maxAmplitude = v[MaxAmplitude];
    // Only the pulse has pulse-width limits.
    if (waveform == CALIBRATOR_WAVEFORM_PULSE) {
        if (minPulseWidth)
            *minPulseWidth = v[MinPulseWidth];
        if (maxPulseWidth)
            *maxPulseWidth = v[MaxPulseWidth];
    }
}

void CCalPlugin::SetWaveform(std::int32_t waveform, std::int32_t impedanceId, double frequency, double amplitude,
                             double offset, double pulseWidth, bool negatePulse)
{
    Values v{};
    v[Waveform] = waveform;
    // A 100 ohm input (id 16) is driven as a low-impedance one too.
    v[HighImpedance] = impedanceId == 16 ? 0 : HighImpedanceFlag(impedanceId);
    v[Frequency] = frequency;
    v[Amplitude] = amplitude;
    // The offset shares the Level field with the DC level and the trigger level; the command tells
    // the plugin which is meant.
    v[Level] = offset;
    v[PulseWidth] = pulseWidth;
    v[NegatePulse] = negatePulse ? 1 : 0;
    Send(Operation::SetWaveform, v);
}

// Reads the same MinLevel and MaxLevel slots as GetTriggerLimits, but selects them by input
// impedance and not by trigger frequency.
void CCalPlugin::GetDcLimits(std::int32_t impedanceId, double& minLevel, double& maxLevel)
{
    Values v{};
    v[HighImpedance] = HighImpedanceFlag(impedanceId);
    Send(Operation::GetDcLimits, v);
    minLevel = v[MinLevel];
    maxLevel = v[MaxLevel];
}

void CCalPlugin::SetDcLevel(std::int32_t impedanceId, double volts)
{
    Values v{};
    v[HighImpedance] = HighImpedanceFlag(impedanceId);
    v[Level] = volts;
    Send(Operation::SetDcLevel, v);
}

// Turns the typed impedance into its integer driver id, so the test for id 2 applies here as well.
void CCalPlugin::SetDcLevelKvx(kvx::impedance_t impedance, double volts)
{
    SetDcLevel(static_cast<std::int32_t>(kvx::to_c(impedance)), volts);
}

void CCalPlugin::GetTriggerLimits(double triggerFrequency, double& minLevel, double& maxLevel)
{
    Values v{};
    v[TriggerFrequency] = triggerFrequency;
    Send(Operation::GetTriggerLimits, v);
    minLevel = v[MinLevel];
    maxLevel = v[MaxLevel];
}

void CCalPlugin::SetTrigger(double level, double triggerFrequency)
{
    Values v{};
    v[Level] = level;
    v[TriggerFrequency] = triggerFrequency;
    Send(Operation::SetTrigger, v);
}

void CCalPlugin::PrepareImpedance(std::int32_t impedanceId)
{
    Values v{};
    v[HighImpedance] = HighImpedanceFlag(impedanceId);
    Send(Operation::PrepareImpedance, v);
}

// The reading is stored even when outOfRange comes back true, so callers must look at the flag
// before using ohms. A nonzero flag of either sign counts as true.
void CCalPlugin::MeasureImpedance(std::int32_t inputRangeId, std::int32_t impedanceId, double& ohms,
                                  bool& outOfRange)
{
    Values v{};
    v[InputRange] = inputRangeId;
    v[HighImpedance] = HighImpedanceFlag(impedanceId);
    Send(Operation::MeasureImpedance, v);
    ohms = v[Impedance];
    outOfRange = v[OutOfRange] != 0;
}

void CCalPlugin::PrepareCapacitance(std::int32_t impedanceId)
{
    Values v{};
    v[HighImpedance] = HighImpedanceFlag(impedanceId);
    Send(Operation::PrepareCapacitance, v);
}

// Sends the same inputs as MeasureImpedance and differs in the command and in the slot read back.
void CCalPlugin::MeasureCapacitance(std::int32_t inputRangeId, std::int32_t impedanceId, double& farads,
                                    bool& outOfRange)
{
    Values v{};
    v[InputRange] = inputRangeId;
    v[HighImpedance] = HighImpedanceFlag(impedanceId);
    Send(Operation::MeasureCapacitance, v);
    farads = v[Capacitance];
    outOfRange = v[OutOfRange] != 0;
}

void CCalPlugin::PrepareVoltage()
{
    Values v{};
    Send(Operation::PrepareVoltage, v);
}

void CCalPlugin::MeasureVoltage(double& volts, bool& outOfRange)
{
    Values v{};
    Send(Operation::MeasureVoltage, v);
    volts = v[Voltage];
    outOfRange = v[OutOfRange] != 0;
}

// Consumes the list: paths is empty afterwards whether the call succeeds, the plugin refuses or
// there were too many entries.
void CCalPlugin::SetSwitchMatrix(std::vector<CALIBRATOR_SWITCH_PATH>& paths)
{
    // Zeroed, so that with fewer paths than the array holds, the entries after the last one are
    // zero and mark the end.
    CALIBRATOR_SWITCH_MATRIX matrix{};
    if (paths.size() > std::size(matrix.paths)) {
        paths.clear();
        throw std::runtime_error("SetSwitchMatrix called with too many paths.");
    }
    // 256 paths fill the record: no end mark.
    std::copy(paths.begin(), paths.end(), matrix.paths);
    // Cleared after the copy and before the command, which may throw.
    paths.clear();
    // Goes to Command directly, since this record is not one of those Send has room for; the table
    // supplies only the command number.
    Command(kOperations[static_cast<std::size_t>(Operation::SetSwitchMatrix)].command, &matrix);
}

// With a null pointer the command is still sent and its answer dropped. A failed command leaves
// the caller's list unchanged.
void CCalPlugin::GetFilters(std::vector<CALIBRATOR_FILTER>* filters)
{
    CALIBRATOR_FILTER_LIST list{};
    Command(kOperations[static_cast<std::size_t>(Operation::GetFilters)].command, &list);
    if (!filters)
        return;
    filters->clear();
    for (const CALIBRATOR_FILTER& filter : list.filters) {
        // Type 0 ends the list: types 1, 2, 0, 3 give two filters. A full array has no such mark
        // and ends with the loop.
        if (filter.type == 0)
            break;
        filters->push_back(filter);
    }
}

// Only the selected entry is filled in; the filter array goes out zeroed.
void CCalPlugin::SetFilter(const CALIBRATOR_FILTER& filter)
{
    CALIBRATOR_FILTER_LIST list{};
    list.selected = filter;
    Command(kOperations[static_cast<std::size_t>(Operation::SetFilter)].command, &list);
}

// Each result pointer may be null, which skips that value; the command and its record are the same
// either way.
void CCalPlugin::GetPowerLimits(std::int32_t impedanceId, double* minFrequency, double* maxFrequency,
                                double* minPower, double* maxPower)
{
    Values v{};
    v[HighImpedance] = HighImpedanceFlag(impedanceId);
    Send(Operation::GetPowerLimits, v);
    if (minFrequency)
        *minFrequency = v[MinFrequency];
    if (maxFrequency)
        *maxFrequency = v[MaxFrequency];
    if (minPower)
        *minPower = v[MinPower];
    if (maxPower)
        *maxPower = v[MaxPower];
}

// The frequency goes into the measurement record as an input, and the power comes back in another
// slot of the same record.
void CCalPlugin::MeasurePower(std::int32_t impedanceId, double frequency, double& watts, bool& outOfRange)
{
    Values v{};
    v[HighImpedance] = HighImpedanceFlag(impedanceId);
    v[Frequency] = frequency;
    Send(Operation::MeasurePower, v);
    watts = v[Power];
    outOfRange = v[OutOfRange] != 0;
}
