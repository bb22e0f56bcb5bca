#include "calibration/wizard/CalPlugin.h"

#include "core/FileVersion.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "platform/Utf.h"
#include "resources/StringIds.h"
#include "sim/SimCalibrator.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace {

constexpr std::uint32_t kMinimumVersionMajor = 3;
constexpr int kMaxDevices = 10;

// 0 for a 50 ohm input (driver id 2), else 1.
std::int32_t HighImpedance(std::int32_t impedanceId)
{
    return impedanceId == 2 ? 0 : 1;
}

std::string_view Trimmed(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A plugin's 8-bit text as UTF-8, each invalid sequence replaced by U+FFFD.
std::string DeviceName(const char* name)
{
    std::string out;
    if (!name)
        return out;
    const std::string_view text(name);
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 1;
        platform::AppendCodePoint(out, platform::DecodeUtf8(text, pos, length));
        pos += length;
    }
    return out;
}

} // namespace

CCalPlugin::CCalPlugin(std::filesystem::path path, platform::HWND owner) : m_owner(owner), m_path(std::move(path)) {}

CCalPlugin::~CCalPlugin()
{
    try {
        Close();
    } catch (...) {
        // A refused close has nothing left to do but release the library.
        m_entry = nullptr;
        Unload();
    }
}

void CCalPlugin::Load()
{
    // Only the program's own path, byte for byte, means the built-in calibrator.
    if (m_path.native() == CGlobal::Instance().m_programPath.native()) {
        m_entry = &SimCalibratorPlugin;
        m_displayName = LoadResString(sid::SimCalibratorPluginName);
        return;
    }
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

void CCalPlugin::Open()
{
    Load();
    CGlobal& global = CGlobal::Instance();
    // Valid during the call only; the plugin copies it.
    const std::u16string dataFolder = platform::Utf8ToUtf16(global.m_userDataRoot.string() + "Plugins/");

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
    try {
        accepted = m_entry(CALIBRATOR_OPEN, &open) == CALIBRATOR_OK;
    } catch (...) {
        accepted = false;
    }
    if (accepted && open.versionMajor < kMinimumVersionMajor) {
        LogPrintf("Plugin version %u.%u.%u is too low, minimum is %u.%u.%u\n", open.versionMajor, open.versionMinor,
                  open.versionPatch, kMinimumVersionMajor, 0u, 0u);
        accepted = false;
    }
    if (!accepted) {
        Unload();
        throw Tchar_exception("CALIBRATOR_OPEN failed");
    }
    m_lastResult = 0;
}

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
    m_lastResult = result;
    throw Tchar_exception(ResultText(result));
}

void CCalPlugin::Identify()
{
    CALIBRATOR_IDENTITY_TEXT identity{};
    Command(CALIBRATOR_IDENTIFY, &identity);
    // A plugin may leave out the terminator: the record's 260 units at most.
    m_identityText = platform::Utf16FieldToUtf8(identity.text, std::size(identity.text));
    SplitIdentity();

    CALIBRATOR_DEVICE_LIST list{};
    Command(CALIBRATOR_GET_DEVICES, &list);
    const int count = std::clamp(list.count, 0, kMaxDevices);
    m_devices.clear();
    for (int i = 0; i < count; ++i) {
        const CALIBRATOR_DEVICE& device = list.devices[i];
        m_devices.push_back({DeviceName(device.name), device.calibrationDate, device.dueDate});
    }
}

void CCalPlugin::SplitIdentity()
{
    // Manufacturer, model and serial number each end at a comma; a field without its comma
    // keeps what it held, and a text starting with a comma takes none.
    const std::string_view text = m_identityText;
    const std::size_t a = text.find(',');
    if (a == std::string_view::npos || a == 0)
        return;
    m_manufacturer = Trimmed(text.substr(0, a));
    const std::size_t b = text.find(',', a + 1);
    if (b == std::string_view::npos)
        return;
    m_model = Trimmed(text.substr(a + 1, b - a - 1));
    const std::size_t c = text.find(',', b + 1);
    if (c == std::string_view::npos)
        return;
    m_serialNumber = Trimmed(text.substr(b + 1, c - b - 1));
}

