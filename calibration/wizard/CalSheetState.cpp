/*
 * Holds the instruments of a calibration run in one slot per role and controls their opening and
 * closing. OpenPlugins goes through the roles in order and stops at the first failure; OpenRole
 * fills a slot and words the error, and OpenPlugin does the checks, the handshake and the due date
 * question. The slots own their devices through raw pointers, except that the slow and PLL clock
 * slots may repeat the fast clock's pointer. Closing and destruction must therefore clear such
 * copies before the device is deleted.
 */
#include "calibration/wizard/CalSheetState.h"

#include "board/BoardSystem.h"
#include "calibration/wizard/CalConfig.h"
#include "calibration/wizard/CalPlugin.h"
#include "calibration/wizard/CalPluginInfoList.h"
#include "calibration/wizard/CalTaskKind.h"
#include "core/Config.h"
#include "core/Global.h"
#include "core/LogFile.h"
#include "core/ResString.h"
#include "core/Tchar_exception.h"
#include "kvx/CalibratorDate.h"
#include "platform/ui/Ids.h"
#include "platform/ui/Prompts.h"
#include "resources/StringIds.h"

#include <filesystem>
#include <memory>

namespace {

// Indexed by the CAL_DEVICE_ role constants, so the order here must follow theirs.
constexpr const char* kRoleSuffix[kCalDeviceCount] = {
    " (Analog inputs)",
    " (Switch)",
    " (Filter Bank)",
    " (Power sensor)",
    " (Fast external clock source)",
    " (Slow external clock source)",
    " (PLL external clock source)",
};

bool IsCalibrationStation()
{
    return CConfig::Instance().KorvelDSOMode == 2;
}

} // namespace

CCalSheetState::CCalSheetState() = default;

CCalSheetState::~CCalSheetState()
{
    ClosePlugins();
    // A device whose close failed is released all the same: nothing else owns it now.
    for (CCalPlugin*& device : m_devices) {
        if (!device)
            continue;
        // Clears any other slot with the same pointer first, so that a shared device is deleted
        // once.
        for (CCalPlugin*& other : m_devices)
            if (&other != &device && other == device)
                other = nullptr;
        // The plugin's destructor tries the close once more and swallows a failure.
        delete device;
        device = nullptr;
    }
}

CCalPlugin* CCalSheetState::Device(int role) const
{
    return role >= 0 && role < kCalDeviceCount ? m_devices[static_cast<std::size_t>(role)] : nullptr;
}

bool CCalSheetState::HasEepromImage() const
{
    const CBoardSystem* system = CGlobal::Instance().m_boardSystem.get();
    const int boards = system ? system->GetBoardCount() : 0;
    // With two boards the image must be exactly 1024 bytes. With no open system the answer is
    // false, even for an empty image.
    return boards > 0 && eeprom.size() == static_cast<std::size_t>(boards) * kEepromBytesPerBoard;
}

// Opens the role's device into its slot and, on failure, adds the suffix to the error text:
// "foo.so" refused for the switch role gives "Failed to open foo (Switch)".
bool CCalSheetState::OpenRole(int role, const std::string& path, const char* suffix, std::string* error)
{
    int kind = PluginErrorNone;
    CCalPlugin* device = OpenPlugin(path, &kind);
    m_devices[static_cast<std::size_t>(role)] = device;
    if (device)
        return true;
    if (error) {
        FormatPluginError(path, &kind, error);
        *error += suffix;
    }
    return false;
}

int CCalSheetState::OpenPlugins(std::string* error)
{
    ClosePlugins();
    const CCalConfig& cal = CCalConfig::Instance();
    try {
        if (!OpenRole(CAL_DEVICE_ANALOG, pluginPath, kRoleSuffix[CAL_DEVICE_ANALOG], error))
            return 0;
        stationMode = IsCalibrationStation();
        if (!OpenRole(CAL_DEVICE_SWITCH, switchPluginPath, kRoleSuffix[CAL_DEVICE_SWITCH], error))
            return 0;
        // The filter bank and the power sensor each need both their setting and a matching task
        // bit. The analog and switch devices are opened for any mask, and the clock sources depend
        // on the mask alone.
        if (cal.EnableFilter && (taskMask & kCalTasksFilterBank) &&
            !OpenRole(CAL_DEVICE_FILTER_BANK, cal.FilterPluginPath, kRoleSuffix[CAL_DEVICE_FILTER_BANK],
                      error))
            return 0;
        if (cal.EnablePowerPlugin && (taskMask & kCalTasksPowerSensor) &&
            !OpenRole(CAL_DEVICE_POWER_SENSOR, cal.PowerPluginPath, kRoleSuffix[CAL_DEVICE_POWER_SENSOR],
                      error))
            return 0;
        // The fast clock must come before the other two, because clockRole looks in its slot for a
        // device to share.
        if ((taskMask & kCalTasksFastClockSource) && !OpenRole(CAL_DEVICE_FAST_CLOCK, cal.ExtFastPluginPath,
                                                               kRoleSuffix[CAL_DEVICE_FAST_CLOCK], error))
            return 0;
        // One instrument may serve several clock roles: the same path shares the fast one.
        const auto clockRole = [&](int role, const std::string& path) {
            CCalPlugin* fast = m_devices[CAL_DEVICE_FAST_CLOCK];
            // Sharing needs a fast clock device opened in this run. If the mask has no fast clock
            // task, the slot is empty and the role opens its own device, even when the paths are
            // equal.
            if (fast && path == cal.ExtFastPluginPath) {
                m_devices[static_cast<std::size_t>(role)] = fast;
                return true;
            }
            return OpenRole(role, path, kRoleSuffix[role], error);
        };
        if ((taskMask & kCalTasksSlowClockSource) && !clockRole(CAL_DEVICE_SLOW_CLOCK, cal.ExtSlowPluginPath))
            return 0;
        if ((taskMask & kCalTasksPllReferenceSource) &&
            !clockRole(CAL_DEVICE_PLL_CLOCK, cal.ExtPllPluginPath))
            return 0;
        return 1;
    } catch (const Tchar_exception& e) {
        LogPrintf("%s", e.Message());
        return 0;
    }
}

