// The C entry of the capture dump plugin.
#include "KorvelVersion.h"
#include "acquisition/KorvelPlugin.h"
#include "platform/VersionInfo.h"
#include "plugins/Plugin/CaptureDump.h"
#include "plugins/common/PluginHost.h"

namespace {

// Stored as the plugin has always shown them, accents left out.
constexpr char16_t kName[] = u"Save data";
// clang-format off
constexpr char16_t kDescription[] = u"This plugin writes all the configuration and sample data it receives to a file in the \"My Documents\\KorvelTech\" folder";
constexpr char16_t kNameFrench[] = u"Enregistrer les donnes";
constexpr char16_t kDescriptionFrench[] =
    u"Ce module d'extension cre un fichier dans \"Mes documents\\KorvelTech\"dans lequel il enregistre toutes les donnes qu'il recoit.";
// clang-format on

std::int32_t Command(std::uint32_t command, void* data)
{
    // The same dump object answers each command, so the state that one call leaves is there for
    // the next.
    CCaptureDump& dump = CCaptureDump::Instance();
    // The command alone fixes what data points to, hence a cast of its own in each case that uses
    // it.
    switch (command) {
    case PLUGIN_BEGIN_ACQUISITION:
        return dump.BeginAcquisition();
    case PLUGIN_APPLY_SETTINGS:
        return dump.ApplySettingsDump(static_cast<const BOARD_SETTINGS*>(data));
    // Answered with success and no work: the samples are taken at PLUGIN_DISPLAY_CAPTURE.
    case PLUGIN_BEFORE_CAPTURE:
        return PLUGIN_OK;
    case PLUGIN_DISPLAY_CAPTURE:
        return dump.CaptureDump(static_cast<CCaptureBuffer*>(data));
    case PLUGIN_END_ACQUISITION:
        return dump.EndAcquisition();
    // PLUGIN_HAS_CONFIGURE belongs with the PLUGIN_CONFIGURE case below; drop one and the other
    // has to go too.
    case PLUGIN_GET_INFO:
        return CPluginHost::Instance().FillInfo(static_cast<PLUGIN_INFO*>(data), kName, kDescription, kNameFrench,
                                                kDescriptionFrench, PLUGIN_HAS_CONFIGURE);
    case PLUGIN_CONFIGURE:
        return dump.Configure(static_cast<const PLUGIN_CONFIGURE_PARAMS*>(data));
    // Open takes a reference, so null has to be turned away before the dereference.
    case PLUGIN_OPEN:
        if (!data)
            return PLUGIN_FAILED;
        return dump.Open(*static_cast<const PLUGIN_OPEN_PARAMS*>(data));
    case PLUGIN_CLOSE:
        return dump.Close();
    // A code apart from PLUGIN_FAILED, so that an unknown command can be told from one that was
    // tried and failed.
    default:
        return PLUGIN_NOT_HANDLED;
    }
}

} // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by name.
extern "C" KORVEL_PLUGIN_EXPORT std::int32_t KorvelPlugin(std::uint32_t command, void* data)
{
    return CPluginHost::Instance().Guarded("Plugin", [&] { return Command(command, data); });
}

// The version the Plugins dialog shows: the program's own, which the plugin is built with.
extern "C" KORVEL_PLUGIN_EXPORT const KorvelVersionInfo* KorvelGetVersionInfo()
{
    // Static, because the caller receives its address and reads it after the return.
    static const KorvelVersionInfo record{sizeof(KorvelVersionInfo), KORVEL_VERSION_TEXT, "Capture dump plugin", nullptr};
    return &record;
}
