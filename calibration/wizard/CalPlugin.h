#pragma once

#include "kvx/CalibratorPlugin.h"
#include "kvx/Electrical.h"
#include "platform/DynamicLibrary.h"
#include "platform/Messages.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The host side of one calibrator plugin: binds the library's CalibratorPlugin entry (or the
// built-in simulated calibrator when the path is exactly the program's own), opens it, sends
// its commands through one guarded call that turns failure results into Tchar_exception, keeps
// its identity and instruments, and closes and unloads it. One thread at a time uses an object.
class CCalPlugin
{
public:
    struct Device
    {
        std::string name; // UTF-8; bad bytes of the plugin's text replaced
        CALIBRATOR_DATE calibrationDate = 0;
        CALIBRATOR_DATE dueDate = 0;
    };

    // owner: the message-layer window that answers the plugin's prompts, or null.
    CCalPlugin(std::filesystem::path path, platform::HWND owner = nullptr);
    // As Close; a failing CALIBRATOR_CLOSE is swallowed here.
    ~CCalPlugin();
    CCalPlugin(const CCalPlugin&) = delete;
    CCalPlugin& operator=(const CCalPlugin&) = delete;

    // Binds the entry without sending anything: "LoadLibrary failed.", "GetProcAddress failed.".
    void Load();
    // Load, then the open handshake; "CALIBRATOR_OPEN failed" (library released, no CLOSE).
    void Open();
    // 0 for CALIBRATOR_OK; every other result is kept as the last result and thrown.
    std::int32_t Command(std::uint32_t command, void* record);
    // CALIBRATOR_IDENTIFY and CALIBRATOR_GET_DEVICES.
    void Identify();
    // CALIBRATOR_CLOSE when bound (a failure leaves it bound and loaded), then Unload.
    void Close();
    // Frees the library; sends nothing.
    void Unload();

    // The typed operations. impedanceId is the driver id of the channel's input impedance.
    void Reset();
    void GetWaveformLimits(std::int32_t waveform, std::int32_t impedanceId, double frequency, double& minFrequency,
                           double& maxFrequency, double& minAmplitude, double& maxAmplitude,
                           double* minPulseWidth = nullptr, double* maxPulseWidth = nullptr);
    void SetWaveform(std::int32_t waveform, std::int32_t impedanceId, double frequency, double amplitude,
                     double offset, double pulseWidth, bool negatePulse);
    void GetDcLimits(std::int32_t impedanceId, double& minLevel, double& maxLevel);
    void SetDcLevel(std::int32_t impedanceId, double volts);
    void SetDcLevelKvx(kvx::impedance_t impedance, double volts);
    void GetTriggerLimits(double triggerFrequency, double& minLevel, double& maxLevel);
    void SetTrigger(double level, double triggerFrequency);
    void PrepareImpedance(std::int32_t impedanceId);
    void MeasureImpedance(std::int32_t inputRangeId, std::int32_t impedanceId, double& ohms, bool& outOfRange);
    void PrepareCapacitance(std::int32_t impedanceId);
    void MeasureCapacitance(std::int32_t inputRangeId, std::int32_t impedanceId, double& farads, bool& outOfRange);
    void PrepareVoltage();
    void MeasureVoltage(double& volts, bool& outOfRange);
    // At most 256 paths ("SetSwitchMatrix called with too many paths." before any call); the
    // list is emptied whether the call succeeds or not.
    void SetSwitchMatrix(std::vector<CALIBRATOR_SWITCH_PATH>& paths);
    void GetFilters(std::vector<CALIBRATOR_FILTER>* filters = nullptr);
    void SetFilter(const CALIBRATOR_FILTER& filter);
    void GetPowerLimits(std::int32_t impedanceId, double* minFrequency = nullptr, double* maxFrequency = nullptr,
                        double* minPower = nullptr, double* maxPower = nullptr);
    void MeasurePower(std::int32_t impedanceId, double frequency, double& watts, bool& outOfRange);

    // The exception text of a failure result: "[773] Calibrator error" ... "[779] ...".
    static const char* ResultText(std::int32_t result);
    // The line a failed run adds for a last result (string table); empty for 0.
    static std::string RunResultLine(std::int32_t result);

    bool IsBound() const { return m_entry != nullptr; }
    bool IsLoaded() const { return m_module.IsOpen(); }
    std::int32_t GetLastResult() const { return m_lastResult; }
    const std::string& GetDisplayName() const { return m_displayName; }
    const std::filesystem::path& GetPath() const { return m_path; }
    const std::string& GetIdentityText() const { return m_identityText; }
    const std::string& GetManufacturer() const { return m_manufacturer; }
    const std::string& GetModel() const { return m_model; }
    const std::string& GetSerialNumber() const { return m_serialNumber; }
    const std::vector<Device>& GetDevices() const { return m_devices; }

    // The typed operations, in the order of the operation table of CalPlugin.cpp.
    enum class Operation
    {
        Reset,
        GetWaveformLimits,
        SetWaveform,
        GetDcLimits,
        SetDcLevel,
        GetTriggerLimits,
        SetTrigger,
        PrepareImpedance,
        MeasureImpedance,
        PrepareCapacitance,
        MeasureCapacitance,
        PrepareVoltage,
        MeasureVoltage,
        SetSwitchMatrix,
        GetFilters,
        SetFilter,
        GetPowerLimits,
        MeasurePower,
    };

    // The number fields of the limits, signal and measurement records, by name.
    enum Field
    {
        Waveform,
        HighImpedance,
        Frequency,
        Amplitude,
        Level,
        TriggerFrequency,
        PulseWidth,
        NegatePulse,
        InputRange,
        MinFrequency,
        MaxFrequency,
        MinAmplitude,
        MaxAmplitude,
        MinLevel,
        MaxLevel,
        MinPulseWidth,
        MaxPulseWidth,
        MinPower,
        MaxPower,
        Impedance,
        Capacitance,
        OutOfRange,
        Voltage,
        Power,
        FieldCount
    };
    using Values = std::array<double, FieldCount>;

private:
    void SplitIdentity();
    // Builds the operation's zeroed record from its table row's input fields, sends it and
    // copies the row's output fields back into values.
    void Send(Operation operation, Values& values);

    CALIBRATOR_PLUGIN_ENTRY m_entry = nullptr;
    platform::DynamicLibrary m_module; // never open for the built-in calibrator
    platform::HWND m_owner = nullptr;
    std::int32_t m_lastResult = 0;
    std::string m_displayName;
    std::filesystem::path m_path;
    std::string m_identityText;
    std::string m_manufacturer;
    std::string m_model;
    std::string m_serialNumber;
    std::vector<Device> m_devices;
};