CCalPlugin* CCalSheetState::OpenPlugin(const std::string& path, int* errorKind)
{
    int ignored = 0;
    // Lets the code below set the reason without testing for null each time.
    int& kind = errorKind ? *errorKind : ignored;
    kind = PluginErrorNone;
    if (path.empty()) {
        LogPrintf("[1283] Empty plugin path");
        kind = PluginErrorEmptyPath;
        return nullptr;
    }
    // Only a library of the catalogue is loaded: a stored path could name any file.
    if (!catalogue || !catalogue->ContainsExact(path)) {
        LogPrintf("[1288] Plugin \"%s\" is not in the calibrator plugin list", path);
        kind = PluginErrorOpen;
        return nullptr;
    }
    // Owns the plugin until the release at the end, so an early return destroys it and unloads its
    // library.
    std::unique_ptr<CCalPlugin> plugin;
    try {
        plugin = std::make_unique<CCalPlugin>(std::filesystem::path(path), sheetHandle);
    } catch (...) {
        LogPrintf("[1284] Create plugin %s failed", path);
        kind = PluginErrorCreate;
        return nullptr;
    }
    try {
        // Open releases the library itself when the handshake fails, so no Close follows here,
        // unlike after a failed Identify.
        plugin->Open();
    } catch (...) {
        LogPrintf("[1285] Open plugin \"%s\" failed", path);
        kind = PluginErrorOpen;
        return nullptr;
    }
    const std::string name = plugin->GetDisplayName();
    // Swallows a failing close so that the caller still gets the reason already set in kind.
    const auto closeAfter = [&] {
        try {
            plugin->Close();
        } catch (...) {
            // Destruction releases the library all the same.
        }
    };
    try {
        plugin->Identify();
    } catch (...) {
        LogPrintf("[1286] Identify plugin \"%s\" failed", name);
        kind = PluginErrorIdentify;
        closeAfter();
        return nullptr;
    }
    try {
        for (const CCalPlugin::Device& device : plugin->GetDevices()) {
            if (!CalibratorDueBeforeToday(device.dueDate))
                continue;
            // An answer other than No accepts the instrument.
            const int answer = platform::AfxMessageBox(FormatResString(sid::CalOutOfCalibrationPrompt, name),
                                                       platform::MB_YESNO | platform::MB_ICONWARNING);
            if (answer == platform::IDNO) {
                kind = PluginErrorOutOfCalibration;
                return nullptr; // closed by destruction
            }
            // One accepted prompt covers the whole plugin: with two overdue devices the user is
            // asked once.
            break;
        }
    } catch (...) {
        LogPrintf("[1287] Get cal date for plugin \"%s\" failed", name);
        kind = PluginErrorIdentify;
        closeAfter();
        return nullptr;
    }
    // From here the caller owns the device and must close and delete it.
    return plugin.release();
}

void CCalSheetState::FormatPluginError(const std::string& path, const int* errorKind, std::string* target)
{
    if (!errorKind || !target)
        return;
    // Drops the folder and the extension: "/x/Plugins/foo.so" is shown as "foo".
    const std::string name = std::filesystem::path(path).stem().string();
    switch (*errorKind) {
    case PluginErrorNone:
        *target = "No error creating " + name;
        break;
    case PluginErrorEmptyPath:
        *target = "Empty plugin path";
        break;
    case PluginErrorCreate:
        *target = "Failed to create " + name;
        break;
    case PluginErrorOpen:
        *target = "Failed to open " + name;
        break;
    case PluginErrorIdentify:
        *target = "Failed to identify " + name;
        break;
    case PluginErrorOutOfCalibration:
        *target = FormatResString(sid::CalOutOfCalibrationDeclined, name);
        break;
    // An unknown kind empties the target, so no text from an earlier error remains.
    default:
        target->clear();
        break;
    }
}

void CCalSheetState::ClosePlugin(int slot)
{
    if (slot < 0 || slot >= kCalDeviceCount)
        return;
    CCalPlugin*& device = m_devices[static_cast<std::size_t>(slot)];
    if (!device)
        return;
    try {
        // If Reset throws, Close is not sent and the device stays in its slot; the destructor
        // deals with it later.
        device->Reset();
        device->Close();
    } catch (const Tchar_exception& e) {
        LogPrintf("%s", e.Message());
        return;
    }
    delete device;
    device = nullptr;
}

void CCalSheetState::ClosePlugins()
{
    // The slow and PLL slots go first, while the fast slot still holds the pointer to compare
    // with. If the fast clock were closed before them, its slot would be null, the copies would no
    // longer match, and ClosePlugin would use a deleted device. Two empty slots also compare
    // equal, which does no harm.
    for (const int shared : {CAL_DEVICE_SLOW_CLOCK, CAL_DEVICE_PLL_CLOCK}) {
        if (m_devices[static_cast<std::size_t>(shared)] == m_devices[CAL_DEVICE_FAST_CLOCK])
            m_devices[static_cast<std::size_t>(shared)] = nullptr;
        else
            ClosePlugin(shared);
    }
    for (const int slot : {CAL_DEVICE_ANALOG, CAL_DEVICE_SWITCH, CAL_DEVICE_FILTER_BANK,
                           CAL_DEVICE_POWER_SENSOR, CAL_DEVICE_FAST_CLOCK})
        ClosePlugin(slot);
}