void CCalPlugin::Close()
{
    if (m_entry) {
        Command(CALIBRATOR_CLOSE, nullptr);
        m_entry = nullptr;
    }
    Unload();
}

void CCalPlugin::Unload()
{
    if (m_module.IsOpen())
        m_module.Close();
    m_entry = nullptr;
    m_displayName.clear();
}

void CCalPlugin::Reset()
{
    Command(CALIBRATOR_RESET, nullptr);
}

void CCalPlugin::GetWaveformLimits(std::int32_t waveform, std::int32_t impedanceId, double frequency,
                                   double& minFrequency, double& maxFrequency, double& minAmplitude,
                                   double& maxAmplitude, double* minPulseWidth, double* maxPulseWidth)
{
    CALIBRATOR_LIMITS limits{};
    limits.waveform = waveform;
    limits.highImpedance = HighImpedance(impedanceId);
    limits.frequency = frequency;
    Command(CALIBRATOR_GET_WAVEFORM_LIMITS, &limits);
    minFrequency = limits.minFrequency;
    maxFrequency = limits.maxFrequency;
    minAmplitude = limits.minAmplitude;
    maxAmplitude = limits.maxAmplitude;
    if (waveform == CALIBRATOR_WAVEFORM_PULSE) {
        if (minPulseWidth)
            *minPulseWidth = limits.minPulseWidth;
        if (maxPulseWidth)
            *maxPulseWidth = limits.maxPulseWidth;
    }
}

void CCalPlugin::SetWaveform(std::int32_t waveform, std::int32_t impedanceId, double frequency, double amplitude,
                             double offset, double pulseWidth, bool negatePulse)
{
    CALIBRATOR_SIGNAL signal{};
    signal.waveform = waveform;
    // A 100 ohm input (id 16) is driven as a low-impedance one too.
    signal.highImpedance = impedanceId == 16 ? 0 : HighImpedance(impedanceId);
    signal.frequency = frequency;
    signal.amplitude = amplitude;
    signal.level = offset;
    signal.pulseWidth = pulseWidth;
    signal.negatePulse = negatePulse ? 1 : 0;
    Command(CALIBRATOR_SET_WAVEFORM, &signal);
}

void CCalPlugin::GetDcLimits(std::int32_t impedanceId, double& minLevel, double& maxLevel)
{
    CALIBRATOR_LIMITS limits{};
    limits.highImpedance = HighImpedance(impedanceId);
    Command(CALIBRATOR_GET_DC_LIMITS, &limits);
    minLevel = limits.minLevel;
    maxLevel = limits.maxLevel;
}

void CCalPlugin::SetDcLevel(std::int32_t impedanceId, double volts)
{
    CALIBRATOR_SIGNAL signal{};
    signal.highImpedance = HighImpedance(impedanceId);
    signal.level = volts;
    Command(CALIBRATOR_SET_DC_LEVEL, &signal);
}

void CCalPlugin::SetDcLevelKvx(kvx::impedance_t impedance, double volts)
{
    SetDcLevel(static_cast<std::int32_t>(kvx::to_c(impedance)), volts);
}

void CCalPlugin::GetTriggerLimits(double triggerFrequency, double& minLevel, double& maxLevel)
{
    CALIBRATOR_LIMITS limits{};
    limits.triggerFrequency = triggerFrequency;
    Command(CALIBRATOR_GET_TRIGGER_LIMITS, &limits);
    minLevel = limits.minLevel;
    maxLevel = limits.maxLevel;
}

void CCalPlugin::SetTrigger(double level, double triggerFrequency)
{
    CALIBRATOR_SIGNAL signal{};
    signal.level = level;
    signal.triggerFrequency = triggerFrequency;
    Command(CALIBRATOR_SET_TRIGGER, &signal);
}

void CCalPlugin::PrepareImpedance(std::int32_t impedanceId)
{
    CALIBRATOR_LIMITS limits{};
    limits.highImpedance = HighImpedance(impedanceId);
    Command(CALIBRATOR_PREPARE_IMPEDANCE, &limits);
}

