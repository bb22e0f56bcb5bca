#pragma once

#include "calibration/wizard/CalDeviceRole.h"
#include "platform/Messages.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CCalPlugin;
class CCalPluginInfoList;

// What a calibration run shares between the wizard sheet and the calibration worker, without
// widgets: the selections, the instruments of the run, the abort flag, the boards' EEPROM
// image, the report choices and the results. The sheet fills the selections on the UI thread
// before the worker starts; the worker reads them, opens and closes the devices, writes the
// results before it presses Next, and reads the abort flag between steps.
class CCalSheetState
{
public:
    // Why OpenPlugin gave no device.
    enum PluginError
    {
        PluginErrorNone = 0,
        PluginErrorEmptyPath = 1,
        PluginErrorCreate = 2,
        PluginErrorOpen = 3,
        PluginErrorIdentify = 4,
        PluginErrorOutOfCalibration = 5, // the user declined an instrument past its due date
    };

    // The options page's choices.
    struct Options
    {
        std::int32_t allChannels = 1;
        std::int32_t allRanges = 1;
        std::int32_t allImpedances = 1;
        std::int32_t allCouplings = 1;
        std::int32_t selectedChannel = 0;   // zero-based system channel
        std::int32_t selectedImpedance = 2; // driver impedance id
        std::uint32_t selectedRange = 0;    // driver input range value
        std::int32_t selectedCoupling = 0;  // driver coupling id
    };

    static constexpr std::size_t kEepromBytesPerBoard = 512;

    CCalSheetState();
    // Closes the devices still open.
    ~CCalSheetState();
    CCalSheetState(const CCalSheetState&) = delete;
    CCalSheetState& operator=(const CCalSheetState&) = delete;

    // 1 when every device the task mask needs opened, else 0 with the user's text in error
    // (when given), the role named at its end.
    int OpenPlugins(std::string* error);
    // An open, identified device; null with the reason in errorKind (when given). A path the
    // catalogue does not hold is refused unopened.
    CCalPlugin* OpenPlugin(const std::string& path, int* errorKind);
    // The user's text for a device that did not open; nothing without a kind or a target.
    static void FormatPluginError(const std::string& path, const int* errorKind, std::string* target);
    // Reset, Close and delete; a device whose reset or close fails stays in its slot.
    void ClosePlugin(int slot);
    // The shared clock device once.
    void ClosePlugins();
    CCalPlugin* Device(int role) const;

    // The EEPROM image holds 512 bytes for each board of the open system.
    bool HasEepromImage() const;

    // --- the selections (UI thread, before a run) ---
    std::int32_t taskKind = 0;
    std::uint32_t taskMask = 1;
    std::int32_t taskCount = 1;
    Options options;
    std::string pluginPath;       // the plugin page's current choice
    std::string switchPluginPath; // the switch page's
    std::string reportDirectory;
    std::int32_t reportFormat = 0; // 0 HTML, 1 text
    const CCalPluginInfoList* catalogue = nullptr;
    // The devices' owner (their prompts) and the receiver of the worker's progress.
    platform::HWND sheetHandle = nullptr;

    // --- the run ---
    std::atomic<std::int32_t> abortRequested{0};
    std::vector<std::uint8_t> eeprom; // 512 bytes per board, in board order
    bool stationMode = false;
    // The analog device is the factory's calibrator (the power-supply verification then runs
    // with every run that verifies automatically).
    bool factoryCalibrator = false;

    // --- the results (written by the worker before its Next) ---
    std::string resultText;
    std::string resultHeadline;
    std::string summaryText;
    std::string reportPath;
    bool dataChanged = false;
    bool reportAvailable = false;
    bool banner = false;
    bool failed = false;

private:
    bool OpenRole(int role, const std::string& path, const char* suffix, std::string* error);

    std::array<CCalPlugin*, kCalDeviceCount> m_devices{};
};
