#pragma once

#include "kvx/BoardIdentity.h"
#include "kvx/Versions.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The per-model rules behind CBoard's capability queries: tables keyed by the board type (and
// the versions or options named), never driver questions. Types outside 1..58 answer as the
// tables say for "other types"; nothing here throws.
namespace board_rules {

// Sensor chips of the types with a fixed number; none for the types that ask the driver.
std::optional<std::int32_t> FixedPsuSensorDeviceCount(std::uint32_t type);
std::uint32_t MinSamplesPerRecord(std::uint32_t type);
std::uint32_t RecordSizeAlignment(std::uint32_t type, bool flag);
std::uint32_t MaxDecimation(std::uint32_t type, std::int32_t clockSource);
bool IsDecimationSupported(std::uint32_t type, std::int32_t clockSource, std::uint32_t decimation);
bool HasSelectableExternalClockTypes(std::uint32_t type);
bool SupportsAcCoupling(std::uint32_t type);
bool AllowsImpedance(std::uint32_t type, std::int32_t impedanceId);
bool HasOffsetCalibration(std::uint32_t type);
double CalTriggerFrequency(std::uint32_t type);
// Input capacitance in farads of the ranges supported at 1 MOhm: {nominal, minimum, maximum}.
struct Capacitance
{
    double nominal;
    double minimum;
    double maximum;
};
Capacitance InputCapacitance(std::int32_t rangeId);

// Whether the PLL makes the integer rate in MHz from a 10 MHz reference.
bool IsPllSampleRateSupported(std::uint32_t type, std::int32_t mhz);

// (sample-rate id, Hz) pairs at which calibration verifies the internal clock; false for a type
// the table does not know (the list is then just (20, 1e6)).
bool SampleRateTable(std::uint32_t type, const kvx::board_option_set_t& options, kvu::version_pair_t fpga,
                     std::vector<std::pair<std::int32_t, double>>& table);

// External clock limits in Hz. The selectors are the calibration engine's: s the clock (2 = the
// fast external clock), t a second selector, k a third, f the generic limits, o the board's
// external clock option, v a value; revision matters for type 29. -1/-1 means no limits.
struct ExtClockLimits
{
    bool supported = false;
    double minimumHz = -1;
    double maximumHz = -1;
};
ExtClockLimits GetExtClockLimits(std::uint32_t type, std::int32_t s, std::int32_t t, std::int32_t k, bool f,
                                 bool o, std::int32_t v, kvu::version_pair_t revision);

// The external clock window of a clock type in MHz; empty when the model has none for it,
// including the models without any external clock entries.
struct ExtClockRange
{
    double minimumMHz;
    double maximumMHz;
    bool integersOnly;
};
std::optional<ExtClockRange> ExtClockRangeByType(std::uint32_t type, std::int32_t clockType);

} // namespace board_rules
