// The C entry of the accumulator plugin.
#include "KorvelVersion.h"
#include "acquisition/KorvelPlugin.h"
#include "platform/VersionInfo.h"
#include "plugins/Sumstack/Sumstack.h"
#include "plugins/common/PluginHost.h"

namespace {

// Stored as the plugin has always shown them, accents left out.
constexpr char16_t kName[] = u"Calculate sum of multiple records";
// The French pair further down is handed to the host together with this English one in a single
// PLUGIN_GET_INFO call, so a change of wording here needs its counterpart there.
constexpr char16_t kDescription[] =
    u"This plugin accumulates sample values during an acquisition sequence, and saves these values to file.";
constexpr char16_t kNameFrench[] = u"Accumuler les echantionnes";
constexpr char16_t kDescriptionFrench[] =
    u"Ce module d'extension accumule la somme des echantionnes de plusieurs enregistrements";

// The command alone decides what data points to, and each case casts it without a check. The
// caller must therefore pass the structure that belongs to the command.
std::int32_t Command(std::uint32_t command, void* data)
{
    CSumstack& sumstack = CSumstack::Instance();
    switch (command) {
    case PLUGIN_BEGIN_ACQUISITION:
        return sumstack.BeginAcquisition(static_cast<const PLUGIN_BEGIN_PARAMS*>(data));
    case PLUGIN_APPLY_SETTINGS:
        return sumstack.ApplySettings(static_cast<const BOARD_SETTINGS*>(data));
    // Nothing has to be done before a capture, but the answer is still PLUGIN_OK: falling to the
    // default would report the command as not handled.
    case PLUGIN_BEFORE_CAPTURE:
        return PLUGIN_OK;
    case PLUGIN_DISPLAY_CAPTURE:
        return sumstack.DisplayCapture(static_cast<CCaptureBuffer*>(data));
    case PLUGIN_END_ACQUISITION:
        return sumstack.EndAcquisition();
    case PLUGIN_GET_INFO:
        return CPluginHost::Instance().FillInfo(static_cast<PLUGIN_INFO*>(data), kName, kDescription, kNameFrench,
                                                kDescriptionFrench, PLUGIN_HAS_CONFIGURE);
    case PLUGIN_CONFIGURE:
        return sumstack.Configure(static_cast<const PLUGIN_CONFIGURE_PARAMS*>(data));
    case PLUGIN_OPEN:
        // Open takes a reference, so a null pointer has to be turned away before it is
        // dereferenced. The other cases pass their pointer on as it is.
        if (!data)
            return PLUGIN_FAILED;
        return sumstack.Open(*static_cast<const PLUGIN_OPEN_PARAMS*>(data));
    case PLUGIN_CLOSE:
        return sumstack.Close();
    case PLUGIN_GET_LAST_ERROR:
        return sumstack.GetLastError(static_cast<char16_t*>(data));
    default:
        return PLUGIN_NOT_HANDLED;
    }
}

} // namespace

extern "C" KORVEL_PLUGIN_EXPORT std::int32_t KorvelPlugin(std::uint32_t command, void* data)
{
    return CPluginHost::Instance().Guarded("Sumstack", [&] { return Command(command, data); });
}

// The version the Plugins dialog shows: the program's own, which the plugin is built with.
extern "C" KORVEL_PLUGIN_EXPORT const KorvelVersionInfo* KorvelGetVersionInfo()
{
    // The record is static because the caller gets its address and may read it after this function
    // has returned.
    static const KorvelVersionInfo record{sizeof(KorvelVersionInfo), KORVEL_VERSION_TEXT, "Accumulator plugin", nullptr};
    return &record;
}
