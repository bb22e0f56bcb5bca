// The C entry of the manual calibrator plugin and its version record.
#include "kvx/CalibratorPlugin.h"
#include "platform/VersionInfo.h"
#include "plugins/Calprompt/ManualCalibrator.h"

#include <exception>

#define CALPROMPT_EXPORT extern "C" __attribute__((visibility("default")))

CALPROMPT_EXPORT std::int32_t CalibratorPlugin(std::uint32_t command, void* record)
{
    // Nothing may leave the C entry.
    try {
        return calprompt::CManualCalibrator::Instance().Command(command, record);
    } catch (...) {
        return CALIBRATOR_EXCEPTION;
    }
}

CALPROMPT_EXPORT const KorvelVersionInfo* KorvelGetVersionInfo()
{
    static const KorvelVersionInfo record{sizeof(KorvelVersionInfo), "3.0.0", "Manual calibrator plugin",
                                          "Prompts the operator to set the instruments by hand"};
    return &record;
}
