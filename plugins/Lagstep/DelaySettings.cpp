/*
 * Lists the fields of CDelaySettings twice in the same order: as member pointers, so that the
 * values can be copied by index, and as a table that gives each field its key, limits and default
 * for the settings file. Everything here is constant data, and an index names the same setting in
 * both lists.
 */
#include "plugins/Lagstep/DelaySettings.h"

namespace {

using Field = CPluginSettingsField<CDelaySettings>;
using S = CDelaySettings;

constexpr Field Delay(const char* key, std::uint32_t S::*m)
{
    return Field::UInt(key, m).Or(0);
}
// For flags and register numbers. The upper limit is inclusive: 1 makes a flag, 63 a register
// number from 0 to 63. The lower limit of 0 matters because the member is unsigned and a negative
// number would turn into a huge one.
constexpr Field Small(const char* key, std::uint32_t S::*m, std::int64_t max)
{
    return Field{key, "%d", m, Field::Get::Int, 0, max}.Or(0);
}

} // namespace

// A new setting needs its entry at the same position here and in kTable, and a larger kCount. If
// only kCount grows, the last element here becomes a null member pointer.
const std::array<std::uint32_t CDelaySettings::*, CDelaySettings::kCount> CDelaySettings::kMembers = {
    &S::DelayBeforeConfigure_ms,
    &S::DelayBeforeCapture_ms,
    &S::DelayAfterStartCapture_ms,
    &S::DelayBeforeTransfer_ms,
    &S::DelayAfterTransfer_ms,
    &S::ReadRegisterBeforeFirstConfigure,
    &S::ReadRegisterBeforeConfigure,
    &S::ReadRegisterBeforeCapture,
    &S::ReadRegisterAfterTransfer,
    &S::ReadRegisterAfterLastTransfer,
    &S::RegisterToReadBeforeFirstConfigure,
    &S::RegisterToReadBeforeConfigure,
    &S::RegisterToReadBeforeCapture,
    &S::RegisterToReadAfterTransfer,
    &S::RegisterToReadAfterLastTransfer,
};

const CPluginSettingsField<CDelaySettings> CDelaySettings::kTable[kCount] = {
    Delay("DelayBeforeConfigure_ms", &S::DelayBeforeConfigure_ms),
    Delay("DelayBeforeCapture_ms", &S::DelayBeforeCapture_ms),
    Delay("DelayAfterStartCapture_ms", &S::DelayAfterStartCapture_ms).Optional(0),
    Delay("DelayBeforeTransfer_ms", &S::DelayBeforeTransfer_ms).Optional(0),
    Delay("DelayAfterTransfer_ms", &S::DelayAfterTransfer_ms),
    Small("ReadRegisterBeforeFirstConfigure", &S::ReadRegisterBeforeFirstConfigure, 1),
    Small("ReadRegisterBeforeConfigure", &S::ReadRegisterBeforeConfigure, 1),
    Small("ReadRegisterBeforeCapture", &S::ReadRegisterBeforeCapture, 1),
    Small("ReadRegisterAfterTransfer", &S::ReadRegisterAfterTransfer, 1),
    Small("ReadRegisterAfterLastTransfer", &S::ReadRegisterAfterLastTransfer, 1),
    Small("RegisterToReadBeforeFirstConfigure", &S::RegisterToReadBeforeFirstConfigure, 63),
    Small("RegisterToReadBeforeConfigure", &S::RegisterToReadBeforeConfigure, 63),
    Small("RegisterToReadBeforeCapture", &S::RegisterToReadBeforeCapture, 63),
    Small("RegisterToReadAfterTransfer", &S::RegisterToReadAfterTransfer, 63),
    Small("RegisterToReadAfterLastTransfer", &S::RegisterToReadAfterLastTransfer, 63),
};
