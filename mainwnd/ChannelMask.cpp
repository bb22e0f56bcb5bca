/*
 * Converts between the Disabled flags of the input channels and a mask of opposite sense, where a
 * set bit means enabled. Both directions walk the same clamped channel range.
 */
#include "mainwnd/ChannelMask.h"

#include "core/Config.h"

#include <algorithm>

namespace {

int InputChannelCount(const CConfig& config)
{
    // Keeps a negative count from mattering and a large one from running past the input traces.
    return std::clamp(config.ChannelCount, 0, CConfig::kInputTraceCount);
}

} // namespace

std::uint64_t ChannelEnableMask(const CConfig& config)
{
    std::uint64_t mask = 0;
    for (int j = 0; j < InputChannelCount(config); ++j)
        if (const CChannelConfig* channel = config.GetTrace(j); channel && !channel->Disabled)
            mask |= std::uint64_t{1} << j;
    return mask;
}

bool ApplyChannelEnableMask(CConfig& config, std::uint64_t mask)
{
    bool changed = false;
    for (int j = 0; j < InputChannelCount(config); ++j) {
        CChannelConfig* channel = config.GetTrace(j);
        if (!channel)
            continue;
        // Mask 5 on three channels enables channels 0 and 2 and disables channel 1; bits beyond
        // the count are ignored.
        const bool disabled = (mask & (std::uint64_t{1} << j)) == 0;
        changed = changed || channel->Disabled != disabled;
        channel->Disabled = disabled;
    }
    return changed;
}
