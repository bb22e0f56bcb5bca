#pragma once

#include "core/ArrayIdValue.h"

#include <cstdint>
#include <optional>

class CCalPlugin;
class CCalRunContext;

// The settings the calibration tasks put in place before they ask for an acquisition. Each
// set-up writes the settings and the boards' set-ups on the UI thread (the caller waits), while
// no acquisition runs; the kind-dependent choices follow the context's current kind.

// The position of the first entry of the scale table (ascending values per division) whose
// value is not below wanted; -1 when none is.
int FirstScaleNotBelow(const CArrayIdValue<double>& table, double wanted);
// The position of the row with the id; -1 when the table has none.
template <class T> int ItemOfId(const CArrayIdValue<T>& table, std::int32_t id)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].m_id == id)
            return static_cast<int>(i);
    return -1;
}

// Picks the first time per division not below secondsPerDivision (HorzScaleListItem with its
// value) and has the canvas recompute its horizontal span. Throws Tchar_exception "No fitting
// horizontal scale detected." when the table has none; the settings stay.
void SetHorizontalScale(double secondsPerDivision);

// Samples for a record time at a rate: whole records round up, an exact product keeps its
// count despite the rounding of rate x time.
std::uint32_t SamplesForTime(double rateHz, double seconds);

// Record length, rate, pre-trigger window (into the context) and clock. No rate: the master
// board's highest (dual-edge for the dual-edge kinds); a negative rate changes nothing. With a
// record time one record of that length, else the kind's record.
void SetupAcquisition(CCalRunContext& context, std::int32_t clockType, std::optional<double> rateHz = {},
                      std::optional<double> recordSeconds = {});
// The internal clock (type 1, or 11 through the PLL) at rateHz on every board, their records
// and the horizontal scale for the kind; another type or a negative rate changes nothing.
// Throws Tchar_exception "No fitting horizontal scale detected.".
void SetupClock(const CCalRunContext& context, std::int32_t clockType, double rateHz);

// Every board triggers from external input of board externalBoard (the others disabled) when
// external is 1, from channel (0-3, A-D) when it is 0. externalRange below 0: the board's first
// supported external range of 1, 3, 0, 4, 2.
void SetupTrigger(std::int32_t external, std::int32_t externalBoard, std::int32_t externalRange,
                  double levelPercent, std::int32_t channel);
// Every board triggers on the channel given as its bit (1 = A ... 0x8000 = P). Throws
// Tchar_exception "Channel is invalid." for another value.
void SetupChannelTrigger(std::uint32_t channelBit, double levelPercent);
// The trigger source of a channel bit; -1 for a value that is not one channel.
std::int32_t TriggerSourceOfChannelBit(std::uint32_t channelBit);

// Range, impedance and coupling (driver values) of every channel of the first board, the
// kind's averaging. Throws kvx::kvx_error for an impedance or coupling that is no kvx value.
void SetupInputs(const CCalRunContext& context, std::int32_t range, std::int32_t impedance,
                 std::int32_t coupling);

// Only the system channels of the mask (bit i = channel i) shown, with a vertical scale that
// fits the range (driver value) and, for offsetVolts above 0, level lines at +/- offsetVolts.
void ShowChannels(const CCalRunContext& context, std::uint64_t channels, std::int32_t range,
                  double offsetVolts);
// The one system channel. Throws std::runtime_error "Index invalid for channel" for an index
// outside the system's channels.
void ShowChannel(const CCalRunContext& context, std::int32_t index, std::int32_t range, double offsetVolts);

// The switch-matrix output of a system channel: the channel's index on its own board + 1 for
// the numbered connectors, + 17 for the lettered ones.
std::int32_t SwitchOutputOf(std::int32_t systemChannel, bool numbered);
// Connects input (1 the calibrator's output, 10 its sync) to the system channel's connector.
void RouteInput(CCalPlugin& device, std::int32_t input, std::int32_t systemChannel, bool numbered);
