#pragma once

#include <cstdint>

class CConfig;

// The channel enables of the channel mask dialog: bit j enables input channel j, for all 64
// channels a system can have.
std::uint64_t ChannelEnableMask(const CConfig& config);
// Sets Disabled of every input channel from the mask; true when some channel changed.
bool ApplyChannelEnableMask(CConfig& config, std::uint64_t mask);