void CCalPlugin::MeasureImpedance(std::int32_t inputRangeId, std::int32_t impedanceId, double& ohms,
                                  bool& outOfRange)
{
    CALIBRATOR_MEASUREMENT m{};
    m.inputRange = inputRangeId;
    m.highImpedance = HighImpedance(impedanceId);
    Command(CALIBRATOR_MEASURE_IMPEDANCE, &m);
    ohms = m.impedance;
    outOfRange = m.outOfRange != 0;
}

void CCalPlugin::PrepareCapacitance(std::int32_t impedanceId)
{
    CALIBRATOR_LIMITS limits{};
    limits.highImpedance = HighImpedance(impedanceId);
    Command(CALIBRATOR_PREPARE_CAPACITANCE, &limits);
}

void CCalPlugin::MeasureCapacitance(std::int32_t inputRangeId, std::int32_t impedanceId, double& farads,
                                    bool& outOfRange)
{
    CALIBRATOR_MEASUREMENT m{};
    m.inputRange = inputRangeId;
    m.highImpedance = HighImpedance(impedanceId);
    Command(CALIBRATOR_MEASURE_CAPACITANCE, &m);
    farads = m.capacitance;
    outOfRange = m.outOfRange != 0;
}

void CCalPlugin::PrepareVoltage()
{
    CALIBRATOR_LIMITS limits{};
    Command(CALIBRATOR_PREPARE_VOLTAGE, &limits);
}

void CCalPlugin::MeasureVoltage(double& volts, bool& outOfRange)
{
    CALIBRATOR_MEASUREMENT m{};
    Command(CALIBRATOR_MEASURE_VOLTAGE, &m);
    volts = m.voltage;
    outOfRange = m.outOfRange != 0;
}

void CCalPlugin::SetSwitchMatrix(std::vector<CALIBRATOR_SWITCH_PATH>& paths)
{
    CALIBRATOR_SWITCH_MATRIX matrix{};
    if (paths.size() > std::size(matrix.paths)) {
        paths.clear();
        throw std::runtime_error("SetSwitchMatrix called with too many paths.");
    }
    // 256 paths fill the record: no end mark.
    std::copy(paths.begin(), paths.end(), matrix.paths);
    paths.clear();
    Command(CALIBRATOR_SET_SWITCH_PATHS, &matrix);
}

void CCalPlugin::GetFilters(std::vector<CALIBRATOR_FILTER>* filters)
{
    CALIBRATOR_FILTER_LIST list{};
    Command(CALIBRATOR_GET_FILTERS, &list);
    if (!filters)
        return;
    filters->clear();
    for (const CALIBRATOR_FILTER& filter : list.filters) {
        if (filter.type == 0)
            break;
        filters->push_back(filter);
    }
}

void CCalPlugin::SetFilter(const CALIBRATOR_FILTER& filter)
{
    CALIBRATOR_FILTER_LIST list{};
    list.selected = filter;
    Command(CALIBRATOR_SET_FILTER, &list);
}

void CCalPlugin::GetPowerLimits(std::int32_t impedanceId, double* minFrequency, double* maxFrequency,
                                double* minPower, double* maxPower)
{
    CALIBRATOR_LIMITS limits{};
    limits.highImpedance = HighImpedance(impedanceId);
    Command(CALIBRATOR_GET_POWER_LIMITS, &limits);
    if (minFrequency)
        *minFrequency = limits.minFrequency;
    if (maxFrequency)
        *maxFrequency = limits.maxFrequency;
    if (minPower)
        *minPower = limits.minPower;
    if (maxPower)
        *maxPower = limits.maxPower;
}

void CCalPlugin::MeasurePower(std::int32_t impedanceId, double frequency, double& watts, bool& outOfRange)
{
    CALIBRATOR_MEASUREMENT m{};
    m.highImpedance = HighImpedance(impedanceId);
    m.frequency = frequency;
    Command(CALIBRATOR_MEASURE_POWER, &m);
    watts = m.power;
    outOfRange = m.outOfRange != 0;
}
