#pragma once

#include <cstdint>
#include <functional>

class CBoard;
class CBoardConfig;

// What resolving the system's sample rate asks of the master board. Kept apart from CBoard so
// that the choice can be checked against any board behaviour.
struct ClockQueries
{
    bool boardPresent = false;
    bool hasInternalSampleRates = false;
    bool selectableExtClockTypes = false;
    // The PLL's range in MHz; false when the board reports none.
    std::function<bool(double& minimumMHz, double& maximumMHz, bool& integersOnly)> pllRange;
    std::function<bool(std::int32_t mhz)> pllSupported;
    // With one active channel.
    std::function<bool(std::int32_t rateId)> rateIdSupported;
};

// The queries answered by a board; a null board answers as no board would.
ClockQueries ClockQueriesOf(CBoard* board);

struct SampleRateChoice
{
    double rateHz = 0.0;
    // 1 internal list, 2..10, 13, 14 external clock kinds, 11 and 12 internal PLL.
    std::int32_t clockSourceId = 1;
};

// The external clock kind's source id.
std::int32_t ExternalClockSourceId(bool selectableTypes, std::int32_t extClockTypeId, bool dualEdge);
// The PLL frequency in MHz the board will run: clamped into its range and moved to the nearest
// supported whole number when the asked one is not supported.
double ResolvePllFrequency(double mhz, const ClockQueries& board);
// The sample rate of the master board's record. std::runtime_error "No supported sample rate for
// this board" when an internal rate is wanted and the board supports none.
SampleRateChoice ChooseSampleRate(const CBoardConfig& master, bool fromScale, double secondsPerDivision,
                                  const ClockQueries& board);
