// The C entry of the manual switch plugin and its version record.
#include "kvx/CalibratorPlugin.h"
#include "platform/VersionInfo.h"
#include "plugins/Cablecue/ManualSwitch.h"

#define CABLECUE_EXPORT extern "C" __attribute__((visibility("default")))

CABLECUE_EXPORT std::int32_t CalibratorPlugin(std::uint32_t command, void* record)
{
    // Nothing may leave the C entry.
    try {
        return cablecue::CManualSwitch::Instance().Command(command, record);
    } catch (...) {
        return CALIBRATOR_EXCEPTION;
    }
}

CABLECUE_EXPORT const KorvelVersionInfo* KorvelGetVersionInfo()
{
    static const KorvelVersionInfo record{sizeof(KorvelVersionInfo), "3.0.0", "Manual switch plugin",
                                          "Tells the operator which cables to plug and unplug"};
    return &record;
}
