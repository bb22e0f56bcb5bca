#pragma once

#include "resources/StringIds.h"

#include <cstddef>
#include <cstdint>

// The option flags of a serial EEPROM image (bytes 258 and 259) with their names, in the order
// the Information dialog and the calibration report list them.
struct EepromOptionFlag
{
    std::size_t byte;
    int bit;
    std::uint32_t text;
    bool inCalibrationReport; // the report lists all but the wideband flag
};

inline constexpr EepromOptionFlag kEepromOptionFlags[] = {
    {258, 1, sid::OptionExternalClock, true},
    {258, 2, sid::OptionDualPortMemory, true},
    {258, 3, sid::Option180MHzOscillator, true},
    {258, 4, sid::OptionLvttlExternalClock, true},
    {258, 6, sid::OptionAlternateInputRange, true},
    {258, 7, sid::OptionAdvanced10MHzPll, true},
    {259, 0, sid::Option2GHzAdc, true},
    {259, 1, sid::OptionDualEdgeSampling, true},
    {259, 2, sid::OptionAlternateClockPhase, true},
    {259, 3, sid::OptionWideband, false},
};
