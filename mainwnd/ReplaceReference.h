#pragma once

#include <string>

class CReferenceChannel;
class CReferenceChannelConfig;

// Loads path into the reference channel without asking. Loading frees the previous waveform
// first, so a file that fails puts the channel's settings block back as it was and reloads the
// previous waveform from it (when there was one). True when the new file loaded.
bool LoadReplacingReference(CReferenceChannel& channel, CReferenceChannelConfig& block,
                            const std::string& path);
