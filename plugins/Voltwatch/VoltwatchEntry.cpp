// The C entry of the power monitor plugin.
#include "acquisition/KorvelPlugin.h"
#include "platform/VersionInfo.h"
#include "plugins/Voltwatch/PowerMonitor.h"
#include "plugins/common/PluginHost.h"

namespace {

constexpr char16_t kName[] = u"Power Monitor";
constexpr char16_t kDescription[] =
    u"This is plugin allows you to view and record data from ADT7411 devices on PCIE digitizer boards.";

// The command decides what data points to: the info record to fill for PLUGIN_GET_INFO, the open
// record for PLUGIN_OPEN; the other commands ignore it.
std::int32_t Command(std::uint32_t command, void* data)
{
    CPowerMonitor& monitor = CPowerMonitor::Instance();
    switch (command) {
    case PLUGIN_GET_INFO:
        // Its windows are English only, and so are its name and description.
        return CPluginHost::Instance().FillInfo(static_cast<PLUGIN_INFO*>(data), kName, kDescription, kName,
                                                kDescription, PLUGIN_HAS_CONFIGURE);
    case PLUGIN_CONFIGURE:
        return monitor.ConfigurePlugin();
    case PLUGIN_OPEN:
        // Open takes a reference, so a null record is refused before it is dereferenced; FillInfo
        // makes the same check on its own pointer.
        if (!data)
            return PLUGIN_FAILED;
        return monitor.Open(*static_cast<const PLUGIN_OPEN_PARAMS*>(data));
    case PLUGIN_CLOSE:
        return monitor.Close();
    case PLUGIN_ENABLE:
        return monitor.Enable();
    case PLUGIN_DISABLE:
        return monitor.Disable();
    default:
        // An unknown command gets its own answer instead of PLUGIN_FAILED.
        return PLUGIN_NOT_HANDLED;
    }
}

} // namespace

extern "C" KORVEL_PLUGIN_EXPORT std::int32_t KorvelPlugin(std::uint32_t command, void* data)
{
    // Capturing by reference is fine because Guarded runs the lambda before it returns.
    return CPluginHost::Instance().Guarded("Voltwatch", [&] { return Command(command, data); });
}

// The plugin's own version, which the Plugins dialog shows.
extern "C" KORVEL_PLUGIN_EXPORT const KorvelVersionInfo* KorvelGetVersionInfo()
{
    // Static, because the caller gets a pointer that must stay valid after the return.
    static const KorvelVersionInfo record{sizeof(KorvelVersionInfo), "0.0.19", "Power monitor plugin", nullptr};
    return &record;
}
