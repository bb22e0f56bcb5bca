#pragma once

#include "plugins/common/PluginSettingsField.h"

#include <array>
#include <cstdint>

// The debug delay plugin's fifteen settings in file order: five pauses in milliseconds, five
// "read a register at this step" flags and the five register numbers (0 to 63).
struct CDelaySettings
{
    std::uint32_t DelayBeforeConfigure_ms = 0;
    std::uint32_t DelayBeforeCapture_ms = 0;
    std::uint32_t DelayAfterStartCapture_ms = 0;
    std::uint32_t DelayBeforeTransfer_ms = 0; // kept and shown only: no step pauses for it
    std::uint32_t DelayAfterTransfer_ms = 0;
    std::uint32_t ReadRegisterBeforeFirstConfigure = 0;
    std::uint32_t ReadRegisterBeforeConfigure = 0;
    std::uint32_t ReadRegisterBeforeCapture = 0;
    std::uint32_t ReadRegisterAfterTransfer = 0;
    std::uint32_t ReadRegisterAfterLastTransfer = 0;
    std::uint32_t RegisterToReadBeforeFirstConfigure = 0;
    std::uint32_t RegisterToReadBeforeConfigure = 0;
    std::uint32_t RegisterToReadBeforeCapture = 0;
    std::uint32_t RegisterToReadAfterTransfer = 0;
    std::uint32_t RegisterToReadAfterLastTransfer = 0;

    static constexpr std::size_t kCount = 15;
    // The fields in file order, for copying into and out of the plugin's shared values.
    static const std::array<std::uint32_t CDelaySettings::*, kCount> kMembers;
    static const CPluginSettingsField<CDelaySettings> kTable[kCount];
};
