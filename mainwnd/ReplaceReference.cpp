/*
 * Swaps a reference channel's file for another, using a settings copy taken before the load as the
 * way back.
 */
#include "mainwnd/ReplaceReference.h"

#include "analysis/ReferenceChannel.h"
#include "core/ReferenceChannelConfig.h"

bool LoadReplacingReference(CReferenceChannel& channel, CReferenceChannelConfig& block,
                            const std::string& path)
{
    const CReferenceChannelConfig previous = block;
    const bool hadWaveform = channel.IsLoaded();
    // Success needs both: the call's result and a waveform actually present.
    if (channel.Load(path, false) && channel.IsLoaded())
        return true;
    block = previous;
    channel.ReloadFileParameters();
    if (hadWaveform && !channel.Load(previous.Path, false))
        block.Disabled = true; // the previous file went meanwhile
    return false;
}
