// The C entry of the debug delay plugin.
#include "acquisition/KorvelPlugin.h"
#include "platform/VersionInfo.h"
#include "plugins/Lagstep/DebugDelay.h"
#include "plugins/common/PluginHost.h"

namespace {

constexpr char16_t kName[] = u"Debug Delay";
constexpr char16_t kDescription[] =
    u"This diagnostic plugin allows you pause and log FPGA values during an acquisition.";

// What data points to depends on the command: a PLUGIN_INFO to fill, the open parameters, or the
// buffer for the error text. The other commands ignore it.
std::int32_t Command(std::uint32_t command, void* data)
{
    CDebugDelay& delay = CDebugDelay::Instance();
    switch (command) {
    case PLUGIN_BEGIN_ACQUISITION:
        return delay.BeginAcquisition();
    case PLUGIN_APPLY_SETTINGS:
        return delay.ApplySettings();
    case PLUGIN_BEFORE_CAPTURE:
        return delay.BeforeCapture();
    case PLUGIN_DISPLAY_CAPTURE:
        return delay.DisplayCapture();
    case PLUGIN_END_ACQUISITION:
        return delay.EndAcquisition();
    case PLUGIN_GET_INFO:
        // PLUGIN_HAS_CONFIGURE belongs together with the PLUGIN_CONFIGURE case below: drop or keep
        // both.
        return CPluginHost::Instance().FillInfo(static_cast<PLUGIN_INFO*>(data), kName, kDescription, kName,
                                                kDescription, PLUGIN_HAS_CONFIGURE);
    case PLUGIN_CONFIGURE:
        return delay.Configure();
    case PLUGIN_OPEN:
        // Open takes a reference, so a null pointer has to be refused before it is dereferenced.
        if (!data)
            return PLUGIN_FAILED;
        return delay.Open(*static_cast<const PLUGIN_OPEN_PARAMS*>(data));
    case PLUGIN_CLOSE:
        return delay.Close();
    case PLUGIN_GET_LAST_ERROR:
        return delay.GetLastError(static_cast<char16_t*>(data));
    default:
        return PLUGIN_NOT_HANDLED;
    }
}

} // namespace

// An exception must not leave a C entry point, so the whole command runs inside the host's guard,
// under the plugin's name.
extern "C" KORVEL_PLUGIN_EXPORT std::int32_t KorvelPlugin(std::uint32_t command, void* data)
{
    return CPluginHost::Instance().Guarded("Lagstep", [&] { return Command(command, data); });
}

// The plugin's own version, which the Plugins dialog shows.
extern "C" KORVEL_PLUGIN_EXPORT const KorvelVersionInfo* KorvelGetVersionInfo()
{
    // Static, because the caller receives a pointer that must outlive this call. The first member
    // holds the size of the record.
    static const KorvelVersionInfo record{sizeof(KorvelVersionInfo), "0.0.2", "Debug delay plugin", nullptr};
    return &record;
}
