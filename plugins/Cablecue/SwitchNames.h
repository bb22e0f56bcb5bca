#pragma once

#include <cstdint>
#include <string>

namespace cablecue {

// The operator's names of the switch ends: sources (instrument outputs, input ids 1-25) and
// destinations (digitizer and instrument inputs, output ids 1-40); "unrecognized input" and
// "Unrecognized output" for other ids.
std::string SourceName(std::int32_t input);
std::string DestinationName(std::int32_t output);

} // namespace cablecue
